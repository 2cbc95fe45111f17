// A local X display that is there but busy: it turns away its first
// client connections (accepted and closed at once, as a server that cannot
// take one more client does), then passes every later one through to a
// real X server. It claims a free display number with the lock file an X
// server takes, so no server started meanwhile takes the same number.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class TurningDisplay {
 public:
  ~TurningDisplay() { Stop(); }

  // Serves a display number of its own in front of the X server whose
  // display is target (":N"); the first turnAway connections are closed.
  bool Start(const std::string& target, int turnAway) {
    m_Target = "/tmp/.X11-unix/X" + target.substr(1);
    m_nTurnAway = turnAway;
    mkdir("/tmp/.X11-unix", 01777);
    for (int n = 600; n < 700 && m_Listener < 0; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st;
      if (stat(path.c_str(), &st) == 0) continue;
      int fd = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0444);
      if (fd < 0) continue;
      char pid[16];
      std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
      bool written = write(fd, pid, 11) == 11;
      close(fd);
      int listener = written ? Listen(path) : -1;
      if (listener < 0) {
        unlink(lock.c_str());
        continue;
      }
      m_Listener = listener;
      m_Lock = lock;
      m_Path = path;
      m_Display = ":" + std::to_string(n);
    }
    if (m_Listener < 0 || pipe(m_Stop) != 0) {
      Stop();
      return false;
    }
    m_Thread = std::thread([this] { Serve(); });
    return true;
  }

  void Stop() {
    if (m_Thread.joinable()) {
      char c = 0;
      if (write(m_Stop[1], &c, 1) != 1) {
      }
      m_Thread.join();
    }
    for (int* fd : {&m_Listener, &m_Stop[0], &m_Stop[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    if (!m_Path.empty()) unlink(m_Path.c_str());
    if (!m_Lock.empty()) unlink(m_Lock.c_str());
    m_Path.clear();
    m_Lock.clear();
  }

  const std::string& Display() const { return m_Display; }
  // Connections turned away, and passed through, so far.
  int TurnedAway() const { return m_nTurnedAway.load(); }
  int PassedOn() const { return m_nPassedOn.load(); }

 private:
  static int Listen(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  int ConnectTarget() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_Target.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // The server's name in the abstract namespace.
    addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path + 1, m_Target.c_str(), sizeof addr.sun_path - 2);
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + m_Target.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) return fd;
    close(fd);
    return -1;
  }

  // Copies what one side has to the other; false when either has closed.
  static bool Pump(int from, int to) {
    char buffer[65536];
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      ssize_t n = write(to, buffer + sent, static_cast<size_t>(got - sent));
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  void Serve() {
    std::vector<std::pair<int, int>> pairs;  // client, server
    for (;;) {
      std::vector<pollfd> fds = {{m_Stop[0], POLLIN, 0}, {m_Listener, POLLIN, 0}};
      for (const auto& p : pairs) {
        fds.push_back({p.first, POLLIN, 0});
        fds.push_back({p.second, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) {
        int client = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          if (m_nTurnedAway.load() < m_nTurnAway) {
            close(client);
            ++m_nTurnedAway;
          } else {
            int server = ConnectTarget();
            if (server >= 0) {
              pairs.emplace_back(client, server);
              ++m_nPassedOn;
            } else {
              close(client);
            }
          }
        }
      }
      std::vector<std::pair<int, int>> open;
      for (size_t i = 0; i < pairs.size(); ++i) {
        const short up = fds[2 + 2 * i].revents, down = fds[3 + 2 * i].revents;
        bool alive = true;
        if (up != 0) alive = Pump(pairs[i].first, pairs[i].second);
        if (alive && down != 0) alive = Pump(pairs[i].second, pairs[i].first);
        if (alive) {
          open.push_back(pairs[i]);
        } else {
          close(pairs[i].first);
          close(pairs[i].second);
        }
      }
      pairs.swap(open);
    }
    for (const auto& p : pairs) {
      close(p.first);
      close(p.second);
    }
  }

  std::string m_Target, m_Display, m_Path, m_Lock;
  int m_nTurnAway = 0;
  std::atomic<int> m_nTurnedAway{0}, m_nPassedOn{0};
  int m_Listener = -1;
  int m_Stop[2] = {-1, -1};
  std::thread m_Thread;
};

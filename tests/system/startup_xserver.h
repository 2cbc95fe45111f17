// A private X server for the start-up tests: Xvfb on a free display
// with a 640x480 screen whose frame buffer Xvfb keeps in a file (an XWD
// image), so a test can see what the program shows. On a display of its own
// no other program's window takes the focus or covers the picture.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class PrivateXServer {
 public:
  // false when no server could be started. Xvfb chooses a free display
  // number itself and writes it to a pipe once it accepts clients, so no
  // number is guessed and nothing waits a fixed time. withGl false starts it
  // without its OpenGL extension: a display no OpenGL window can be made on.
  bool Start(bool withGl = true) {
    char fb[64] = "/tmp/qz09-xfb-XXXXXX";
    if (mkdtemp(fb) == nullptr) return false;
    m_FbDir = fb;
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      std::string fd = std::to_string(ready[1]);
      if (withGl)
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-fbdir", m_FbDir.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-fbdir", m_FbDir.c_str(),
               "-nolisten", "tcp", "-extension", "GLX", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    if (pid > 0) {
      // Generous: a busy machine only makes the server slower to come up.
      pollfd p = {ready[0], POLLIN, 0};
      char c;
      while (poll(&p, 1, 60000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    }
    close(ready[0]);
    if (pid < 0) return false;
    if (number.empty() || waitpid(pid, nullptr, WNOHANG) != 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return false;
    }
    m_Pid = pid;
    m_Display = ":" + number;
    return true;
  }
  void Stop() {
    if (m_Pid > 0) {
      kill(m_Pid, SIGTERM);
      waitpid(m_Pid, nullptr, 0);
      m_Pid = -1;
    }
    if (!m_FbDir.empty()) {
      std::string cmd = "rm -rf " + m_FbDir;
      if (std::system(cmd.c_str()) != 0) {
      }
      m_FbDir.clear();
    }
  }
  bool Running() const { return m_Pid > 0; }
  const std::string& Display() const { return m_Display; }

  // The screen, 640 × 480 pixels as 0xRRGGBB.
  bool ReadScreen(std::vector<uint32_t>* out) const {
    std::ifstream in(m_FbDir + "/Xvfb_screen0", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string f = ss.str();
    auto be32 = [&](size_t at) -> uint32_t {
      if (at + 4 > f.size()) return 0;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(f.data()) + at;
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    uint32_t headerSize = be32(0), width = be32(16), height = be32(20), bpp = be32(44), pitch = be32(48);
    uint32_t ncolors = be32(76);
    if (width != 640 || height != 480 || bpp != 32) return false;
    size_t data = headerSize + size_t(ncolors) * 12;
    if (data + size_t(pitch) * height > f.size()) return false;
    out->resize(640 * 480);
    for (uint32_t y = 0; y < 480; ++y)
      for (uint32_t x = 0; x < 640; ++x) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(f.data()) + data + size_t(y) * pitch + x * 4;
        (*out)[y * 640 + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    return true;
  }

 private:
  pid_t m_Pid = -1;
  std::string m_Display;
  std::string m_FbDir;
};

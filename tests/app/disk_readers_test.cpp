// Every reader of a disk path in the program against what is not a regular
// file standing at its path: a FIFO with no writer, a character device, a
// folder, a dangling link and a socket. Each is refused at once as the
// missing or damaged file its caller handles, with that caller's own line,
// and nothing waits: every case runs in a child process of its own that a
// deadline ends, so a reader that would hang fails the test instead.
// Beside them the archive file's two write modes against the same things
// and a FIFO with a reader, a hard link and a link to a file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "game/replay_manager.h"
#include "game/score_file.h"
#include "tests/test_util.h"

namespace {

// Seconds a refused path may take at most, however busy the machine: a
// refusal costs a few system calls.
constexpr unsigned kDeadlineSeconds = 15;

// What stands at the path, made afresh in a folder of its own, and the
// reason a refusal gives for it.
struct Kind {
  const char* name;
  bool (*make)(const std::string& path);
  const char* reason;
};

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }
// A character device reached by the name the program reads, as a link in
// place of the file: /dev/zero reads for ever.
bool MakeDevice(const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }
bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }
bool MakeDangling(const std::string& path) { return symlink("nothing-here", path.c_str()) == 0; }
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Listening, so that a reader that connected would find someone there.
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 1) == 0;
  return ok;  // the socket stays open for the test's life
}

const Kind kKinds[] = {{"FIFO", &MakeFifo, "not a regular file"},
                       {"character device", &MakeDevice, "not a regular file"},
                       {"folder", &MakeFolder, "Is a directory"},
                       {"dangling link", &MakeDangling, "No such file or directory"},
                       {"socket", &MakeSocket, "not a regular file"}};

std::string LogText() { return g_LogBuffer.Text(); }
bool Logged(const char* utf8) { return LogText().find(testutil::Cp932(utf8)) != std::string::npos; }

// The program's wave music with a device that plays into nothing.
void WaveMusic(bool bInMemory) {
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
  g_Supervisor.m_Config.bgmMode = 1;
  g_Supervisor.m_Config.options = bInMemory ? uint32_t(CONFIG_OPTION_BGM_IN_MEMORY) : 0u;
  g_SoundPlayer.InitDirectSound(nullptr);
}

// A reader: what it makes of the path, as a line the test compares with
// what a missing or damaged file gives.
struct Reader {
  const char* name;
  std::function<std::string(const char* path)> read;
  const char* expected;
};

const Reader kReaders[] = {
    {"LoadFile from the disk",
     [](const char* path) {
       uint8_t* p = LoadFile(path, 1);
       std::free(p);
       return std::string(p == nullptr ? "refused" : "read");
     },
     "refused"},
    {"LoadDiskFile",
     [](const char* path) {
       bool tooLarge = true;
       uint8_t* p = LoadDiskFile(path, 1 << 20, &tooLarge);
       std::free(p);
       return std::string(p == nullptr && !tooLarge ? "refused" : "read");
     },
     "refused"},
    {"ReadDiskFileStart",
     [](const char* path) {
       uint8_t bytes[56];
       int64_t size = 1;
       const int32_t got = ReadDiskFileStart(path, bytes, sizeof bytes, &size);
       return std::string(got < 0 && size == 0 ? "refused" : "read");
     },
     "refused"},
    {"FileExists",
     [](const char* path) { return std::string(FileExists(path) == 0 ? "refused" : "read"); }, "refused"},
    {"CWinFile (the archive's file)",
     [](const char* path) {
       CWinFile f;
       return std::string(!f.Open(path, "rb") && !f.IsOpen() ? "refused" : "read");
     },
     "refused"},
    {"the data archive",
     [](const char* path) {
       uint8_t* version = nullptr;
       int32_t size = 0;
       const int result = OpenDataArchiveAt(path, &version, &size);
       std::free(version);
       return std::string(result == -1 && Logged("error : データファイルが存在しません\r\n") && g_LogBuffer.IsFatal()
                              ? "missing, told"
                              : "read");
     },
     "missing, told"},
    {"the configuration",
     [](const char* path) {
       ConfigInf config;
       int32_t paced = 0;
       LoadConfigFile(path, &config, &paced);
       return std::string(Logged("コンフィグデータが見つからないので初期化しました\r\n") ? "missing, told" : "read");
     },
     "missing, told"},
    {"the score file",
     [](const char* path) {
       // Something stands at the name: kept aside at the next write, as a
       // damaged file is.
       CScoreFile* image = CScoreFile::Load(path);
       const bool damaged = image != nullptr && image->IsDamaged();
       CScoreFile::Free(image);
       return std::string(damaged ? "damaged" : "read");
     },
     "damaged"},
    {"a replay",
     [](const char* path) {
       ReplayData* d = CReplayManager::LoadData(path, 1);
       const bool refused = d == nullptr;
       delete d;
       return std::string(refused ? "refused" : "read");
     },
     "refused"},
    {"CWaveFile",
     [](const char* path) {
       CWaveFile wave;
       return std::string(platform::SndFailed(wave.Open(path, kWaveOpenRead)) && wave.m_hmmio == nullptr ? "refused"
                                                                                                        : "read");
     },
     "refused"},
    {"streamed music",
     [](const char* path) {
       WaveMusic(false);
       const int32_t result = g_SoundPlayer.LoadBgmStream(path);
       const bool none = g_SoundPlayer.m_pStream.load() == nullptr;
       return std::string(result == -1 && none ? "refused" : "read");
     },
     "refused"},
    {"music held in memory",
     [](const char* path) {
       WaveMusic(true);
       g_LogBuffer.Reset();
       const int32_t result = g_SoundPlayer.PreloadBgm(0, path);
       // A missing wave has no line of its own.
       return std::string(result == -1 && g_SoundPlayer.m_apBgmImage[0] == nullptr &&
                                  !g_SoundPlayer.m_abBgmStreamed[0] && LogText().empty()
                              ? "refused"
                              : "read");
     },
     "refused"},
};

// Runs reader(path) in a child process under the deadline: its line, or a
// text that says how the child ended.
std::string InChild(const std::function<std::string(const char*)>& reader, const std::string& path) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    close(pipeFds[0]);
    alarm(kDeadlineSeconds);  // ends the child if the reader waits
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    const std::string line = reader(path.c_str());
    const ssize_t put = write(pipeFds[1], line.data(), line.size());
    _exit(put == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string line;
  char buffer[256];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds + 30);
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return signal == SIGALRM ? "blocked past the deadline" : "ended by signal " + std::to_string(signal);
  }
  return line;
}

// A folder of its own, holding one thing of each kind and a regular file;
// removed with what the readers left in it (the configuration writes itself
// back, through a link too).
class Folder {
 public:
  Folder() {
    char dir[] = "/tmp/qz09-readers-XXXXXX";
    if (mkdtemp(dir) != nullptr) m_Dir = dir;
  }
  ~Folder() {
    if (!m_Dir.empty()) std::system(("rm -rf '" + m_Dir + "'").c_str());
  }
  std::string Path(const char* name) const {
    std::string path = m_Dir + "/" + name;
    for (char& c : path) c = c == ' ' ? '_' : c;
    return path;
  }
  const std::string& Dir() const { return m_Dir; }
  bool Ok() const { return !m_Dir.empty(); }

 private:
  std::string m_Dir;
};

TEST(DiskReaders, NothingButARegularFileIsReadAndNothingWaits) {
  for (const Reader& reader : kReaders) {
    Folder folder;
    ASSERT_TRUE(folder.Ok());
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(reader.name) + " on a " + kind.name);
      const std::string path = folder.Path(kind.name);
      ASSERT_TRUE(kind.make(path)) << std::strerror(errno);
      EXPECT_EQ(InChild(reader.read, path), reader.expected);
    }
  }
  // The readers that tell a file by its being there read a regular one of
  // the same folder (a refusal above is the kind's doing).
  Folder folder;
  ASSERT_TRUE(folder.Ok());
  const std::string regular = folder.Path("regular");
  ASSERT_EQ(WriteWholeFile(regular.c_str(), "RIFF", 4), 0);
  for (int r : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(kReaders[r].name);
    EXPECT_EQ(InChild(kReaders[r].read, regular), "read");
  }
}

// The refusal's reason, where a caller tells it, names what stands at the
// path: a file that is not there, a folder, or something that is neither.
TEST(DiskReaders, TheRefusalsReasonNamesWhatStandsThere) {
  Folder folder;
  ASSERT_TRUE(folder.Ok());
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = folder.Path(kind.name);
    ASSERT_TRUE(kind.make(path)) << std::strerror(errno);
    EXPECT_EQ(InChild(
                  [](const char* p) {
                    const int fd = OpenFileForReading(p, nullptr);
                    if (fd >= 0) close(fd);
                    return std::string(fd >= 0 ? "read" : WriteErrorText(errno));
                  },
                  path),
              kind.reason);
  }
}

// ---- The archive file's write modes ---------------------------------------------

// What may stand at the path "target" before a write, made beside it in the
// folder where the thing needs a second name ("other").
std::string Beside(const std::string& path, const char* name) { return path.substr(0, path.rfind('/') + 1) + name; }
bool PutOld(const std::string& path) { return WriteWholeFile(path.c_str(), "old bytes", 9) == 0; }
bool MakeFifoWithReader(const std::string& path) {
  // The reader stays open for the test's life; the FIFO is open to all, for
  // a writer that is not root.
  return mkfifo(path.c_str(), 0666) == 0 && chmod(path.c_str(), 0666) == 0 &&
         open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) >= 0;
}
bool MakeHardLink(const std::string& path) {
  return PutOld(Beside(path, "other")) && link(Beside(path, "other").c_str(), path.c_str()) == 0;
}
bool MakeLinkToFile(const std::string& path) {
  return PutOld(Beside(path, "other")) && symlink("other", path.c_str()) == 0;
}

// What stands in a folder, a line per name in name order.
std::vector<std::string> Contents(const std::string& dir) {
  std::vector<std::string> lines;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {"no folder"};
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string what = "something else";
    if (S_ISREG(st.st_mode)) {
      what = "file \"" + testutil::ReadFile(path) + "\"";
    } else if (S_ISLNK(st.st_mode)) {
      char target[256] = {};
      const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      what = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISFIFO(st.st_mode)) {
      what = "FIFO";
    } else if (S_ISDIR(st.st_mode)) {
      what = "folder";
    } else if (S_ISSOCK(st.st_mode)) {
      what = "socket";
    }
    lines.push_back(name + ": " + what);
  }
  closedir(d);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// 'a' opens only a regular file and writes at its end; 'w' deletes what
// stands at the path and makes a new file, so another name of the old file
// and the file a link names keep their bytes. What 'w' cannot delete (a
// folder, or anything in a folder the writer may not change) is written
// only when it is a regular file. Each case opens "target" with the mode in
// a child process under the deadline and writes "new"; then the folder is
// read.
TEST(DiskReaders, TheArchiveFilesWriteModesWriteOnlyARegularFileAndWMakesItAnew) {
  struct Case {
    const char* what;
    const char* mode;
    bool (*make)(const std::string& path);
    // The folder cannot be changed by the writer, which is not root (root
    // may change any folder): the case's child gives up root for "nobody".
    bool lockedFolder;
    const char* outcome;
    std::vector<std::string> after;
  };
  const std::vector<std::string> madeAnew = {"target: file \"new\""};
  const Case cases[] = {
      {"a regular file", "a", &PutOld, false, "written", {"target: file \"old bytesnew\""}},
      {"a FIFO with no reader", "a", &MakeFifo, false, "refused", {"target: FIFO"}},
      {"a FIFO with a reader", "a", &MakeFifoWithReader, false, "refused", {"target: FIFO"}},
      {"a character device", "a", &MakeDevice, false, "refused", {"target: link to /dev/zero"}},
      {"a folder", "a", &MakeFolder, false, "refused", {"target: folder"}},
      {"a socket", "a", &MakeSocket, false, "refused", {"target: socket"}},
      // Followed, as an open that may create its file follows a link: the
      // file it names is made.
      {"a dangling link", "a", &MakeDangling, false, "written",
       {"nothing-here: file \"new\"", "target: link to nothing-here"}},
      {"a regular file", "w", &PutOld, false, "written", madeAnew},
      {"a FIFO with no reader", "w", &MakeFifo, false, "written", madeAnew},
      {"a FIFO with a reader", "w", &MakeFifoWithReader, false, "written", madeAnew},
      {"a character device", "w", &MakeDevice, false, "written", madeAnew},
      {"a folder", "w", &MakeFolder, false, "refused", {"target: folder"}},
      {"a socket", "w", &MakeSocket, false, "written", madeAnew},
      {"a dangling link", "w", &MakeDangling, false, "written", madeAnew},
      {"a hard link", "w", &MakeHardLink, false, "written", {"other: file \"old bytes\"", "target: file \"new\""}},
      {"a link to a file", "w", &MakeLinkToFile, false, "written",
       {"other: file \"old bytes\"", "target: file \"new\""}},
      {"a FIFO with a reader", "w", &MakeFifoWithReader, true, "refused", {"target: FIFO"}},
      {"a character device", "w", &MakeDevice, true, "refused", {"target: link to /dev/zero"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.mode + "' on " + c.what + (c.lockedFolder ? " in a folder it cannot change" : ""));
    Folder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Path("target");
    ASSERT_TRUE(c.make(path)) << std::strerror(errno);
    const std::string& dir = folder.Dir();
    if (c.lockedFolder) {
      ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    }
    const char* mode = c.mode;
    const bool locked = c.lockedFolder;
    const std::string outcome = InChild(
        [mode, locked](const char* at) {
          if (locked && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("still root");
          CWinFile f;
          if (!f.Open(at, mode)) return std::string(f.IsOpen() ? "open after a failed open" : "refused");
          const bool wrote = f.Write("new", 3);
          f.Close();
          return std::string(wrote ? "written" : "opened, not written");
        },
        path);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Contents(dir), c.after);
    chmod(dir.c_str(), 0700);  // for the folder's removal
  }
}

}  // namespace

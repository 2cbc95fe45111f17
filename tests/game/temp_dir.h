// A directory of its own for a test, removed with everything in it at the
// end; optionally the current directory while it lives (the score file and
// the replays are read and written relative to it).
#pragma once
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace testgame {

class TempDir {
 public:
  explicit TempDir(bool enter = false) {
    char tmpl[] = "/tmp/qz09_game_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) m_Path = tmpl;
    if (enter && !m_Path.empty()) {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) != nullptr) m_Previous = cwd;
      if (chdir(m_Path.c_str()) != 0) m_Previous.clear();
    }
  }
  ~TempDir() {
    if (!m_Previous.empty() && chdir(m_Previous.c_str()) != 0) std::perror("chdir");
    if (!m_Path.empty()) std::system(("rm -rf '" + m_Path + "'").c_str());
  }
  const std::string& Path() const { return m_Path; }
  std::string File(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
  std::string m_Previous;
};

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace testgame

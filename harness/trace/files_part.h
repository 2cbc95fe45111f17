// The golden trace's files part: after each step, every file the program
// wrote in it, read back as the program reads it: the score file chapter by
// chapter and field by field through the records' readers, and each replay
// as the program validates it. Only the build's identity is left out (the
// version record's fields; the replay's program size, sum and text, with the
// checksum and packed size that follow from them).
#pragma once
#include <string>
#include <vector>

#include "harness/trace/digest.h"
#include "harness/watching.h"

namespace harness {

// The files written, by the paths the program gave, until Forget.
class WrittenFiles : public Watcher {
 public:
  void Written(const char* path) override { m_Paths.emplace_back(path); }
  const std::vector<std::string>& Paths() const { return m_Paths; }
  void Forget() { m_Paths.clear(); }

 private:
  std::vector<std::string> m_Paths;
};

void FilesPart(Digest& g, const std::vector<std::string>& written);

// A written path's kind.
bool IsScoreFile(const std::string& path);
bool IsReplayFile(const std::string& path);

}  // namespace harness

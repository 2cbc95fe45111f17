// The folds of the parts that are not the state's (parts.h): the draw and
// sound parts, folded by their watchers as the program runs (the sound part
// also ends each step), and the files part, after each step.
#include "harness/trace/parts.h"

#include "harness/trace/draw_watch.h"
#include "harness/trace/files_part.h"
#include "harness/trace/sound_watch.h"

namespace harness {

namespace {

class DrawFold : public PartFold {
 public:
  Digest& Part() override { return m_Watch.Draws(); }
  Watcher* Watch() override { return &m_Watch; }

 private:
  DrawWatch m_Watch;
};

class SoundFold : public PartFold {
 public:
  Digest& Part() override { return m_Watch.Sounds(); }
  Watcher* Watch() override { return &m_Watch; }
  void Step(const std::vector<std::string>&) override { m_Watch.EndStep(); }

 private:
  SoundWatch m_Watch;
};

class FilesFold : public PartFold {
 public:
  Digest& Part() override { return m_Digest; }
  void Step(const std::vector<std::string>& written) override { FilesPart(m_Digest, written); }

 private:
  Digest m_Digest;
};

}  // namespace

std::unique_ptr<PartFold> MakeDrawFold() { return MakeFold<DrawFold>(); }
std::unique_ptr<PartFold> MakeSoundFold() { return MakeFold<SoundFold>(); }
std::unique_ptr<PartFold> MakeFilesFold() { return MakeFold<FilesFold>(); }

}  // namespace harness

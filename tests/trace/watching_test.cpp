// The harness's watching scope (harness/watching.h): while it lives the
// services' observer tables call each of its watchers in order, a scope
// within it first, then the tables installed before the outermost scope;
// each scope puts back what it found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/bgm_dispatch.h"
#include "audio/sound_player.h"
#include "core/file.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "harness/watching.h"
#include "platform/gfx/device.h"
#include "tests/headless_device.h"

namespace {

std::vector<std::string>* g_pHeard = nullptr;

// Says which entry it heard, under its name.
class Recorder : public harness::Watcher {
 public:
  explicit Recorder(const char* name) : m_Name(name) {}
  void Draw(const platform::Device&, const platform::DrawWatched&) override { Heard("draw"); }
  void Clear(const platform::Device&, const platform::ClearWatched&) override { Heard("clear"); }
  void Copy(const platform::CopyWatched&) override { Heard("copy"); }
  void Object(const void*, platform::ObjectEvent) override { Heard("object"); }
  void File(const SprtFileWatched&) override { Heard("file"); }
  void Text(const SprtTextWatched&) override { Heard("text"); }
  void Effect(int32_t) override { Heard("effect"); }
  void EffectStarted(int32_t) override { Heard("started"); }
  void Music(const BgmWatched&) override { Heard("music"); }
  void Written(const char*) override { Heard("written"); }

 private:
  void Heard(const char* what) { g_pHeard->push_back(m_Name + " " + what); }
  std::string m_Name;
};

// Tables of a test's own, installed before any scope.
void Own(const char* what) { g_pHeard->push_back(std::string("own ") + what); }
const platform::DeviceObserver kOwnDevice = {
    [](const platform::Device&, const platform::DrawWatched&) { Own("draw"); },
    [](const platform::Device&, const platform::ClearWatched&) { Own("clear"); },
    [](const platform::CopyWatched&) { Own("copy"); }, [](const void*, platform::ObjectEvent) { Own("object"); }};
const SpriteObserver kOwnSprites = {[](const SprtFileWatched&) { Own("file"); },
                                    [](const SprtTextWatched&) { Own("text"); }};
const SoundObserver kOwnSounds = {[](int32_t) { Own("effect"); }, [](int32_t) { Own("started"); },
                                  [](const BgmWatched&) { Own("music"); }};
const FileObserver kOwnFiles = {[](const char*) { Own("written"); }};

// Every entry of every installed table once, by name.
const char* const kEntries[] = {"draw", "clear", "copy", "object", "file", "text", "effect", "started", "music", "written"};
void CallEveryEntry(const platform::Device& device) {
  const platform::DrawWatched draw = {};
  const platform::ClearWatched clear = {};
  const platform::CopyWatched copy = {};
  const SprtFileWatched file = {};
  const SprtTextWatched text = {};
  const BgmWatched music = {};
  platform::g_pDeviceObserver->draw(device, draw);
  platform::g_pDeviceObserver->clear(device, clear);
  platform::g_pDeviceObserver->copy(copy);
  platform::g_pDeviceObserver->object(nullptr, platform::ObjectEvent::TextureMade);
  g_pSpriteObserver->file(file);
  g_pSpriteObserver->text(text);
  g_pSoundObserver->effect(1);
  g_pSoundObserver->started(1);
  g_pSoundObserver->music(music);
  g_pFileObserver->written("score.dat");
}

TEST(Watching, EveryWatcherHearsEveryEntryInOrderThenTheTablesBefore) {
  platform::GraphicsSystem* system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
  platform::Device* device = testutil::CreateHeadlessDevice(system);
  ASSERT_NE(device, nullptr);
  std::vector<std::string> heard;
  g_pHeard = &heard;
  platform::g_pDeviceObserver = &kOwnDevice;
  g_pSpriteObserver = &kOwnSprites;
  g_pSoundObserver = &kOwnSounds;
  g_pFileObserver = &kOwnFiles;
  Recorder a("a"), b("b"), c("c");
  {
    harness::Watching outer({&a, &b});
    {
      harness::Watching inner({&c});
      CallEveryEntry(*device);
    }
    // The inner scope's end leaves the outer one watching.
    std::vector<std::string> expected;
    for (const char* e : kEntries)
      for (const char* who : {"c", "a", "b", "own"}) expected.push_back(std::string(who) + " " + e);
    EXPECT_EQ(heard, expected);
    heard.clear();
    CallEveryEntry(*device);
    expected.clear();
    for (const char* e : kEntries)
      for (const char* who : {"a", "b", "own"}) expected.push_back(std::string(who) + " " + e);
    EXPECT_EQ(heard, expected);
  }
  // The outermost scope's end puts back the tables it found.
  EXPECT_EQ(platform::g_pDeviceObserver, &kOwnDevice);
  EXPECT_EQ(g_pSpriteObserver, &kOwnSprites);
  EXPECT_EQ(g_pSoundObserver, &kOwnSounds);
  EXPECT_EQ(g_pFileObserver, &kOwnFiles);
  platform::g_pDeviceObserver = nullptr;
  g_pSpriteObserver = nullptr;
  g_pSoundObserver = nullptr;
  g_pFileObserver = nullptr;
  // With nothing installed before, a scope's watchers alone hear, and none
  // is left installed at its end.
  heard.clear();
  {
    harness::Watching only({&a});
    CallEveryEntry(*device);
  }
  EXPECT_EQ(heard.size(), sizeof kEntries / sizeof kEntries[0]);
  EXPECT_EQ(platform::g_pDeviceObserver, nullptr);
  EXPECT_EQ(g_pSpriteObserver, nullptr);
  EXPECT_EQ(g_pSoundObserver, nullptr);
  EXPECT_EQ(g_pFileObserver, nullptr);
  g_pHeard = nullptr;
  device->Release();
  system->Release();
}

}  // namespace

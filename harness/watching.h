// What the program shows, plays and keeps, watched from the harness: the
// services' observer tables (the device's in platform/gfx/device.h, the
// sprites' in graphics/sprite_manager.h, the sounds' in
// audio/sound_player.h, the files' in core/file.h) installed by one scoped
// object, whose entries call each watcher given to it in order.
//
// A Watching installs all four tables for as long as it lives and puts the
// ones it found back at its end. Scopes nest: the innermost one's watchers
// hear of a call first, then those of the scope around it, then the tables
// that were installed before the outermost one. Nothing else installs a
// table while a scope lives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {
class Device;
struct DrawWatched;
struct ClearWatched;
struct CopyWatched;
struct DeviceObserver;
enum class ObjectEvent : uint32_t;
}  // namespace platform
struct SprtFileWatched;
struct SprtTextWatched;
struct SpriteObserver;
struct BgmWatched;
struct SoundObserver;
struct FileObserver;

namespace harness {

// One watcher hears what it overrides; the rest does nothing.
class Watcher {
 public:
  // The device: draw calls, clears, copies into the back buffer, textures
  // and surfaces made and gone.
  virtual void Draw(const platform::Device&, const platform::DrawWatched&) {}
  virtual void Clear(const platform::Device&, const platform::ClearWatched&) {}
  virtual void Copy(const platform::CopyWatched&) {}
  virtual void Object(const void*, platform::ObjectEvent) {}
  // The sprites: the files textures came from, the texts printed.
  virtual void File(const SprtFileWatched&) {}
  virtual void Text(const SprtTextWatched&) {}
  // The sounds: effects asked for, effects started, music requests.
  virtual void Effect(int32_t) {}
  virtual void EffectStarted(int32_t) {}
  virtual void Music(const BgmWatched&) {}
  // The files: each whole file written.
  virtual void Written(const char*) {}

 protected:
  ~Watcher() = default;
};

class Watching {
 public:
  explicit Watching(std::initializer_list<Watcher*> watchers) : Watching(watchers.begin(), watchers.size()) {}
  explicit Watching(const std::vector<Watcher*>& watchers) : Watching(watchers.data(), watchers.size()) {}
  ~Watching();
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;

 private:
  Watching(Watcher* const* watchers, size_t count);
  template <typename Call, typename Before>
  static void Relay(Call call, Before before);

  static void OnDraw(const platform::Device& device, const platform::DrawWatched& draw);
  static void OnClear(const platform::Device& device, const platform::ClearWatched& clear);
  static void OnCopy(const platform::CopyWatched& copy);
  static void OnObject(const void* object, platform::ObjectEvent event);
  static void OnFile(const SprtFileWatched& file);
  static void OnText(const SprtTextWatched& text);
  static void OnEffect(int32_t id);
  static void OnEffectStarted(int32_t id);
  static void OnMusic(const BgmWatched& request);
  static void OnWritten(const char* path);

  static constexpr int kWatchers = 8;
  Watcher* m_apWatchers[kWatchers] = {};
  int m_nWatchers = 0;
  // The tables installed before this scope.
  const platform::DeviceObserver* m_pDevice;
  const SpriteObserver* m_pSprites;
  const SoundObserver* m_pSounds;
  const FileObserver* m_pFiles;
  Watching* m_pOuter;
  static Watching* s_pInner;
};

}  // namespace harness

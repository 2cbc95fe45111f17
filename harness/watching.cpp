/*
 * Installs one fixed set of static observer callbacks into the device, sprite, sound and file
 * services for as long as a scope lives, and passes each call on to the watchers of every live
 * scope. The constructor saves the tables it replaces and links itself in front of the previous
 * innermost scope through s_pInner. The destructor puts both back, so scopes have to end in the
 * reverse of the order they began. Each On* callback gives Relay two lambdas: one calls the
 * matching Watcher method, the other forwards to the table the outermost scope found, if it found
 * one.
 */
#include "harness/watching.h"

#include <cstdio>
#include <cstdlib>

#include "audio/bgm_dispatch.h"
#include "audio/sound_player.h"
#include "core/file.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"

namespace harness {

// Head of the chain of live scopes, newest first. It is null when no scope lives, and then the
// program's own tables are installed.
Watching* Watching::s_pInner = nullptr;

// Each scope saves the tables it finds. For a nested scope those are the same static tables
// installed below, so Relay only ever uses the ones saved by the outermost scope.
Watching::Watching(Watcher* const* watchers, size_t count)
    : m_pDevice(platform::g_pDeviceObserver),
      m_pSprites(g_pSpriteObserver),
      m_pSounds(g_pSoundObserver),
      m_pFiles(g_pFileObserver),
      m_pOuter(s_pInner) {
  // m_apWatchers holds at most kWatchers (8) entries, so any more stops the process rather than
  // dropping watchers quietly.
  if (count > static_cast<size_t>(kWatchers)) {
    std::fprintf(stderr, "harness: more than %d watchers in one scope\n", kWatchers);
    std::abort();
  }
  // Watchers keep the order they were given, and within a scope they hear each call in that order.
  for (size_t i = 0; i < count; ++i) m_apWatchers[m_nWatchers++] = watchers[i];
  // Every scope installs the same tables: their entries start from the
  // innermost scope.
  static const platform::DeviceObserver kDevice = {&OnDraw, &OnClear, &OnCopy, &OnObject};
  static const SpriteObserver kSprites = {&OnFile, &OnText};
  static const SoundObserver kSounds = {&OnEffect, &OnEffectStarted, &OnMusic};
  static const FileObserver kFiles = {&OnWritten};
  // The scope is linked in before the tables are switched, so the first call through the new
  // tables already reaches this scope's watchers.
  s_pInner = this;
  platform::g_pDeviceObserver = &kDevice;
  g_pSpriteObserver = &kSprites;
  g_pSoundObserver = &kSounds;
  g_pFileObserver = &kFiles;
}

Watching::~Watching() {
  // Setting s_pInner back to the saved outer scope assumes this scope is the innermost one when it
  // ends.
  s_pInner = m_pOuter;
  platform::g_pDeviceObserver = m_pDevice;
  g_pSpriteObserver = m_pSprites;
  g_pSoundObserver = m_pSounds;
  g_pFileObserver = m_pFiles;
}

// Every scope's watchers from the innermost out, then what was installed
// before the outermost scope.
template <typename Call, typename Before>
void Watching::Relay(Call call, Before before) {
  const Watching* s = s_pInner;
  // Walks out from the innermost scope. The before step runs once, on the outermost scope, after
  // every watcher has heard the call. With no live scope nothing runs.
  for (; s != nullptr; s = s->m_pOuter) {
    for (int i = 0; i < s->m_nWatchers; ++i) call(*s->m_apWatchers[i]);
    if (s->m_pOuter == nullptr) before(*s);
  }
}

// Every handler below has this shape: the watchers first, then the table that was in place before
// any scope, skipped when that was null.
void Watching::OnDraw(const platform::Device& device, const platform::DrawWatched& d) {
  Relay([&](Watcher& w) { w.Draw(device, d); },
        [&](const Watching& s) {
          if (s.m_pDevice != nullptr) s.m_pDevice->draw(device, d);
        });
}

void Watching::OnClear(const platform::Device& device, const platform::ClearWatched& c) {
  Relay([&](Watcher& w) { w.Clear(device, c); },
        [&](const Watching& s) {
          if (s.m_pDevice != nullptr) s.m_pDevice->clear(device, c);
        });
}

void Watching::OnCopy(const platform::CopyWatched& c) {
  Relay([&](Watcher& w) { w.Copy(c); },
        [&](const Watching& s) {
          if (s.m_pDevice != nullptr) s.m_pDevice->copy(c);
        });
}

void Watching::OnObject(const void* object, platform::ObjectEvent event) {
  Relay([&](Watcher& w) { w.Object(object, event); },
        [&](const Watching& s) {
          if (s.m_pDevice != nullptr) s.m_pDevice->object(object, event);
        });
}

void Watching::OnFile(const SprtFileWatched& f) {
  Relay([&](Watcher& w) { w.File(f); },
        [&](const Watching& s) {
          if (s.m_pSprites != nullptr) s.m_pSprites->file(f);
        });
}

void Watching::OnText(const SprtTextWatched& t) {
  Relay([&](Watcher& w) { w.Text(t); },
        [&](const Watching& s) {
          if (s.m_pSprites != nullptr) s.m_pSprites->text(t);
        });
}

void Watching::OnEffect(int32_t id) {
  Relay([&](Watcher& w) { w.Effect(id); },
        [&](const Watching& s) {
          if (s.m_pSounds != nullptr) s.m_pSounds->effect(id);
        });
}

void Watching::OnEffectStarted(int32_t id) {
  Relay([&](Watcher& w) { w.EffectStarted(id); },
        [&](const Watching& s) {
          // The sound table names this entry started, not effectStarted.
          if (s.m_pSounds != nullptr) s.m_pSounds->started(id);
        });
}

void Watching::OnMusic(const BgmWatched& b) {
  Relay([&](Watcher& w) { w.Music(b); },
        [&](const Watching& s) {
          if (s.m_pSounds != nullptr) s.m_pSounds->music(b);
        });
}

void Watching::OnWritten(const char* path) {
  Relay([&](Watcher& w) { w.Written(path); },
        [&](const Watching& s) {
          if (s.m_pFiles != nullptr) s.m_pFiles->written(path);
        });
}

}  // namespace harness

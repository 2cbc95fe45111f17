// The sound part's watcher (sound_watch.h): every effect asked for and
// started, and every music request, folded in order.
#include "harness/trace/sound_watch.h"

#include <cstring>

#include "audio/bgm_dispatch.h"

namespace harness {

namespace {

// Record kinds of the sound digest.
enum : uint32_t { RECORD_EFFECT = 1, RECORD_MUSIC, RECORD_STARTED };

}  // namespace

void SoundWatch::EndStep() {
  m_Digest.Int("requests", m_nStepRequests);
  m_nStepRequests = 0;
}

void SoundWatch::Effect(int32_t id) {
  m_Digest.Record("effect", RECORD_EFFECT, m_nRequests++);
  ++m_nStepRequests;
  m_Digest.Int("id", id);
}

void SoundWatch::EffectStarted(int32_t id) {
  m_Digest.Record("started", RECORD_STARTED, m_nStarted++);
  m_Digest.Int("id", id);
}

void SoundWatch::Music(const BgmWatched& b) {
  m_Digest.Record("music", RECORD_MUSIC, m_nRequests++);
  ++m_nStepRequests;
  m_Digest.Int("request", static_cast<int>(b.request));
  m_Digest.Int("slot", b.slot);
  m_Digest.Bytes("path", b.path != nullptr ? b.path : "", b.path != nullptr ? std::strlen(b.path) : 0);
  m_Digest.Float("seconds", b.seconds);
}

}  // namespace harness

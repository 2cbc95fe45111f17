// The sound part of the golden trace and of the frame benchmark's digest: a
// watcher (harness/watching.h) that folds into one digest every sound
// effect the game asks for (its id), every effect the flush starts playing
// (its id) and every music request (load, play, play a file, stop, fade: its
// slot, MIDI path or fade length), in order, whatever the options let sound.
// EndStep, after each step, folds how many requests the step made, so that
// the same requests, or the same starts, a frame apart digest differently.
#pragma once
#include <cstdint>

#include "harness/trace/digest.h"
#include "harness/watching.h"

namespace harness {

class SoundWatch : public Watcher {
 public:
  SoundWatch() = default;
  virtual ~SoundWatch() = default;
  SoundWatch(const SoundWatch&) = delete;
  SoundWatch& operator=(const SoundWatch&) = delete;

  Digest& Sounds() { return m_Digest; }
  int Requests() const { return m_nRequests; }
  void EndStep();

  void Effect(int32_t id) override;
  void EffectStarted(int32_t id) override;
  void Music(const BgmWatched& b) override;

 private:
  Digest m_Digest;
  int m_nRequests = 0, m_nStepRequests = 0;
  int m_nStarted = 0;
};

}  // namespace harness

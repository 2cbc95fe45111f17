// A MIDI output back end that records every message with the moment it was
// sent: the test's own tick counter, and the steady clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sound/midi_out.h"

struct RecordedMidi {
  int64_t llTick;  // the test's tick counter when sent
  std::chrono::steady_clock::time_point time;
  uint32_t dwShort;  // 0 for a system-exclusive message
  std::vector<uint8_t> sysex;

  // Status, Data1 and Data2 unpack the short message from its low byte upward: 0x00403C90 gives
  // status 0x90, data 0x3C (60) and 0x40 (64).
  int Status() const { return dwShort & 0xFF; }
  int Data1() const { return (dwShort >> 8) & 0xFF; }
  int Data2() const { return (dwShort >> 16) & 0xFF; }
};

class MidiRecorder : public platform::MidiOutBackend {
 public:
  // Constructing installs this object as the MIDI output backend, and destroying it sets the
  // backend to null, whatever was installed meanwhile.
  MidiRecorder() { platform::SetMidiOutBackend(this); }
  ~MidiRecorder() override { platform::SetMidiOutBackend(nullptr); }

  // Counts every open, and reports failure (1) instead of success (0) while m_bFailOpen is set.
  int Open() override {
    ++m_nOpens;
    return m_bFailOpen ? 1 : 0;
  }
  void Close() override {}
  void Reset() override { ++m_nResets; }
  void ShortMsg(uint32_t dwMsg) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Each message is stamped with the current m_llTick and the steady clock.
    m_Events.push_back(RecordedMidi{m_llTick, std::chrono::steady_clock::now(), dwMsg, {}});
  }
  void SysEx(const uint8_t* pData, uint32_t dwLength) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Events.push_back(
        RecordedMidi{m_llTick, std::chrono::steady_clock::now(), 0, std::vector<uint8_t>(pData, pData + dwLength)});
  }

  std::vector<RecordedMidi> Events() {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Returns a copy, so callers can scan it without holding the lock.
    return m_Events;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Events.clear();
  }
  // Note-ons with a velocity above 0.
  std::vector<RecordedMidi> NoteOns() {
    std::vector<RecordedMidi> out;
    for (const RecordedMidi& e : Events()) {
      // Masking with 0xF0 drops the channel, so note-ons on all sixteen channels count; a velocity
      // of 0 is left out.
      if ((e.Status() & 0xF0) == 0x90 && e.Data2() > 0) out.push_back(e);
    }
    return out;
  }
  std::vector<RecordedMidi> Controllers(int nController) {
    std::vector<RecordedMidi> out;
    for (const RecordedMidi& e : Events()) {
      // System-exclusive records hold 0 here.
      if (e.dwShort != 0 && (e.Status() & 0xF0) == 0xB0 && e.Data1() == nController) out.push_back(e);
    }
    return out;
  }

  int64_t m_llTick = 0;
  bool m_bFailOpen = false;
  int m_nOpens = 0;
  int m_nResets = 0;

 private:
  std::mutex m_Lock;
  std::vector<RecordedMidi> m_Events;
};

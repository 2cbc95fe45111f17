/*
 * Plays standard MIDI files through a MIDI output. Each slot keeps a whole file image. OpenSlot
 * copies the open slot's track chunks into MidiTrack records. Play (Cue plus the 1 ms timer) then
 * drives OnTimer, which turns elapsed milliseconds into ticks through the tempo and hands every
 * due event to ProcessEvent. ProcessEvent sends channel messages through SendShort and
 * system-exclusive ones through a 32-entry ring of long buffers guarded by m_RingLock. It also
 * keeps the controller 2/4 loop points and scales volume controllers by the fade factor. OpenSlot,
 * Cue and Stop stop the timer before they touch the tracks.
 */
#include "audio/midi_player.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/midi_file.h"
#include "core/file.h"
#include "core/log.h"

// ---------------------------------------------------------------------------
// CMidiOutDevice

CMidiOutDevice::CMidiOutDevice() : m_pOut(nullptr), m_nDeviceId(0) {}

CMidiOutDevice::~CMidiOutDevice() { Close(); }

// Returns 0 at once when already open on the same device, so Cue can call it on every play. A
// failed open leaves the player with no output (m_pOut null), because Close ran first; every send
// then does nothing.
int CMidiOutDevice::Open(int nDeviceId) {
  if (m_pOut != nullptr && m_nDeviceId == nDeviceId) return 0;
  Close();
  platform::MidiOut* pOut = new (std::nothrow) platform::MidiOut();
  if (pOut == nullptr) return 1;
  if (pOut->Open(nDeviceId) != platform::kMidiOutOk) {
    delete pOut;
    DebugPrint("error : midiOutOpen\r\n");
    return 1;
  }
  m_pOut = pOut;
  m_nDeviceId = nDeviceId;
  return 0;
}

// Resets before closing, then nulls m_pOut, so a second Close (the destructor's after Stop's)
// returns at once.
void CMidiOutDevice::Close() {
  if (m_pOut == nullptr) return;
  m_pOut->Reset();
  m_pOut->Close();
  delete m_pOut;
  m_pOut = nullptr;
}

// ---------------------------------------------------------------------------
// CMidiPlayer: slots and tracks

CMidiPlayer::CMidiPlayer()
    : m_nOpenSlot(-1), m_nSysExIndex(0), m_nTrackCount(0), m_nTrackRoom(0), m_nDivision(0), m_nTempo(MIDI_OPEN_TEMPO),
      m_llElapsedMs(0), m_llBaseTick(0), m_pTracks(nullptr), m_fVolumeFactor(1.0f), m_nLastFactorStep(0),
      m_bFading(0), m_nFadeLength(0), m_nFadeCounter(0), m_bLoopSet(0), m_nLoopTempo(0), m_llLoopElapsedMs(0),
      m_llLoopBaseTick(0), m_llLoopNow(0), m_bLoopSavePending(0) {
  // Ring entries and slots start empty and channels at the power-on volume, so FreeSlot,
  // ReleaseRingEntryLocked and SendChannelVolumes can run before anything is loaded.
  for (int i = 0; i < MIDI_SYSEX_RING; ++i) m_apSysExRing[i] = nullptr;
  for (int i = 0; i < MIDI_SLOT_COUNT; ++i) {
    m_apFileImage[i] = nullptr;
    m_adwFileSize[i] = 0;
  }
  for (int i = 0; i < MIDI_CHANNELS; ++i) m_abChannelVolume[i] = MIDI_DEFAULT_CHANNEL_VOLUME;
}

CMidiPlayer::~CMidiPlayer() {
  // The timer first: its thread must not tick into a half-destroyed player.
  Stop();
  CMmTimer::Stop();
  // Tracks, images and ring entries are freed only once the timer is stopped. The output is closed
  // last because ReleaseRingEntryLocked unprepares entries on it while it is open.
  FreeTracks();
  for (int i = 0; i < MIDI_SLOT_COUNT; ++i) FreeSlot(i);
  {
    std::lock_guard<std::mutex> lock(m_RingLock);
    for (int i = 0; i < MIDI_SYSEX_RING; ++i) ReleaseRingEntryLocked(i);
  }
  m_MidiOut.Close();
}

// std::free because slot images come from malloc (LoadImage) or from ::LoadFile; a null image is
// allowed, so freeing an empty slot does nothing.
void CMidiPlayer::FreeSlot(int nSlot) {
  std::free(m_apFileImage[nSlot]);
  m_apFileImage[nSlot] = nullptr;
  m_adwFileSize[nSlot] = 0;
}

// Only the first m_nTrackCount entries were filled by OpenSlot, so only their pData copies are
// freed. The counts drop to 0 so Rewind and OnTimer see no tracks.
void CMidiPlayer::FreeTracks() {
  if (m_pTracks != nullptr) {
    for (int i = 0; i < m_nTrackCount; ++i) delete[] m_pTracks[i].pData;
    delete[] m_pTracks;
  }
  m_pTracks = nullptr;
  m_nTrackCount = m_nTrackRoom = 0;
}

// The slot is emptied before the argument checks, so a rejected image still leaves it empty. The
// size limit keeps the size within the 32-bit m_adwFileSize.
int CMidiPlayer::LoadImage(int nSlot, const uint8_t* pImage, size_t nSize) {
  if (nSlot < 0 || nSlot >= MIDI_SLOT_COUNT) return -1;
  if (nSlot == m_nOpenSlot) Stop();
  FreeSlot(nSlot);
  if (pImage == nullptr || nSize == 0 || nSize > 0xFFFFFFFFu) return -1;
  uint8_t* pCopy = static_cast<uint8_t*>(std::malloc(nSize));
  if (pCopy == nullptr) return -1;
  std::memcpy(pCopy, pImage, nSize);
  m_apFileImage[nSlot] = pCopy;
  m_adwFileSize[nSlot] = static_cast<uint32_t>(nSize);
  return 0;
}

// Loading into the open slot stops playback first; the tracks are copies and stay, but m_nOpenSlot
// becomes -1.
int CMidiPlayer::LoadFile(int nSlot, const char* pszPath) {
  if (nSlot < 0 || nSlot >= MIDI_SLOT_COUNT || pszPath == nullptr) return -1;
  if (nSlot == m_nOpenSlot) Stop();
  FreeSlot(nSlot);
  // An empty name (an empty music-room row) is no file to look for.
  if (pszPath[0] == '\0') return -1;
  // ::LoadFile is the archive loader, not this member. It reports the size through
  // LastLoadedFileSize, and a zero or negative size counts as a failed load whose block is freed.
  uint8_t* pImage = ::LoadFile(pszPath, 0);
  if (pImage == nullptr || LastLoadedFileSize <= 0) {
    std::free(pImage);
    g_LogBuffer.Printf("error : MIDI File が読み込めない %s \rv\r\n", pszPath);
    return -1;
  }
  m_apFileImage[nSlot] = pImage;
  m_adwFileSize[nSlot] = static_cast<uint32_t>(LastLoadedFileSize);
  return 0;
}

int CMidiPlayer::OpenSlot(int nSlot) {
  // The tracks are about to be freed: no tick may run on them.
  if (IsPlaying()) Stop();
  FreeTracks();
  // Tracks are freed before this check, so a failed open leaves no tracks behind.
  if (nSlot < 0 || nSlot >= MIDI_SLOT_COUNT || m_apFileImage[nSlot] == nullptr) {
    DebugPrint("error : まだMIDIが読み込まれていないのに再生しようとしている\r\n");
    return -1;
  }
  const uint8_t* pImage = m_apFileImage[nSlot];
  const size_t nSize = m_adwFileSize[nSlot];
  MidiFileHeader header;
  if (ReadMidiFileHeader(pImage, nSize, &header) != 0) return -1;

  // Only the track chunks that lie wholly within the image are taken; each
  // takes at least its 8-byte chunk header, so no more are made room for
  // than the image can hold (the header's count alone could ask for 65,535).
  const size_t nRoom = header.dwFirstTrack < nSize ? (nSize - header.dwFirstTrack) / 8 : 0;
  // For example, a 100-byte image whose first track starts at 22 has room for (100 - 22) / 8 = 9
  // chunks, so a header claiming 16 tracks gets 9.
  const int nMaxTracks = static_cast<int>(nRoom < header.wTrackCount ? nRoom : header.wTrackCount);
  if (nMaxTracks == 0) return -1;
  MidiTrack* pTracks = new (std::nothrow) MidiTrack[nMaxTracks];
  if (pTracks == nullptr) return -1;
  int nTracks = 0;
  uint32_t dwOffset = header.dwFirstTrack;
  for (int i = 0; i < nMaxTracks; ++i) {
    const uint8_t* pChunk = nullptr;
    uint32_t dwLength = 0;
    // A chunk whose data runs past the image ends the loop, keeping the tracks read so far;
    // dwOffset moves from chunk to chunk.
    if (ReadMidiTrackChunk(pImage, nSize, &dwOffset, &pChunk, &dwLength) != 0) break;
    MidiTrack& track = pTracks[nTracks];
    // Zeroing clears the running status, the ticks and the loop fields before the copy is
    // attached.
    std::memset(&track, 0, sizeof track);
    // An empty chunk still gets a one-byte block, so pData is never null; its dwLength of 0 makes
    // Rewind's first ReadVarLen fail and the track inactive.
    track.pData = new (std::nothrow) uint8_t[dwLength > 0 ? dwLength : 1];
    // On allocation failure the tracks taken so far are kept and the rest are dropped.
    if (track.pData == nullptr) break;
    if (dwLength > 0) std::memcpy(track.pData, pChunk, dwLength);
    track.dwLength = dwLength;
    track.bActive = 1;
    track.pRead = track.pLoopRead = track.pData;
    ++nTracks;
  }
  if (nTracks == 0) {
    delete[] pTracks;
    return -1;
  }
  m_pTracks = pTracks;
  m_nTrackCount = nTracks;
  // m_nTrackRoom records the array's size, which can exceed the tracks actually read.
  m_nTrackRoom = nMaxTracks;
  m_nDivision = header.wDivision;
  // Each newly opened song starts at MIDI_OPEN_TEMPO until a tempo meta event, with channel
  // volumes at the power-on value.
  m_nTempo = MIDI_OPEN_TEMPO;
  m_nOpenSlot = nSlot;
  for (int i = 0; i < MIDI_CHANNELS; ++i) m_abChannelVolume[i] = MIDI_DEFAULT_CHANNEL_VOLUME;
  DebugPrint(" midi open %d\n", nSlot);
  return 0;
}

// Slot 31 only carries the image through the open: the tracks are copies, so the image is freed
// whatever OpenSlot returned.
int CMidiPlayer::LoadAndOpen(const char* pszPath) {
  if (LoadFile(MIDI_SLOT_DIRECT, pszPath) != 0) return -1;
  const int nResult = OpenSlot(MIDI_SLOT_DIRECT);
  FreeSlot(MIDI_SLOT_DIRECT);
  return nResult;
}

// Puts every track back at its first event. The fade is cancelled under m_FadeLock because the
// timer thread reads it. The clock and loop state are cleared. Each track's leading delta is read
// so llNextTick holds the tick of its first event.
void CMidiPlayer::Rewind() {
  {
    std::lock_guard<std::mutex> lock(m_FadeLock);
    m_fVolumeFactor.store(1.0f);
    m_bFading.store(0);
  }
  m_llElapsedMs = 0;
  m_llBaseTick = 0;
  m_bLoopSet = 0;
  m_bLoopSavePending = 0;
  for (int i = 0; i < m_nTrackCount; ++i) {
    MidiTrack& track = m_pTracks[i];
    track.pRead = track.pLoopRead = track.pData;
    track.bActive = 1;
    track.bRunningStatus = track.bLoopRunningStatus = 0;
    uint32_t dwDelta = 0;
    // A track that cannot supply even its first delta (empty or truncated) is inactive from the
    // start.
    if (ReadVarLen(&track.pRead, track.pData + track.dwLength, &dwDelta) != 0) track.bActive = 0;
    track.llNextTick = track.llLoopNextTick = dwDelta;
  }
}

// The timer stops before Rewind because Rewind rewrites the tracks a tick reads. Cue returns 0
// even when the output on -1 (the mapper) does not open; events are then not sent, since SendShort
// returns without an output.
int CMidiPlayer::Cue() {
  if (m_pTracks == nullptr) return -1;
  CMmTimer::Stop();
  Rewind();
  // A freshly opened output is at its power-on state.
  for (int i = 0; i < MIDI_CHANNELS; ++i) m_abChannelVolume[i] = MIDI_DEFAULT_CHANNEL_VOLUME;
  m_MidiOut.Open(-1);
  return 0;
}

int CMidiPlayer::Play() {
  if (Cue() != 0) return -1;
  // On the synthesiser's output the ticks run on the output's frames, each
  // at the frame its millisecond falls on, so that an event sounds where its
  // tick puts it rather than wherever the output thread next renders; on
  // any other output (or none) they run on the wall clock.
  if (CMmTimer::Start(1, nullptr, 0, m_MidiOut.m_pOut) != 0) return -1;
  DebugPrint(" midi play\n");
  return 0;
}

// Stop runs first so a playing song's output is reset before OpenSlot frees its tracks.
int CMidiPlayer::PlaySlot(int nSlot) {
  Stop();
  if (OpenSlot(nSlot) != 0) return -1;
  return Play();
}

// Returns -1 without touching the timer when no tracks are open. The output is reset before the
// ring is emptied and closed only afterwards, because ReleaseRingEntryLocked unprepares each entry
// on the still-open output. An entry the output still holds stays in the ring.
int CMidiPlayer::Stop() {
  if (m_pTracks == nullptr) return -1;
  CMmTimer::Stop();
  if (m_MidiOut.m_pOut != nullptr) m_MidiOut.m_pOut->Reset();
  {
    std::lock_guard<std::mutex> lock(m_RingLock);
    for (int i = 0; i < MIDI_SYSEX_RING; ++i) ReleaseRingEntryLocked(i);
  }
  m_MidiOut.Close();
  // With m_nOpenSlot at -1, a later load into that slot no longer calls Stop.
  m_nOpenSlot = -1;
  return 0;
}

// The factor is zeroed here and replaced on the timer's next tick before any event is processed.
// m_nLastFactorStep -1 forces the first step's volumes out. A negative length becomes 0, which
// OnTimer finishes on its next tick.
void CMidiPlayer::FadeOut(int nLength) {
  std::lock_guard<std::mutex> lock(m_FadeLock);
  m_fVolumeFactor.store(0.0f);
  m_nFadeLength.store(nLength < 0 ? 0 : nLength);
  m_nFadeCounter.store(0);
  m_nLastFactorStep = -1;
  m_bFading.store(1);
}

// True once a fade has run its full length; OnTimer then returns before reading any track until
// Rewind clears m_bFading.
bool CMidiPlayer::IsStandingStill() const {
  return m_bFading.load() != 0 && m_nFadeCounter.load() >= m_nFadeLength.load();
}

// ---------------------------------------------------------------------------
// The system-exclusive ring

int CMidiPlayer::ReleaseRingEntryLocked(int nIndex) {
  // Returns -1 for an empty entry, and also when the output reports the buffer still playing; that
  // entry then stays in the ring for a later release. Without an output the buffer is freed
  // directly.
  platform::MidiLongBuffer* pHeader = m_apSysExRing[nIndex];
  if (pHeader == nullptr) return -1;
  if (m_MidiOut.m_pOut != nullptr) {
    if (m_MidiOut.m_pOut->UnprepareHeader(pHeader) == platform::kMidiOutStillPlaying) {
      DebugPrint("error :\r\n");
      return -1;
    }
  }
  m_apSysExRing[nIndex] = nullptr;
  delete[] pHeader->pData;
  delete pHeader;
  return 0;
}

// Looks the buffer up by pointer under m_RingLock, so only a buffer still in the ring is freed;
// one already released or replaced returns -1.
int CMidiPlayer::ReleaseLongMsg(platform::MidiLongBuffer* pHeader) {
  if (pHeader == nullptr) {
    DebugPrint("error :\r\n");
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_RingLock);
  for (int i = 0; i < MIDI_SYSEX_RING; ++i) {
    if (m_apSysExRing[i] == pHeader) return ReleaseRingEntryLocked(i);
  }
  return -1;
}

// Fills the ring round-robin: the index advances even when the message is dropped, and the entry
// about to be reused is released first. The track data holds only the count and body after the
// status, so a 0xF0 is put in front; a 5-byte body becomes a 6-byte buffer.
void CMidiPlayer::SendSysEx(const uint8_t* pData, uint32_t dwCount) {
  std::lock_guard<std::mutex> lock(m_RingLock);
  const int nIndex = m_nSysExIndex;
  m_nSysExIndex = (m_nSysExIndex + 1) % MIDI_SYSEX_RING;
  if (m_apSysExRing[nIndex] != nullptr && ReleaseRingEntryLocked(nIndex) != 0) {
    // The output still holds the entry's buffer: this message is dropped.
    return;
  }
  platform::MidiLongBuffer* pHeader = new (std::nothrow) platform::MidiLongBuffer();
  if (pHeader == nullptr) return;
  pHeader->pData = new (std::nothrow) uint8_t[dwCount + 1];
  if (pHeader->pData == nullptr) {
    delete pHeader;
    return;
  }
  pHeader->pData[0] = 0xF0;
  if (dwCount > 0) std::memcpy(pHeader->pData + 1, pData, dwCount);
  pHeader->dwLength = dwCount + 1;
  pHeader->dwFlags = 0;
  m_apSysExRing[nIndex] = pHeader;
  // Without an output the entry stays in the ring unsent until Stop, the destructor or its reuse
  // frees it.
  platform::MidiOut* pOut = m_MidiOut.m_pOut;
  if (pOut == nullptr) return;
  // If preparing or sending fails, the entry is undone at once, so the ring holds only buffers the
  // output accepted.
  if (pOut->PrepareHeader(pHeader) != platform::kMidiOutOk || pOut->LongMsg(pHeader) != platform::kMidiOutOk) {
    pOut->UnprepareHeader(pHeader);
    m_apSysExRing[nIndex] = nullptr;
    delete[] pHeader->pData;
    delete pHeader;
  }
}

// ---------------------------------------------------------------------------
// The sequencer

int64_t CMidiPlayer::Now() const {
  // Tick now = ms since the last tempo change times ticks per quarter, over µs per quarter / 1000,
  // plus the tick at that change. With division 480 and tempo 500000, 1000 ms give 1000 * 480 *
  // 1000 / 500000 = 960 ticks. m_nTempo is never 0: it starts at MIDI_OPEN_TEMPO and ProcessEvent
  // refuses a zero tempo.
  return m_llElapsedMs * m_nDivision * 1000 / m_nTempo + m_llBaseTick;
}

// Packs status, first and second data byte into the low three bytes of the short message; without
// an output nothing is sent.
void CMidiPlayer::SendShort(uint8_t bStatus, uint8_t bData1, uint8_t bData2) {
  platform::MidiOut* pOut = m_MidiOut.m_pOut;
  if (pOut == nullptr) return;
  pOut->ShortMsg(static_cast<uint32_t>(bStatus) | (static_cast<uint32_t>(bData1) << 8) |
                 (static_cast<uint32_t>(bData2) << 16));
}

// Sends each channel's stored volume scaled by the current fade factor as controller 7, clamped to
// 0..127; stored 100 at factor 0.5 sends 50.
void CMidiPlayer::SendChannelVolumes(int nOffset) {
  const float fFactor = m_fVolumeFactor.load();
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) {
    int v = static_cast<int>(m_abChannelVolume[ch] * fFactor) + nOffset;
    if (v < 0) v = 0;
    if (v > 127) v = 127;
    SendShort(static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(v));
  }
}

// Copies every track's read position, next tick and running status together with the clock (tempo,
// elapsed ms, base tick), so RestoreLoopStart resumes all tracks in step. llNow records the tick
// at the save, so a loop end at that same tick is ignored.
void CMidiPlayer::SaveLoopStart(int64_t llNow) {
  for (int i = 0; i < m_nTrackCount; ++i) {
    MidiTrack& track = m_pTracks[i];
    track.pLoopRead = track.pRead;
    track.llLoopNextTick = track.llNextTick;
    track.bLoopRunningStatus = track.bRunningStatus;
  }
  m_nLoopTempo = m_nTempo;
  m_llLoopElapsedMs = m_llElapsedMs;
  m_llLoopBaseTick = m_llBaseTick;
  m_llLoopNow = llNow;
  m_bLoopSet = 1;
}

// The clock fields go back too, so Now() again gives the value it had when the loop start was
// saved.
void CMidiPlayer::RestoreLoopStart() {
  for (int i = 0; i < m_nTrackCount; ++i) {
    MidiTrack& track = m_pTracks[i];
    track.pRead = track.pLoopRead;
    track.llNextTick = track.llLoopNextTick;
    track.bRunningStatus = track.bLoopRunningStatus;
  }
  m_nTempo = m_nLoopTempo;
  m_llElapsedMs = m_llLoopElapsedMs;
  m_llBaseTick = m_llLoopBaseTick;
}

// After handling the event at pRead, it reads the following delta into llNextTick, so pRead always
// rests at an event's first byte. Any truncation or bad length turns the track inactive instead of
// reading at or past pEnd.
int CMidiPlayer::ProcessEvent(MidiTrack* pTrack) {
  const uint8_t* const pEnd = pTrack->pData + pTrack->dwLength;
  const uint8_t*& p = pTrack->pRead;
  // Data that ends inside an event ends the track.
  if (p >= pEnd) {
    pTrack->bActive = 0;
    return 0;
  }
  uint8_t bStatus = *p;
  // A data byte where a status is expected reuses the track's previous status (running status).
  // The byte is not consumed, so it is read below as the first data byte.
  if (bStatus < 0x80) {
    bStatus = pTrack->bRunningStatus;
    if (bStatus < 0x80) {  // a data byte with no status to repeat
      pTrack->bActive = 0;
      return 0;
    }
  } else {
    ++p;
  }
  uint8_t bData1 = 0, bData2 = 0;
  const uint8_t bKind = bStatus & 0xF0;
  if (bStatus < 0xF0) {
    // Program change (0xC0) and channel pressure (0xD0) take one data byte and every other channel
    // message takes two; bData2 stays 0 for the one-byte kinds.
    const int nBytes = (bKind == 0xC0 || bKind == 0xD0) ? 1 : 2;
    if (pEnd - p < nBytes) {
      pTrack->bActive = 0;
      return 0;
    }
    bData1 = *p++;
    if (nBytes == 2) bData2 = *p++;
  }

  if (bStatus == 0xF0 || bStatus == 0xF7) {
    uint32_t dwCount = 0;
    // The count must fit in what is left of the track before any body byte is touched.
    if (ReadVarLen(&p, pEnd, &dwCount) != 0 || dwCount > static_cast<uint32_t>(pEnd - p)) {
      pTrack->bActive = 0;
      return 0;
    }
    // 0xF7 (a continuation or escaped packet) is skipped: only whole
    // messages are sent.
    if (bStatus == 0xF0) SendSysEx(p, dwCount);
    p += dwCount;
  } else if (bStatus == 0xFF) {
    if (p >= pEnd) {
      pTrack->bActive = 0;
      return 0;
    }
    const uint8_t bType = *p++;
    uint32_t dwCount = 0;
    if (ReadVarLen(&p, pEnd, &dwCount) != 0 || dwCount > static_cast<uint32_t>(pEnd - p)) {
      pTrack->bActive = 0;
      return 0;
    }
    // End of track deactivates the track without reading a delta, so pRead stays past the event.
    if (bType == 0x2F) {
      pTrack->bActive = 0;
      return 0;
    }
    if (bType == 0x51) {
      // Only a tempo of one to three bytes that is not 0 is taken: the tick
      // computation divides by it.
      uint32_t dwTempo = 0;
      // Big-endian: the bytes 07 A1 20 give 500000 µs per quarter.
      for (uint32_t i = 0; i < dwCount && i < 3; ++i) dwTempo = (dwTempo << 8) | p[i];
      if (dwCount >= 1 && dwCount <= 3 && dwTempo != 0) {
        // The clock is rebased: the tick reached so far becomes the base and elapsed ms restart at
        // 0, so the new tempo only affects later ticks.
        m_llBaseTick = Now();
        m_llElapsedMs = 0;
        m_nTempo = static_cast<int32_t>(dwTempo);
      }
    }
    p += dwCount;
  } else if (bKind == 0xB0) {
    const int nChannel = bStatus & 0x0F;
    if (bData1 == 2) {
      // Taken once this track stands at its next event (below), so that
      // every track is saved at an event boundary.
      m_bLoopSavePending = 1;
    } else if (bData1 == 4) {
      // A loop end restores only when a loop start exists and the current tick differs from the
      // saved one; otherwise it is an ordinary controller and is sent below.
      const int64_t llNow = Now();
      if (m_bLoopSet && llNow != m_llLoopNow) {
        // The loop-end controller is still sent. The return skips the trailing delta because the
        // track already stands at its restored event.
        SendShort(bStatus, bData1, bData2);
        RestoreLoopStart();
        return 1;
      }
    } else if (bData1 == 7) {
      // The unscaled value is kept for later fade steps and only the sent value is scaled; 100 at
      // factor 0.25 sends 25.
      m_abChannelVolume[nChannel] = bData2;
      int v = static_cast<int>(bData2 * m_fVolumeFactor.load());
      if (v < 0) v = 0;
      if (v > 127) v = 127;
      bData2 = static_cast<uint8_t>(v);
    }
  }

  // Only channel messages go out here; system-exclusive was sent above and meta events never are.
  if (bStatus < 0xF0) SendShort(bStatus, bData1, bData2);

  pTrack->bRunningStatus = bStatus;
  uint32_t dwDelta = 0;
  // A missing or overlong delta after the event ends the track; the event itself has already been
  // sent.
  if (ReadVarLen(&p, pEnd, &dwDelta) != 0) {
    pTrack->bActive = 0;
  } else {
    pTrack->llNextTick += dwDelta;
  }
  return 0;
}

// One 1 ms tick: the fade advances first, then every active track's due events run, then the
// millisecond counter moves on.
void CMidiPlayer::OnTimer() {
  int64_t llNow = Now();

  if (m_bFading.load() != 0) {
    bool bSend = false;
    bool bStandStill = false;
    {
      std::lock_guard<std::mutex> lock(m_FadeLock);
      const int32_t nCounter = m_nFadeCounter.load();
      const int32_t nLength = m_nFadeLength.load();
      if (nCounter >= nLength) {
        // Fade done: silence every channel once, then stand still. This
        // send is ours: the steps alone stop at factor 1/length, which for
        // a fade of 128 ticks or fewer still plays, and FadeOut(0) makes no
        // step at all, so notes that sound would go on sounding through the
        // standstill.
        m_fVolumeFactor.store(0.0f);
        bSend = m_nLastFactorStep != 0;
        m_nLastFactorStep = 0;
        bStandStill = true;
      } else {
        // A linear factor from 1 toward 0; volumes go out only when its 1/128 step changes. With
        // nLength 256, counters 0, 1, 2, 3 give steps 128, 127, 127, 126, so volumes are resent
        // about every second tick.
        const float fFactor = 1.0f - static_cast<float>(nCounter) / static_cast<float>(nLength);
        m_fVolumeFactor.store(fFactor);
        const int32_t nStep = static_cast<int32_t>(fFactor * 128.0f);
        if (nStep != m_nLastFactorStep) {
          bSend = true;
          m_nLastFactorStep = nStep;
        }
        m_nFadeCounter.store(nCounter + 1);
      }
    }
    // Volumes are sent outside m_FadeLock, using the factor stored above.
    if (bSend) SendChannelVolumes(0);
    if (bStandStill) return;
  }

  bool bAnyActive = false;
  for (int i = 0; i < m_nTrackCount; ++i) {
    MidiTrack* pTrack = &m_pTracks[i];
    if (!pTrack->bActive) continue;
    bAnyActive = true;
    // Several events of a track can be due at once; each is processed until the track's next tick
    // lies ahead or it ends. llNow is read again after each event because a tempo change rebases
    // the clock and a loop end moves it back.
    while (pTrack->bActive && pTrack->llNextTick <= llNow) {
      ProcessEvent(pTrack);
      // The save happens after ProcessEvent has read the next delta, so the controller-2 track is
      // saved at its following event and the others at their current positions.
      if (m_bLoopSavePending) {
        m_bLoopSavePending = 0;
        SaveLoopStart(llNow);
      }
      llNow = Now();
    }
  }
  // Advanced after the events, so the next tick's Now() is one millisecond further.
  ++m_llElapsedMs;
  // When no track was active at the start of this tick, the song is rewound and the next tick
  // plays it from the start.
  if (!bAnyActive) Rewind();
}

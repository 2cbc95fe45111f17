// Standard MIDI files: the bounded reader pieces the sequencer parses with,
// and a writer that builds files for the tests and the sample-data tools.
// Every multi-byte number of the format is big-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The header chunk: id (not checked), length L, format, track count,
// division; the track chunks follow at byte 8 + L.
struct MidiFileHeader {
  uint32_t dwHeaderLength;
  uint16_t wFormat;
  uint16_t wTrackCount;
  uint16_t wDivision;       // ticks per quarter note
  uint32_t dwFirstTrack;    // offset of the first track chunk
};

// 0 when the image holds a header whose length lies within it, whose track
// count is not 0 and whose division counts ticks per quarter note (not 0, no
// SMPTE frames); -1 otherwise.
int ReadMidiFileHeader(const uint8_t* pImage, size_t nSize, MidiFileHeader* pOut);

// Reads the track chunk at *pdwOffset: its id (not checked), length and data.
// The data must lie within the image. Advances *pdwOffset past the chunk.
// 0 or -1.
int ReadMidiTrackChunk(const uint8_t* pImage, size_t nSize, uint32_t* pdwOffset, const uint8_t** ppData,
                       uint32_t* pdwLength);

// A variable-length number: 7 bits a byte, high bit set while more follow,
// at most 4 bytes, never read at or past pEnd. 0 and the advanced *ppRead,
// or -1 (truncated or longer than 4 bytes) with *ppRead at pEnd.
int ReadVarLen(const uint8_t** ppRead, const uint8_t* pEnd, uint32_t* pdwValue);

// Builds a file chunk by chunk. Events are written exactly as given, so a
// test can omit status bytes (running status) or write damaged data.
class CMidiFileWriter {
 public:
  CMidiFileWriter(uint16_t wFormat, uint16_t wDivision);

  // Starts a new track chunk; the previous one is closed.
  void BeginTrack();
  // A delta time followed by the given bytes.
  void Event(uint32_t dwDelta, std::initializer_list<uint8_t> bytes);
  void NoteOn(uint32_t dwDelta, int nChannel, int nNote, int nVelocity);
  void NoteOff(uint32_t dwDelta, int nChannel, int nNote);
  void Controller(uint32_t dwDelta, int nChannel, int nController, int nValue);
  void ProgramChange(uint32_t dwDelta, int nChannel, int nProgram);
  // Meta event 0x51: microseconds per quarter note in three bytes.
  void Tempo(uint32_t dwDelta, uint32_t dwMicrosPerQuarter);
  // 0xF0, the count and the bytes (the leading 0xF0 is not part of pData).
  void SysEx(uint32_t dwDelta, const uint8_t* pData, uint32_t dwLength);
  void Meta(uint32_t dwDelta, uint8_t bType, const uint8_t* pData, uint32_t dwLength);
  void EndOfTrack(uint32_t dwDelta);
  // Raw bytes into the current track.
  void Raw(const uint8_t* pData, size_t nLength);
  void VarLen(uint32_t dwValue);

  // The whole file; the track count in the header is the number of tracks
  // begun unless SetTrackCount overrides it (for damaged files).
  std::vector<uint8_t> Finish();
  void SetTrackCount(uint16_t wCount) { m_nTrackCountOverride = wCount; }

  static void AppendVarLen(std::vector<uint8_t>* pOut, uint32_t dwValue);

 private:
  void CloseTrack();

  uint16_t m_wFormat;
  uint16_t m_wDivision;
  int m_nTrackCountOverride;
  int m_nTrackCount;
  std::vector<uint8_t> m_Tracks;  // finished track chunks
  std::vector<uint8_t> m_Current;
  bool m_bInTrack;
};

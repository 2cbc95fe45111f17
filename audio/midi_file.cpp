/*
 * Parses and builds standard MIDI file images. Each reader checks lengths against the buffer
 * before touching bytes. The header reader yields the offset of the first track chunk, and the
 * track reader advances that offset one chunk at a time. CMidiFileWriter collects the events of
 * the open track in m_Current. CloseTrack, called by BeginTrack and Finish, appends them as an
 * MTrk chunk with its length to m_Tracks. Finish then puts the MThd header in front, using the
 * track-count override when it is not negative.
 */
#include "audio/midi_file.h"

namespace {

uint32_t ReadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void AppendBe32(std::vector<uint8_t>* pOut, uint32_t v) {
  pOut->push_back(static_cast<uint8_t>(v >> 24));
  pOut->push_back(static_cast<uint8_t>(v >> 16));
  pOut->push_back(static_cast<uint8_t>(v >> 8));
  pOut->push_back(static_cast<uint8_t>(v));
}

void AppendBe16(std::vector<uint8_t>* pOut, uint16_t v) {
  pOut->push_back(static_cast<uint8_t>(v >> 8));
  pOut->push_back(static_cast<uint8_t>(v));
}

}  // namespace

int ReadMidiFileHeader(const uint8_t* pImage, size_t nSize, MidiFileHeader* pOut) {
  // Fourteen bytes hold the chunk tag, its length and the three 16-bit fields.
  if (pImage == nullptr || pOut == nullptr || nSize < 14) return -1;
  const uint32_t dwLength = ReadBe32(pImage + 4);
  // The three fields read below are the first six bytes of the header data.
  if (dwLength < 6 || dwLength > nSize - 8) return -1;
  pOut->dwHeaderLength = dwLength;
  pOut->wFormat = ReadBe16(pImage + 8);
  pOut->wTrackCount = ReadBe16(pImage + 10);
  pOut->wDivision = ReadBe16(pImage + 12);
  // Tracks start after the 8-byte chunk head and the stated length, so any extra header bytes are
  // skipped.
  pOut->dwFirstTrack = 8 + dwLength;
  if (pOut->wTrackCount == 0) return -1;
  // A set top bit marks SMPTE timing, which is refused. Only ticks per quarter note pass.
  if (pOut->wDivision == 0 || (pOut->wDivision & 0x8000) != 0) return -1;
  return 0;
}

int ReadMidiTrackChunk(const uint8_t* pImage, size_t nSize, uint32_t* pdwOffset, const uint8_t** ppData,
                       uint32_t* pdwLength) {
  const size_t nOffset = *pdwOffset;
  // Compared as differences, so neither a large offset nor a large length can wrap the sum.
  if (nOffset > nSize || nSize - nOffset < 8) return -1;
  const uint32_t dwLength = ReadBe32(pImage + nOffset + 4);
  if (dwLength > nSize - nOffset - 8) return -1;
  *ppData = pImage + nOffset + 8;
  *pdwLength = dwLength;
  *pdwOffset = static_cast<uint32_t>(nOffset + 8 + dwLength);
  return 0;
}

int ReadVarLen(const uint8_t** ppRead, const uint8_t* pEnd, uint32_t* pdwValue) {
  const uint8_t* p = *ppRead;
  uint32_t dwValue = 0;
  // At most four bytes, the 28-bit MIDI limit. A fifth continuation byte or the end of the buffer
  // fails, and the read pointer then moves to pEnd so a caller's loop stops.
  for (int i = 0; i < 4; ++i) {
    if (p >= pEnd) break;
    const uint8_t b = *p++;
    dwValue = (dwValue << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      *ppRead = p;
      *pdwValue = dwValue;
      return 0;
    }
  }
  *ppRead = pEnd;
  *pdwValue = 0;
  return -1;
}

CMidiFileWriter::CMidiFileWriter(uint16_t wFormat, uint16_t wDivision)
    : m_wFormat(wFormat), m_wDivision(wDivision), m_nTrackCountOverride(-1), m_nTrackCount(0),
      m_bInTrack(false) {}

void CMidiFileWriter::CloseTrack() {
  if (!m_bInTrack) return;
  m_Tracks.insert(m_Tracks.end(), {'M', 'T', 'r', 'k'});
  AppendBe32(&m_Tracks, static_cast<uint32_t>(m_Current.size()));
  m_Tracks.insert(m_Tracks.end(), m_Current.begin(), m_Current.end());
  m_Current.clear();
  m_bInTrack = false;
}

void CMidiFileWriter::BeginTrack() {
  CloseTrack();
  m_bInTrack = true;
  ++m_nTrackCount;
}

void CMidiFileWriter::AppendVarLen(std::vector<uint8_t>* pOut, uint32_t dwValue) {
  // Anything above 28 bits is dropped, so at most four bytes are written.
  dwValue &= 0x0FFFFFFF;
  uint8_t abBytes[4];
  int n = 0;
  do {
    abBytes[n++] = static_cast<uint8_t>(dwValue & 0x7F);
    dwValue >>= 7;
  } while (dwValue != 0);
  // Groups go out most significant first, each but the last with the continuation bit. Example:
  // 200 becomes 0x81 0x48.
  while (n > 0) {
    --n;
    pOut->push_back(static_cast<uint8_t>(abBytes[n] | (n > 0 ? 0x80 : 0)));
  }
}

void CMidiFileWriter::VarLen(uint32_t dwValue) { AppendVarLen(&m_Current, dwValue); }

void CMidiFileWriter::Event(uint32_t dwDelta, std::initializer_list<uint8_t> bytes) {
  VarLen(dwDelta);
  m_Current.insert(m_Current.end(), bytes.begin(), bytes.end());
}

void CMidiFileWriter::NoteOn(uint32_t dwDelta, int nChannel, int nNote, int nVelocity) {
  // Masking keeps the channel in the status nibble and the data bytes below 0x80, so bad arguments
  // wrap instead of forming another status.
  Event(dwDelta, {static_cast<uint8_t>(0x90 | (nChannel & 15)), static_cast<uint8_t>(nNote & 0x7F),
                  static_cast<uint8_t>(nVelocity & 0x7F)});
}

void CMidiFileWriter::NoteOff(uint32_t dwDelta, int nChannel, int nNote) {
  Event(dwDelta, {static_cast<uint8_t>(0x80 | (nChannel & 15)), static_cast<uint8_t>(nNote & 0x7F), 0});
}

void CMidiFileWriter::Controller(uint32_t dwDelta, int nChannel, int nController, int nValue) {
  Event(dwDelta, {static_cast<uint8_t>(0xB0 | (nChannel & 15)), static_cast<uint8_t>(nController & 0x7F),
                  static_cast<uint8_t>(nValue & 0x7F)});
}

void CMidiFileWriter::ProgramChange(uint32_t dwDelta, int nChannel, int nProgram) {
  Event(dwDelta, {static_cast<uint8_t>(0xC0 | (nChannel & 15)), static_cast<uint8_t>(nProgram & 0x7F)});
}

void CMidiFileWriter::Tempo(uint32_t dwDelta, uint32_t dwMicrosPerQuarter) {
  // The tempo meta event carries 24 bits, most significant first. Higher bits are dropped.
  const uint8_t abData[3] = {static_cast<uint8_t>(dwMicrosPerQuarter >> 16),
                             static_cast<uint8_t>(dwMicrosPerQuarter >> 8), static_cast<uint8_t>(dwMicrosPerQuarter)};
  Meta(dwDelta, 0x51, abData, 3);
}

void CMidiFileWriter::SysEx(uint32_t dwDelta, const uint8_t* pData, uint32_t dwLength) {
  VarLen(dwDelta);
  m_Current.push_back(0xF0);
  VarLen(dwLength);
  // The length covers only pData. No closing 0xF7 is added here, so any end byte must come from
  // pData.
  if (dwLength > 0) m_Current.insert(m_Current.end(), pData, pData + dwLength);
}

void CMidiFileWriter::Meta(uint32_t dwDelta, uint8_t bType, const uint8_t* pData, uint32_t dwLength) {
  VarLen(dwDelta);
  m_Current.push_back(0xFF);
  m_Current.push_back(bType);
  VarLen(dwLength);
  if (dwLength > 0) m_Current.insert(m_Current.end(), pData, pData + dwLength);
}

void CMidiFileWriter::EndOfTrack(uint32_t dwDelta) { Meta(dwDelta, 0x2F, nullptr, 0); }

void CMidiFileWriter::Raw(const uint8_t* pData, size_t nLength) {
  // Written without a delta time, so the caller supplies the complete encoding.
  m_Current.insert(m_Current.end(), pData, pData + nLength);
}

std::vector<uint8_t> CMidiFileWriter::Finish() {
  // Flushes a track still open, so its events become the last chunk.
  CloseTrack();
  std::vector<uint8_t> out;
  out.insert(out.end(), {'M', 'T', 'h', 'd'});
  AppendBe32(&out, 6);
  AppendBe16(&out, m_wFormat);
  AppendBe16(&out, static_cast<uint16_t>(m_nTrackCountOverride >= 0 ? m_nTrackCountOverride : m_nTrackCount));
  AppendBe16(&out, m_wDivision);
  out.insert(out.end(), m_Tracks.begin(), m_Tracks.end());
  return out;
}

// RIFF/WAVE reading and writing. Every size in a wave file can be damaged:
// chunk walks are computed in 64 bits, each header and each read is bounded
// by the image or the file, and odd chunks are stepped with their pad byte.
#include "audio/wave_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"

using platform::SndResult;
using platform::WaveFormat;

namespace {

// Reads four bytes as a little-endian 32-bit value, lowest byte first, so the bytes "RIFF" give
// the kFourCCRiff that MakeFourCC builds; the caller must make sure all four bytes are readable.
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// RIFF chunks occupy their size rounded up to even.
inline uint64_t PaddedChunkBytes(uint32_t size) { return 8 + uint64_t(size) + (size & 1u); }

// The 16 PCM bytes of a "fmt " chunk.
void DecodeFmt16(const uint8_t* p, WaveFormat* fmt) {
  // The reader covers exactly 16 bytes, and the fields are taken in the order the "fmt " chunk
  // stores them.
  ByteReader r(p, kWaveFmtPcmBytes);
  fmt->formatTag = r.U16();
  fmt->channels = r.U16();
  fmt->samplesPerSec = r.U32();
  fmt->avgBytesPerSec = r.U32();
  fmt->blockAlign = r.U16();
  fmt->bitsPerSample = r.U16();
  // Only the PCM part is decoded here; a non-PCM extra size is read separately by ReadOpen.
  fmt->extraSize = 0;
}

}  // namespace

int64_t FindRiffChunk(const uint8_t* image, size_t imageSize, size_t position, uint32_t tag,
                      uint32_t* pSize, uint64_t remaining) {
  if (!image) return -1;
  uint64_t pos = position;
  uint64_t rem = remaining;
  while (rem != 0) {
    // pos > imageSize is tested first so imageSize - pos cannot wrap; fewer than 8 bytes left
    // means no room for a chunk header.
    if (pos > imageSize || imageSize - pos < 8) return -1;
    uint32_t id = Le32(image + pos);
    uint32_t size = Le32(image + pos + 4);
    if (id == tag) {
      // A chunk cut short by the end of the image gives what is there.
      uint64_t avail = imageSize - (pos + 8);
      // The size given back is the declared size, cut to the bytes left after the header, so a
      // caller can always read *pSize bytes at the offset it gets.
      if (pSize) *pSize = uint32_t(size < avail ? size : avail);
      return int64_t(pos + 8);
    }
    // The step is taken in 64 bits, so a declared size near 4 GiB cannot wrap.
    uint64_t step = PaddedChunkBytes(size);
    // A chunk that reaches or passes the end of the span leaves no room for another one. For
    // example, with rem 100 and an odd size of 91, the step is 8 + 91 + 1 = 100, so the search
    // ends with -1.
    if (step >= rem) return -1;
    rem -= step;
    pos += step;
  }
  return -1;
}

WaveImageResult ParseWaveImage(const uint8_t* image, size_t imageSize, WaveImageInfo* pInfo) {
  // A short image or a null image counts as not RIFF, and that test comes before the "WAVE" test,
  // so each failure maps to one result.
  if (!image || imageSize < 4 || Le32(image) != kFourCCRiff) return WaveImageResult::kNotRiff;
  if (imageSize < 12 || Le32(image + 8) != kFourCCWave) return WaveImageResult::kNotWave;
  // The chunks follow "WAVE" and end with the RIFF length (counted from
  // byte 8) or the image, whichever comes first.
  uint64_t riffEnd = 8 + uint64_t(Le32(image + 4));
  if (riffEnd > imageSize) riffEnd = imageSize;
  // For example, a RIFF length of 36 gives riffEnd 44 and a span of 32 bytes from byte 12. A
  // riffEnd of 12 or less gives a span of 0, and the search then fails with kNotWave.
  uint64_t extent = riffEnd > 12 ? riffEnd - 12 : 0;
  uint32_t fmtSize = 0;
  // Both searches start at byte 12 on their own, so "fmt " and "data" may come in either order.
  int64_t fmtAt = FindRiffChunk(image, imageSize, 12, kFourCCFmt, &fmtSize, extent);
  if (fmtAt < 0) return WaveImageResult::kNotWave;
  uint32_t dataSize = 0;
  int64_t dataAt = FindRiffChunk(image, imageSize, 12, kFourCCData, &dataSize, extent);
  if (dataAt < 0) return WaveImageResult::kNotWave;
  // fmtSize is already cut to the image, so a truncated "fmt " chunk lands here, and DecodeFmt16
  // never reads past the image.
  if (fmtSize < kWaveFmtPcmBytes) return WaveImageResult::kBadFormat;
  WaveImageInfo info = {};
  DecodeFmt16(image + fmtAt, &info.format);
  if (!platform::IsPlayablePcmFormat(info.format)) return WaveImageResult::kBadFormat;
  info.dataOffset = uint32_t(dataAt);
  info.dataBytes = dataSize;
  // pInfo may be null, which uses the call only as a check.
  if (pInfo) *pInfo = info;
  return WaveImageResult::kOk;
}

// ---------------------------------------------------------------------------
// CWaveFile

CWaveFile::CWaveFile()
    : m_pFormat(nullptr),
      m_hmmio(nullptr),
      m_ckData{},
      m_ckRiffHeader{},
      m_dwDataSize(0),
      m_dwMode(0),
      m_bFromMemory(0),
      m_pMemData(nullptr),
      m_pMemCursor(nullptr),
      m_dwMemDataSize(0),
      m_dwLoopStart(0),
      m_dwLoopEnd(0),
      m_bOwnsFormat(false),
      m_szPath{},
      m_qwFileSize(0),
      m_dwDataChunkBytes(0) {}

CWaveFile::~CWaveFile() {
  Close();
  // The format is freed only when ReadOpen allocated it; a record borrowed through OpenMemory
  // stays the caller's.
  if (m_bOwnsFormat) delete[] reinterpret_cast<uint8_t*>(m_pFormat);
  m_pFormat = nullptr;
}

const uint8_t* CWaveFile::GetFormatExtra() const {
  if (!m_pFormat || !m_bOwnsFormat || m_pFormat->extraSize == 0) return nullptr;
  // The extra bytes sit right after the WaveFormat record, in the same block that ReadOpen
  // allocated.
  return reinterpret_cast<const uint8_t*>(m_pFormat + 1);
}

SndResult CWaveFile::Open(const char* path, uint32_t mode) {
  m_dwMode = mode;
  m_bFromMemory = 0;
  if (!path) return platform::kSndInvalidArg;
  std::snprintf(m_szPath, sizeof m_szPath, "%s", path);
  // The old owned format is freed before Close, and the flags are reset, so a failed open leaves
  // GetFormat null instead of pointing at the last file's format.
  if (m_bOwnsFormat) delete[] reinterpret_cast<uint8_t*>(m_pFormat);
  m_pFormat = nullptr;
  m_bOwnsFormat = false;
  Close();

  // Only a regular file: a FIFO or a device in the music's place is
  // refused as a missing file, never waited on.
  int64_t size = 0;
  m_hmmio = OpenStreamForReading(path, &size);
  if (!m_hmmio) {
    // The traces are the system's own texts and stay word for word.
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        DebugPrint("The directory specification is incorrect. \r\n");
        break;
      case EACCES:
        DebugPrint("The file is protected and cannot be opened. \r\n");
        break;
      case ETXTBSY:
        DebugPrint("The file is being used by another application and is unavailable. \r\n");
        break;
      case EMFILE:
      case ENFILE:
        DebugPrint("too Meny Open Files \r\n");
        break;
      default:
        DebugPrint("Another failure condition occurred. This is the default error for an open-file failure. \r\n");
        break;
    }
    DebugPrint("error : mmioOpen in CWaveFile::Open()\r\n");
    return platform::kSndFail;
  }
  // A negative size is taken as 0, which then fails ReadOpen's 12-byte check.
  m_qwFileSize = size > 0 ? uint64_t(size) : 0;
  if (platform::SndFailed(ReadOpen())) {
    Close();
    DebugPrint("error : ReadOpen in CWaveFile::Open()\r\n");
    return platform::kSndFail;
  }
  if (platform::SndFailed(ResetFile(0))) {
    DebugPrint("error : ResetFile in CWaveFile::Open()\r\n");
    return platform::kSndFail;
  }
  // This is the readable size after ResetFile(0): cut to the file, and to any loop end already set
  // on this object.
  m_dwDataSize = m_ckData.size;
  return platform::kSndOk;
}

namespace {

// The read is absolute, so the file position before the call does not matter; a short read counts
// as failure.
bool ReadAt(std::FILE* f, uint64_t pos, void* dst, size_t n) {
  if (fseeko(f, off_t(pos), SEEK_SET) != 0) return false;
  return std::fread(dst, 1, n, f) == n;
}

// Finds `tag` among the chunks in [start, end) of the file; end is already
// bounded by the file size.
bool FindFileChunk(std::FILE* f, uint64_t start, uint64_t end, uint32_t tag, RiffChunk* ck) {
  uint64_t pos = start;
  // Only the 8-byte header has to fit before end. pos is 64-bit, so adding a padded size near 4
  // GiB cannot wrap.
  while (pos + 8 <= end) {
    uint8_t h[8];
    if (!ReadAt(f, pos, h, 8)) return false;
    uint32_t id = Le32(h);
    uint32_t size = Le32(h + 4);
    if (id == tag) {
      ck->id = id;
      ck->size = size;
      ck->formType = 0;
      ck->dataOffset = uint32_t(pos + 8);
      ck->flags = 0;
      return true;
    }
    pos += PaddedChunkBytes(size);
  }
  return false;
}

}  // namespace

SndResult CWaveFile::ReadOpen() {
  if (!m_hmmio) return platform::kSndFail;
  uint8_t h[12];
  // Bytes 0 to 11 hold "RIFF", the RIFF length and "WAVE".
  if (m_qwFileSize < 12 || !ReadAt(m_hmmio, 0, h, 12)) return platform::kSndFail;
  if (Le32(h) != kFourCCRiff || Le32(h + 8) != kFourCCWave) return platform::kSndFail;
  m_ckRiffHeader.id = kFourCCRiff;
  m_ckRiffHeader.size = Le32(h + 4);
  m_ckRiffHeader.formType = kFourCCWave;
  // dataOffset 8 points at the form type, and ResetFile starts its chunk walk at dataOffset + 4,
  // which is byte 12.
  m_ckRiffHeader.dataOffset = 8;
  m_ckRiffHeader.flags = 0;
  uint64_t riffEnd = 8 + uint64_t(m_ckRiffHeader.size);
  if (riffEnd > m_qwFileSize) riffEnd = m_qwFileSize;

  RiffChunk fmt = {};
  if (!FindFileChunk(m_hmmio, 12, riffEnd, kFourCCFmt, &fmt)) return platform::kSndFail;
  // The 16 PCM bytes must lie inside the file, even if the declared chunk size runs past it.
  if (fmt.size < kWaveFmtPcmBytes || uint64_t(fmt.dataOffset) + kWaveFmtPcmBytes > m_qwFileSize)
    return platform::kSndFail;
  uint8_t raw[kWaveFmtPcmBytes];
  if (!ReadAt(m_hmmio, fmt.dataOffset, raw, sizeof raw)) return platform::kSndFail;
  WaveFormat pcm = {};
  DecodeFmt16(raw, &pcm);

  uint16_t extra = 0;
  if (pcm.formatTag != platform::kWaveFormatPcm) {
    uint8_t e[2];
    // For a non-PCM format, the extra size sits at byte 16 of the chunk. Requiring fmt.size to be
    // at least 18 keeps fmt.size - 18 from wrapping. For example, fmt.size 20 allows at most 2
    // extra bytes.
    if (fmt.size < kWaveFmtPcmBytes + 2 || !ReadAt(m_hmmio, uint64_t(fmt.dataOffset) + 16, e, 2))
      return platform::kSndFail;
    extra = uint16_t(e[0] | e[1] << 8);
    if (uint64_t(extra) > uint64_t(fmt.size) - 18) return platform::kSndFail;
    // They are read from the file: no room is made for more than it holds.
    if (uint64_t(fmt.dataOffset) + 18 + extra > m_qwFileSize) return platform::kSndFail;
  }
  // One block holds the record followed by the extra bytes, and the destructor frees it as a byte
  // array.
  uint8_t* block = new (std::nothrow) uint8_t[sizeof(WaveFormat) + extra];
  if (!block) return platform::kSndFail;
  WaveFormat* rec = new (block) WaveFormat(pcm);
  rec->extraSize = extra;
  // The extra bytes follow the 2-byte extra size, at offset 18 of the chunk.
  if (extra > 0 && !ReadAt(m_hmmio, uint64_t(fmt.dataOffset) + 18, block + sizeof(WaveFormat), extra)) {
    delete[] block;
    return platform::kSndFail;
  }
  m_pFormat = rec;
  m_bOwnsFormat = true;
  return platform::kSndOk;
}

// An open file is closed and an owned format is freed. The loop window is left as it was, and null
// data gives a size of 0.
SndResult CWaveFile::OpenMemory(const uint8_t* data, uint32_t size, WaveFormat* format) {
  Close();
  if (m_bOwnsFormat) delete[] reinterpret_cast<uint8_t*>(m_pFormat);
  m_bOwnsFormat = false;
  m_szPath[0] = '\0';
  m_pFormat = format;
  m_pMemData = data;
  m_pMemCursor = data;
  m_dwMemDataSize = data ? size : 0;
  // The whole size is kept apart so that ResetFile can restore m_dwMemDataSize after a loop end
  // has shortened it.
  m_dwDataChunkBytes = m_dwMemDataSize;
  m_dwDataSize = m_dwMemDataSize;
  m_bFromMemory = 1;
  return platform::kSndOk;
}

SndResult CWaveFile::ResetFile(int32_t bLoop) {
  if (m_bFromMemory) {
    // The loop window is clamped to the data: a loop end past it reads to
    // the data's end, a loop start past the end leaves nothing to read.
    m_pMemCursor = m_pMemData;
    m_dwMemDataSize = m_dwDataChunkBytes;
    // For example, with 1000 bytes of data, a loop end of 800 and a loop start of 200, a reset
    // with bLoop gives 600 readable bytes starting at offset 200; a loop end of 0 or 1000 or more
    // reads to 1000.
    if (m_dwLoopEnd > 0 && uint32_t(m_dwLoopEnd) < m_dwDataChunkBytes)
      m_dwMemDataSize = uint32_t(m_dwLoopEnd);
    // With bLoop 0, reading starts at the beginning of the data; the loop start applies only with
    // bLoop set.
    if (bLoop && m_dwLoopStart > 0 && m_pMemCursor) {
      uint32_t skip = uint32_t(m_dwLoopStart);
      if (skip > m_dwMemDataSize) skip = m_dwMemDataSize;
      m_pMemCursor += skip;
    }
    return platform::kSndOk;
  }
  if (!m_hmmio) {
    DebugPrint("error : m_hmmio\t== NULL in CWaveFile::ResetFile\r\n");
    return platform::kSndNotInitialized;
  }
  // A file not opened for reading has no read position to restore.
  if (m_dwMode != kWaveOpenRead) return platform::kSndOk;
  if (fseeko(m_hmmio, off_t(m_ckRiffHeader.dataOffset + 4), SEEK_SET) != 0) {
    DebugPrint("error : mmioSeek in CWaveFile::ResetFile\r\n");
    return platform::kSndFail;
  }
  uint64_t riffEnd = 8 + uint64_t(m_ckRiffHeader.size);
  if (riffEnd > m_qwFileSize) riffEnd = m_qwFileSize;
  // The "data" chunk is found again on every reset, because Read counts m_ckData.size down as it
  // reads.
  if (!FindFileChunk(m_hmmio, uint64_t(m_ckRiffHeader.dataOffset) + 4, riffEnd, kFourCCData, &m_ckData)) {
    DebugPrint("error : mmioDescend in CWaveFile::ResetFile\r\n");
    return platform::kSndFail;
  }
  // A data size past the end of the file reads what the file holds.
  uint64_t avail = m_qwFileSize - m_ckData.dataOffset;
  // FindFileChunk only finds a header ending at or before the file size, so this subtraction
  // cannot wrap.
  if (m_ckData.size > avail) m_ckData.size = uint32_t(avail);
  m_dwDataChunkBytes = m_ckData.size;
  if (m_dwLoopEnd > 0 && uint32_t(m_dwLoopEnd) < m_ckData.size) m_ckData.size = uint32_t(m_dwLoopEnd);
  uint32_t skip = 0;
  if (bLoop && m_dwLoopStart > 0) {
    skip = uint32_t(m_dwLoopStart);
    if (skip > m_ckData.size) skip = m_ckData.size;
    // For example, with 1000 bytes on disk, a loop end of 800 and a loop start of 200, the size
    // becomes 800 and then 600, and the seek lands at dataOffset + 200.
    m_ckData.size -= skip;
  }
  if (fseeko(m_hmmio, off_t(uint64_t(m_ckData.dataOffset) + skip), SEEK_SET) != 0) {
    DebugPrint("error : mmioAdvance in CWaveFile::ResetFile\r\n");
    return platform::kSndFail;
  }
  return platform::kSndOk;
}

SndResult CWaveFile::Read(uint8_t* pDest, uint32_t count, uint32_t* pRead) {
  if (m_bFromMemory) {
    if (!m_pMemCursor) return platform::kSndNotInitialized;
    if (!pDest || !pRead) return platform::kSndInvalidArg;
    const uint8_t* end = m_pMemData + m_dwMemDataSize;
    uint32_t left = m_pMemCursor < end ? uint32_t(end - m_pMemCursor) : 0;
    // A read at the end returns success with *pRead 0, so callers see the end when *pRead is less
    // than count.
    if (count > left) count = left;
    if (count) std::memcpy(pDest, m_pMemCursor, count);
    m_pMemCursor += count;
    *pRead = count;
    return platform::kSndOk;
  }
  if (!m_hmmio) return platform::kSndNotInitialized;
  if (!pDest || !pRead) return platform::kSndInvalidArg;
  *pRead = 0;
  if (count > m_ckData.size) count = m_ckData.size;
  // The remaining count drops before the read, so a failed fread still uses up those bytes and
  // leaves *pRead at 0.
  m_ckData.size -= count;
  if (count && std::fread(pDest, 1, count, m_hmmio) != count) return platform::kSndFail;
  *pRead = count;
  return platform::kSndOk;
}

SndResult CWaveFile::Close() {
  // Only the file handle is released; the format and the memory pointers stay, and repeated calls
  // do nothing.
  if (m_hmmio) {
    std::fclose(m_hmmio);
    m_hmmio = nullptr;
  }
  return platform::kSndOk;
}

// ---------------------------------------------------------------------------
// Writer

CWaveWriter::CWaveWriter() {
  m_abBody.reserve(64);
  ByteWriter w;
  w.U32(kFourCCWave);
  // The body begins with the "WAVE" form type; Finish puts "RIFF" and the length in front of it.
  m_abBody = w.Buffer();
}

void CWaveWriter::AddChunkDeclared(uint32_t tag, const void* bytes, uint32_t size,
                                   uint32_t declaredSize) {
  ByteWriter w;
  w.U32(tag);
  w.U32(declaredSize);
  w.Bytes(bytes, size);
  // The pad byte is not counted in the declared size, as RIFF requires.
  if (size & 1) w.U8(0);
  m_abBody.insert(m_abBody.end(), w.Buffer().begin(), w.Buffer().end());
}

void CWaveWriter::AddChunk(uint32_t tag, const void* bytes, uint32_t size) {
  AddChunkDeclared(tag, bytes, size, size);
}

void CWaveWriter::AddFormat(const WaveFormat& fmt, const uint8_t* extra) {
  ByteWriter w;
  w.U16(fmt.formatTag);
  w.U16(fmt.channels);
  w.U32(fmt.samplesPerSec);
  w.U32(fmt.avgBytesPerSec);
  w.U16(fmt.blockAlign);
  w.U16(fmt.bitsPerSample);
  // A PCM chunk is 16 bytes. Other formats add the extra size and the extra bytes, written as
  // zeros when extra is null: extraSize 2 gives a 20-byte chunk.
  if (fmt.formatTag != platform::kWaveFormatPcm) {
    w.U16(fmt.extraSize);
    if (fmt.extraSize) {
      if (extra)
        w.Bytes(extra, fmt.extraSize);
      else
        w.Zeros(fmt.extraSize);
    }
  }
  AddChunk(kFourCCFmt, w.Data(), uint32_t(w.Size()));
}

void CWaveWriter::AddData(const void* samples, uint32_t bytes) { AddChunk(kFourCCData, samples, bytes); }

std::vector<uint8_t> CWaveWriter::Finish() const {
  ByteWriter w;
  w.U32(kFourCCRiff);
  // The length covers "WAVE" and every chunk with its pad byte. For example, a 16-byte "fmt " and
  // 4 data bytes give a length of 4 + 24 + 12 = 40 and an image of 48 bytes.
  w.U32(uint32_t(m_abBody.size()));
  w.Bytes(m_abBody.data(), m_abBody.size());
  return w.Buffer();
}

std::vector<uint8_t> MakeWaveImage(const WaveFormat& fmt, const void* samples, uint32_t bytes) {
  CWaveWriter writer;
  writer.AddFormat(fmt);
  writer.AddData(samples, bytes);
  return writer.Finish();
}

int32_t WriteWaveFile(const char* path, const std::vector<uint8_t>& image) {
  // WriteWholeFile takes an int32_t size, so larger images are refused with -1; any nonzero result
  // from it also becomes -1.
  if (image.size() > INT32_MAX) return -1;
  return WriteWholeFile(path, image.data(), static_cast<int32_t>(image.size())) == 0 ? 0 : -1;
}

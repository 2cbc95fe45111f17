// RIFF/WAVE files: the bounded chunk walk over a whole image in memory (sound
// effects, preloaded music), CWaveFile, the sample reader with a loop window
// that feeds the music stream from disk or from memory, and the writer that
// tests and the sample-data tool build wave files with.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/sound/audio.h"

// Four-character codes as they stand in the file ("RIFF" = 'R' | 'I' << 8 ...).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFourCCWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFourCCFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kFourCCData = MakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kFourCCList = MakeFourCC('L', 'I', 'S', 'T');

// Size of the PCM part of a "fmt " chunk.
constexpr uint32_t kWaveFmtPcmBytes = 16;

// Finds the chunk `tag` among the chunks that start at `position` of the
// image and span at most `remaining` bytes. Chunks are stepped by their size
// rounded up to even (RIFF pads odd chunks); every header and every chunk
// must lie inside the image. Returns the offset of the chunk's data and its
// size in *pSize, cut to what the image holds, or -1.
int64_t FindRiffChunk(const uint8_t* image, size_t imageSize, size_t position, uint32_t tag,
                      uint32_t* pSize, uint64_t remaining);

enum class WaveImageResult {
  kOk,
  kNotRiff,     // does not begin with "RIFF"
  kNotWave,     // not "WAVE", or lacks a "fmt " or "data" chunk in bounds
  kBadFormat,   // a "fmt " shorter than 16 bytes or a format the mixer cannot play
};

// What a whole wave image holds, as the sound player loads it.
struct WaveImageInfo {
  platform::WaveFormat format;   // extraSize 0 for PCM
  uint32_t dataOffset;           // offset of the "data" chunk's samples in the image
  uint32_t dataBytes;
};

// Checks a whole wave image: "RIFF" at 0, "WAVE" at 8, "fmt " and "data" found
// from byte 12 within the RIFF length - 12 (bounded by the image), and a
// playable PCM format. The log lines for each failure are the caller's.
WaveImageResult ParseWaveImage(const uint8_t* image, size_t imageSize, WaveImageInfo* pInfo);

// A chunk as the file walk sees it.
struct RiffChunk {
  uint32_t id;
  uint32_t size;        // data bytes (in the "data" chunk: bytes still readable)
  uint32_t formType;    // "RIFF" chunks only
  uint32_t dataOffset;  // file offset of the chunk's data
  uint32_t flags;
};

constexpr uint32_t kWaveOpenRead = 1;

class CWaveFile {
 public:
  CWaveFile();
  ~CWaveFile();
  CWaveFile(const CWaveFile&) = delete;
  CWaveFile& operator=(const CWaveFile&) = delete;

  platform::SndResult Open(const char* path, uint32_t mode);
  platform::SndResult ReadOpen();
  // Memory mode over `size` bytes of samples; the format record is borrowed.
  platform::SndResult OpenMemory(const uint8_t* data, uint32_t size, platform::WaveFormat* format);
  uint32_t GetDataSize() const { return m_dwDataSize; }
  platform::SndResult ResetFile(int32_t bLoop);
  platform::SndResult Read(uint8_t* pDest, uint32_t count, uint32_t* pRead);
  platform::SndResult Close();

  platform::WaveFormat* GetFormat() const { return m_pFormat; }
  // The path Open was given ("" from memory), for the lines that name it.
  const char* GetPath() const { return m_szPath; }
  // The extra bytes of a format other than PCM (m_pFormat->extraSize of them).
  const uint8_t* GetFormatExtra() const;

  platform::WaveFormat* m_pFormat;
  std::FILE* m_hmmio;
  RiffChunk m_ckData;
  RiffChunk m_ckRiffHeader;
  uint32_t m_dwDataSize;
  uint32_t m_dwMode;
  int32_t m_bFromMemory;
  const uint8_t* m_pMemData;
  const uint8_t* m_pMemCursor;
  uint32_t m_dwMemDataSize;
  // Byte offsets from the start of the data; 0 = none / the end of the data.
  // Set by the music player before the stream plays; clamped to the data
  // where they are applied.
  int32_t m_dwLoopStart;
  int32_t m_dwLoopEnd;

 private:
  bool m_bOwnsFormat;
  char m_szPath[512];
  uint64_t m_qwFileSize;
  // Bytes of the whole "data" chunk, and the readable end inside it once
  // the loop end is applied (both as found on disk, bounded by the file).
  uint32_t m_dwDataChunkBytes;
};

// Builds a RIFF/WAVE image chunk by chunk. Odd chunks get their pad byte.
class CWaveWriter {
 public:
  CWaveWriter();
  // A "fmt " chunk of the 16 PCM bytes (plus, for other formats, the extra
  // size and extra bytes).
  void AddFormat(const platform::WaveFormat& fmt, const uint8_t* extra = nullptr);
  void AddData(const void* samples, uint32_t bytes);
  // Any chunk; `declaredSize` overrides the size written (for damaged files).
  void AddChunk(uint32_t tag, const void* bytes, uint32_t size);
  void AddChunkDeclared(uint32_t tag, const void* bytes, uint32_t size, uint32_t declaredSize);
  // The finished image; the RIFF length covers every chunk.
  std::vector<uint8_t> Finish() const;

 private:
  std::vector<uint8_t> m_abBody;  // "WAVE" and the chunks
};

// The usual file: "fmt " and "data" of PCM samples.
std::vector<uint8_t> MakeWaveImage(const platform::WaveFormat& fmt, const void* samples,
                                   uint32_t bytes);
// Writes an image to disk as WriteWholeFile does (the old file or the new
// one whole); 0 or -1.
int32_t WriteWaveFile(const char* path, const std::vector<uint8_t>& image);

// Wave images of any shape: the chunk walk of the effect loader and
// CWaveFile from memory and from disk, with a loop window taken from the
// input, must stay inside their bounds and always come to an end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wave_file.h"

namespace {

void RemoveTemp();

const std::string& TempPath() {
  static const std::string path = "/tmp/fuzz_wave_" + std::to_string(getpid()) + ".wav";
  static const bool registered = std::atexit(RemoveTemp) == 0;
  (void)registered;
  return path;
}

void RemoveTemp() { std::remove(TempPath().c_str()); }

// Reads until the reader reports the end; the data is never longer than the
// input, so a bounded number of reads must get there.
void Drain(CWaveFile& w, int32_t loop, size_t limit) {
  if (platform::SndFailed(w.ResetFile(loop))) return;
  uint8_t buf[97];
  size_t total = 0;
  for (int i = 0; i < 1 << 20; ++i) {
    uint32_t got = 0;
    if (platform::SndFailed(w.Read(buf, sizeof buf, &got)) || got == 0) return;
    total += got;
    if (total > limit) __builtin_trap();
  }
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t loopStart = 0, loopEnd = 0;
  if (size >= 8) {
    std::memcpy(&loopStart, data + size - 8, 4);
    std::memcpy(&loopEnd, data + size - 4, 4);
  }
  // An exact copy, so reads past the input are caught.
  std::vector<uint8_t> image(data, data + size);

  uint32_t chunk = 0;
  FindRiffChunk(image.data(), image.size(), size > 0 ? data[0] : 0, kFourCCData, &chunk,
                size > 1 ? uint64_t(data[1]) << 24 : 0);

  WaveImageInfo info = {};
  if (ParseWaveImage(image.data(), image.size(), &info) == WaveImageResult::kOk) {
    if (uint64_t(info.dataOffset) + info.dataBytes > image.size()) __builtin_trap();
    CWaveFile mem;
    mem.OpenMemory(image.data() + info.dataOffset, info.dataBytes, &info.format);
    mem.m_dwLoopStart = loopStart;
    mem.m_dwLoopEnd = loopEnd;
    Drain(mem, 0, info.dataBytes);
    Drain(mem, 1, info.dataBytes);
  }

  std::FILE* f = std::fopen(TempPath().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  CWaveFile file;
  if (platform::SndSucceeded(file.Open(TempPath().c_str(), kWaveOpenRead))) {
    if (file.GetDataSize() > size) __builtin_trap();
    file.m_dwLoopStart = loopStart;
    file.m_dwLoopEnd = loopEnd;
    Drain(file, 0, size);
    Drain(file, 1, size);
  }
  return 0;
}

// The LZSS codec against zlib (deflate level 6, inflate) on inputs shaped
// like the game's data, and the archive's open-and-load-everything path.
// Until the sample archive exists the inputs are generated: text like the
// dialogue and comment files, 32-bit sprite images, a script-like binary
// table, a replay-like input stream and random bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file.h"
#include "core/lzss.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rng {
  uint32_t x;
  uint32_t Next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

Bytes TextLike(size_t n) {
  static const char* kWords[] = {"the", "boss", "spell", "card", "stage", "bullet", "player", "graze", "border",
                                 "point", "item", "power", "bomb", "life", "extend", "music", "room", "title",
                                 "score", "replay", "Quendle", "gauge", "wind", "moon", "night", "shrine"};
  Rng r{12345};
  std::string s;
  while (s.size() < n) {
    s += kWords[r.Below(sizeof kWords / sizeof kWords[0])];
    uint32_t p = r.Below(16);
    s += p == 0 ? ".\r\n" : p == 1 ? ", " : " ";
  }
  return Bytes(s.begin(), s.begin() + n);
}

Bytes ImageLike(size_t n) {
  // 256-pixel rows of ARGB sprites: gradients, flat colour and transparent
  // gaps, with a little noise.
  Bytes b(n);
  Rng r{777};
  for (size_t i = 0; i + 4 <= n; i += 4) {
    size_t px = i / 4, x = px % 256, y = px / 256;
    bool clear = ((x / 32) + (y / 32)) % 3 == 0;
    uint8_t noise = static_cast<uint8_t>(r.Below(4));
    b[i + 0] = clear ? 0 : static_cast<uint8_t>(x + noise);
    b[i + 1] = clear ? 0 : static_cast<uint8_t>(y * 2);
    b[i + 2] = clear ? 0 : static_cast<uint8_t>((x + y) / 2);
    b[i + 3] = clear ? 0 : 0xff;
  }
  return b;
}

Bytes ScriptLike(size_t n) {
  // Instruction records: time, opcode, size, mask, then small ints and floats.
  Bytes b;
  Rng r{99};
  int32_t time = 0;
  while (b.size() < n) {
    time += static_cast<int32_t>(r.Below(3) == 0 ? r.Below(60) : 0);
    uint16_t op = static_cast<uint16_t>(r.Below(40));
    auto put32 = [&](uint32_t v) {
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    put32(static_cast<uint32_t>(time));
    b.push_back(static_cast<uint8_t>(op));
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(12 + 4 * (op % 4)));
    b.push_back(0);
    for (uint16_t k = 0; k < op % 4; ++k) {
      if (r.Below(2)) {
        put32(r.Below(8) + 10000);
      } else {
        float f = static_cast<float>(r.Below(64)) * 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(bits);
      }
    }
  }
  b.resize(n);
  return b;
}

Bytes ReplayLike(size_t n) {
  // Per frame: the 16-bit input word held for tens of frames, then changed
  // among common combinations, and 16-bit event flags that are mostly zero.
  static const uint16_t kInputs[] = {0x0000, 0x0001, 0x0005, 0x0011, 0x0021, 0x0041, 0x0081,
                                     0x0051, 0x0091, 0x0003, 0x0010, 0x0020, 0x0004};
  Bytes b(n);
  Rng r{4242};
  uint16_t input = 0;
  int hold = 0;
  for (size_t i = 0; i + 4 <= n; i += 4) {
    if (hold-- <= 0) {
      input = kInputs[r.Below(sizeof kInputs / sizeof kInputs[0])];
      hold = static_cast<int>(r.Below(40));
    }
    uint16_t events = r.Below(50) == 0 ? static_cast<uint16_t>(1u << r.Below(7)) : 0;
    b[i + 0] = static_cast<uint8_t>(input);
    b[i + 1] = static_cast<uint8_t>(input >> 8);
    b[i + 2] = static_cast<uint8_t>(events);
    b[i + 3] = static_cast<uint8_t>(events >> 8);
  }
  return b;
}

Bytes RandomBytes(size_t n) {
  Bytes b(n);
  Rng r{2026};
  for (auto& c : b) c = static_cast<uint8_t>(r.Next() >> 24);
  return b;
}

struct Input {
  const char* name;
  Bytes data;
};

// With QZ09_BENCH_ARCHIVE naming a data archive, all its entries joined
// form one more input ("archive"), the real data's mix.
Bytes ArchiveEntries() {
  Bytes all;
  const char* path = std::getenv("QZ09_BENCH_ARCHIVE");
  char absolute[4096];
  if (!path || !realpath(path, absolute) || !g_ArcFile.Open(absolute)) return all;
  for (int32_t i = 0; i < g_ArcFile.m_nEntries; ++i) {
    uint8_t* p = g_ArcFile.ReadEntry(g_ArcFile.m_pEntries[i].name, nullptr);
    if (p) all.insert(all.end(), p, p + g_ArcFile.m_pEntries[i].size);
    std::free(p);
  }
  g_ArcFile.Close();
  return all;
}

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> v = {
        {"text", TextLike(256 << 10)},     {"image", ImageLike(1 << 20)},
        {"script", ScriptLike(256 << 10)}, {"replay", ReplayLike(1 << 20)},
        {"random", RandomBytes(1 << 20)},
    };
    Bytes archive = ArchiveEntries();
    if (!archive.empty()) v.push_back({"archive", std::move(archive)});
    return v;
  }();
  return inputs;
}

Bytes LzssPack(const Bytes& in) {
  int32_t n = 0;
  uint8_t* p = LzssEncode(in.data(), static_cast<int32_t>(in.size()), &n);
  Bytes out(p, p + n);
  std::free(p);
  return out;
}

Bytes ZlibPack(const Bytes& in) {
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress2(out.data(), &n, in.data(), in.size(), 6);
  out.resize(n);
  return out;
}

void BM_LzssEncode(benchmark::State& state) {
  const Input& in = Inputs()[state.range(0)];
  state.SetLabel(in.name);
  int32_t n = 0;
  for (auto _ : state) {
    uint8_t* p = LzssEncode(in.data.data(), static_cast<int32_t>(in.data.size()), &n);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(in.data.size());
}

void BM_ZlibCompress6(benchmark::State& state) {
  const Input& in = Inputs()[state.range(0)];
  state.SetLabel(in.name);
  Bytes out(compressBound(in.data.size()));
  uLongf n = 0;
  for (auto _ : state) {
    n = out.size();
    compress2(out.data(), &n, in.data.data(), in.data.size(), 6);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(in.data.size());
}

void BM_LzssDecode(benchmark::State& state) {
  const Input& in = Inputs()[state.range(0)];
  state.SetLabel(in.name);
  Bytes packed = LzssPack(in.data);
  Bytes out(in.data.size());
  for (auto _ : state) {
    LzssDecode(packed.data(), static_cast<int32_t>(packed.size()), out.data(), static_cast<int32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in.data) state.SkipWithError("round trip failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
}

void BM_ZlibUncompress(benchmark::State& state) {
  const Input& in = Inputs()[state.range(0)];
  state.SetLabel(in.name);
  Bytes packed = ZlibPack(in.data);
  Bytes out(in.data.size());
  for (auto _ : state) {
    uLongf n = out.size();
    uncompress(out.data(), &n, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
}

// Open the archive and load every entry, as a start-up and the stage loads
// do between them. The archive is written for each run of the benchmark
// (outside the timed loop) and removed after it.
void BM_ArchiveOpenAndLoadAll(benchmark::State& state) {
  int64_t total = 0;
  CArcWriter w;
  for (const Input& in : Inputs()) {
    w.AddEntry((std::string(in.name) + ".bin").c_str(), in.data.data(), static_cast<int32_t>(in.data.size()));
    total += static_cast<int64_t>(in.data.size());
  }
  const std::string path = "/tmp/qz09-bench-" + std::to_string(getpid()) + ".dat";
  if (w.WriteFile(path.c_str()) != 0) {
    state.SkipWithError("cannot write the archive");
    return;
  }
  for (auto _ : state) {
    if (!g_ArcFile.Open(path.c_str())) {
      state.SkipWithError("open failed");
      break;
    }
    for (int32_t i = 0; i < g_ArcFile.m_nEntries; ++i) {
      uint8_t* p = LoadFile(g_ArcFile.m_pEntries[i].name, 0);
      benchmark::DoNotOptimize(p);
      std::free(p);
    }
    g_ArcFile.Close();
  }
  g_ArcFile.Close();
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * total);
  // Time per MB is the inverse of bytes_per_second.
}

void Args(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(Inputs().size()); ++i) b->Arg(i);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_LzssEncode)->Apply(Args);
BENCHMARK(BM_ZlibCompress6)->Apply(Args);
BENCHMARK(BM_LzssDecode)->Apply(Args);
BENCHMARK(BM_ZlibUncompress)->Apply(Args);
BENCHMARK(BM_ArchiveOpenAndLoadAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Image files and the image-loading helpers on the headless device:
// decoding and encoding, damaged files, power-of-two stretching, colour
// keys, filters and exact pixel formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/image_codec.h"

using namespace platform;

namespace {

// Builds a w by h ARGB test image. Red is x*3, green is y*5, and blue is (x+y) masked to a byte.
// Alpha ramps from 0 at the left column to 255 at the right when asked for. For w=37 it gives 0 at
// x=0 and 36*255/36 = 255 at x=36. When w is 1, the divisor becomes 1, which avoids dividing by
// zero.
std::vector<uint32_t> Gradient(uint32_t w, uint32_t h, bool alpha) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t a = alpha ? (x * 255 / (w > 1 ? w - 1 : 1)) : 255;
      px[y * w + x] = MakeArgb(a, x * 3, y * 5, (x + y) & 0xff);
    }
  }
  return px;
}

// A one-bit grey PNG of all-black rows, its pixel data in stored deflate
// blocks: a few bytes a row, whatever size the header declares.
std::vector<uint8_t> OneBitPng(uint32_t w, uint32_t h) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends x big-endian, as PNG stores lengths, sizes and CRCs.
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  // Writes one PNG chunk: its length, its type and data, then the CRC-32 of the type and data
  // only. The CRC is computed bit by bit with the reflected polynomial, and its final complement
  // is applied at the append.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(f, static_cast<uint32_t>(data.size()));
    const size_t start = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data.begin(), data.end());
    uint32_t crc = 0xffffffffu;
    for (size_t i = start; i < f.size(); ++i) {
      crc ^= f[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    be32(f, ~crc);
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter, not interlaced
  chunk("IHDR", ihdr);
  // For example, 2049 x 1 gives 1 + 257 = 258 bytes, and 2048 x 2048 gives 2048 * 257 = 526336
  // bytes.
  const size_t raw = static_cast<size_t>(h) * (1 + (w + 7) / 8);  // a filter byte and the bits of each row
  // The zlib stream header, then stored (uncompressed) deflate blocks holding the zero bytes.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t done = 0;
  do {
    // A stored block holds at most 65535 bytes, so 526336 bytes need nine blocks. The do-while
    // still emits one block when raw is zero.
    const size_t n = std::min<size_t>(raw - done, 65535);
    done += n;
    // Sets the final-block bit only on the block that reaches raw.
    z.push_back(done == raw ? 1 : 0);
    // LEN and its ones' complement NLEN, each little-endian, as stored blocks require.
    z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    z.insert(z.end(), n, 0);
  } while (done < raw);
  // The Adler-32 of all-zero bytes: 1 and the count of bytes.
  const uint32_t b = static_cast<uint32_t>(raw % 65521);
  // The zlib trailer is big-endian, with b in the high half and a = 1 in the low half.
  be32(z, (b << 16) | 1u);
  chunk("IDAT", z);
  chunk("IEND", {});
  return f;
}

// Odd sizes and both alpha modes check that PNG is lossless. The probe must report size and format
// without decoding, and the decode must return the exact pixels and alpha flag.
TEST(ImageCodec, PngRoundTripKeepsEveryPixel) {
  for (bool alpha : {false, true}) {
    std::vector<uint32_t> px = Gradient(37, 21, alpha);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodePng(px.data(), 37, 21, alpha, &file));
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(file.data(), file.size(), &info));
    EXPECT_EQ(info.width, 37u);
    EXPECT_EQ(info.height, 21u);
    EXPECT_EQ(info.imageFileFormat, ImageFileFormat::Png);
    EXPECT_EQ(info.format, alpha ? TextureFormat::A8R8G8B8 : TextureFormat::X8R8G8B8);
    DecodedImage img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img));
    EXPECT_EQ(img.hasAlpha, alpha);
    EXPECT_EQ(img.argb, px);
  }
}

// A flat colour at quality 95 may drift through lossy coding, so each channel is allowed 3 steps
// of error. Alpha must come back fully opaque.
TEST(ImageCodec, JpegRoundTripIsClose) {
  std::vector<uint32_t> px(64 * 32, 0xff4080c0u);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeJpeg(px.data(), 64, 32, 95, &file));
  DecodedImage img;
  ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img));
  ASSERT_EQ(img.width, 64u);
  ASSERT_EQ(img.height, 32u);
  EXPECT_EQ(img.fileFormat, ImageFileFormat::Jpg);
  EXPECT_FALSE(img.hasAlpha);
  for (uint32_t c : img.argb) {
    EXPECT_EQ(c >> 24, 0xffu);
    EXPECT_NEAR(static_cast<int>(ColorR(c)), 0x40, 3);
    EXPECT_NEAR(static_cast<int>(ColorG(c)), 0x80, 3);
    EXPECT_NEAR(static_cast<int>(ColorB(c)), 0xc0, 3);
  }
}

TEST(ImageCodec, DamagedFilesFailCleanly) {
  std::vector<uint32_t> px = Gradient(16, 16, true);
  std::vector<uint8_t> png, jpg;
  ASSERT_TRUE(EncodePng(px.data(), 16, 16, true, &png));
  ASSERT_TRUE(EncodeJpeg(px.data(), 16, 16, 80, &jpg));
  DecodedImage img;
  // The cuts are: empty input; a partial signature; just past the 8-byte signature; a third of the
  // file; and a cut that drops the 12-byte IEND chunk plus one byte of the last IDAT chunk's CRC.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{9}, png.size() / 3, png.size() - 13}) {
    std::vector<uint8_t> part(png.begin(), png.begin() + cut);
    EXPECT_FALSE(DecodeImage(part.data(), part.size(), &img)) << "png cut " << cut;
  }
  // A JPEG cut in its header fails; one cut in its data decodes what is
  // there (the rest stays black) with the full size.
  for (size_t cut : {size_t{2}, size_t{40}}) {
    std::vector<uint8_t> part(jpg.begin(), jpg.begin() + cut);
    EXPECT_FALSE(DecodeImage(part.data(), part.size(), &img)) << "jpeg cut " << cut;
  }
  // Losing the last 20 bytes may decode or fail. Only a successful decode is checked, and it must
  // still hold all 16 * 16 = 256 pixels.
  std::vector<uint8_t> tail(jpg.begin(), jpg.end() - 20);
  if (DecodeImage(tail.data(), tail.size(), &img)) {
    EXPECT_EQ(img.argb.size(), 256u);
  }
  std::vector<uint8_t> flipped = png;
  // Byte 20 is the high byte of the IHDR height (signature 8, length 4, type 4, width 4), so this
  // also changes the declared size.
  flipped[20] ^= 0xff;  // the header's CRC no longer matches
  EXPECT_FALSE(DecodeImage(flipped.data(), flipped.size(), &img));
  // A BMP signature with five bytes in all, too short for any BMP header.
  const uint8_t junk[] = {'B', 'M', 1, 2, 3};
  EXPECT_FALSE(DecodeImage(junk, sizeof junk, &img));
  // A null buffer with zero size must fail rather than be read.
  EXPECT_FALSE(DecodeImage(nullptr, 0, &img));
  // A PNG header claiming a huge image is refused before decoding.
  std::vector<uint8_t> huge = png;
  huge[16] = 0x00;
  huge[17] = 0x01;  // width 65536+
  EXPECT_FALSE(DecodeImage(huge.data(), huge.size(), &img));
}

// A picture costs at most what the largest texture does: a side above 2048
// is refused from the header (the probe, which decodes nothing, refuses it
// too), whatever pixels follow.
TEST(ImageCodec, PicturesLargerThanTheLargestTextureAreRefusedFromTheirHeader) {
  EXPECT_EQ(kMaxImageSide, 2048u);
  std::vector<uint32_t> px = Gradient(16, 16, false);
  std::vector<uint8_t> jpg;
  ASSERT_TRUE(EncodeJpeg(px.data(), 16, 16, 80, &jpg));
  // Rewrites the width in the baseline start-of-frame segment. The search starts at 2 to skip the
  // start-of-image marker. The width sits 7 and 8 bytes past the marker: 2 marker, 2 length, 1
  // precision, 2 height.
  auto jpegOfWidth = [&](uint16_t width) {
    std::vector<uint8_t> f = jpg;
    size_t sof = 2;
    while (sof + 9 < f.size() && !(f[sof] == 0xff && f[sof + 1] == 0xc0)) ++sof;
    f[sof + 7] = static_cast<uint8_t>(width >> 8);
    f[sof + 8] = static_cast<uint8_t>(width);
    return f;
  };
  // A 24-bit BMP one row high. Rows are padded to four bytes, so 2049 pixels give 6147 bytes,
  // padded to 6148. The pixel bytes keep the 0x40 fill.
  auto bmpOfWidth = [](uint32_t width) {
    const size_t stride = (width * 3 + 3) & ~3u;
    std::vector<uint8_t> f(54 + stride, 0x40);
    std::memset(f.data(), 0, 54);
    // Sets the pixel data offset 54, info header size 40, height 1, one plane and 24 bits per
    // pixel. All other header bytes are zero.
    f[0] = 'B', f[1] = 'M', f[10] = 54, f[14] = 40, f[26] = 1, f[28] = 24, f[22] = 1;
    // Copies the width in host byte order into the little-endian width field.
    std::memcpy(&f[18], &width, 4);
    return f;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t width, height;  // 0: refused
  } cases[] = {
      {"png 2048 x 2048", OneBitPng(2048, 2048), 2048, 2048},
      {"png 2049 x 1", OneBitPng(2049, 1), 0, 0},
      {"png 1 x 2049", OneBitPng(1, 2049), 0, 0},
      {"png 8192 x 8192", OneBitPng(8192, 8192), 0, 0},
      {"jpeg 2048 wide", jpegOfWidth(2048), 2048, 16},
      {"jpeg 2049 wide", jpegOfWidth(2049), 0, 0},
      {"bmp 2048 wide", bmpOfWidth(2048), 2048, 1},
      {"bmp 2049 wide", bmpOfWidth(2049), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageInfo info;
    // The probe alone must already refuse every oversized case. A refused decode leaves img
    // unchecked.
    EXPECT_EQ(ProbeImage(c.file.data(), c.file.size(), &info), c.width != 0);
    DecodedImage img;
    const bool decoded = DecodeImage(c.file.data(), c.file.size(), &img);
    EXPECT_EQ(decoded, c.width != 0);
    if (decoded) {
      EXPECT_EQ(img.width, c.width);
      EXPECT_EQ(img.height, c.height);
    }
  }
}

TEST(ImageCodec, UncompressedBmpBottomUp) {
  // 2x2, 24-bit, bottom row first, rows padded to 4 bytes.
  std::vector<uint8_t> bmp(54 + 16, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 2;
  bmp[22] = 2;
  bmp[26] = 1;
  bmp[28] = 24;
  const uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0,  // bottom: red, green
                            255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white
  std::memcpy(bmp.data() + 54, rows, sizeof rows);
  DecodedImage img;
  // Output is top-down: the top row (blue, white) comes first, then the bottom row (red, green).
  // Each stored BGR triple becomes opaque ARGB.
  ASSERT_TRUE(DecodeImage(bmp.data(), bmp.size(), &img));
  EXPECT_EQ(img.argb, (std::vector<uint32_t>{0xff0000ffu, 0xffffffffu, 0xffff0000u, 0xff00ff00u}));
  // This leaves 6 of the 16 pixel bytes the header needs.
  bmp.resize(60);  // pixels cut short
  EXPECT_FALSE(DecodeImage(bmp.data(), bmp.size(), &img));
}

// Each test gets its own headless device with an X8R8G8B8 windowed back buffer. TearDown releases
// the device before the system that created it.
class ImageHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSystem = GraphicsSystem::Create(GfxBackend::Headless);
    PresentParams pp = {};
    pp.backBufferFormat = TextureFormat::X8R8G8B8;
    pp.windowed = 1;
    ASSERT_EQ(m_pSystem->CreateDevice(DeviceType::Hal, nullptr, CreateHardwareVertexProcessing, &pp, &m_pDevice),
              GfxOk);
  }
  void TearDown() override {
    m_pDevice->Release();
    m_pSystem->Release();
  }
  // Reads one pixel of level 0 through a read-only lock. The address is found from the pitch and
  // the format's bytes per pixel, and ReadPixel expands it to ARGB.
  Color At(Texture* t, uint32_t x, uint32_t y) {
    LockedRect lr;
    if (t->LockRect(0, &lr, nullptr, LockReadOnly) != GfxOk) {
      ADD_FAILURE() << "the texture does not lock";
      return 0xdeadbeef;  // no colour the checks expect
    }
    Color c = ReadPixel(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * FormatBytesPerPixel(t->Format()),
                        t->Format());
    t->UnlockRect(0);
    return c;
  }
  GraphicsSystem* m_pSystem = nullptr;
  Device* m_pDevice = nullptr;
};

// A 200 x 100 file is rounded up to 256 x 128. The colour is uniform, so linear stretching leaves
// even the far corner unchanged, and info still reports the file's own size.
TEST_F(ImageHelpers, TextureFromFileRoundsUpToPowersOfTwoAndStretches) {
  std::vector<uint32_t> px(200 * 100, 0xff336699u);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodePng(px.data(), 200, 100, false, &file));
  ImageInfo info;
  Texture* t = nullptr;
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(m_pDevice, file.data(), file.size(), kSizeFromFile, kSizeFromFile,
                                            kSizeFromFile, 0, TextureFormat::Unknown, Pool::Managed, FilterLinear,
                                            FilterLinear, 0, &info, &t),
            GfxOk);
  EXPECT_EQ(t->Width(), 256u);
  EXPECT_EQ(t->Height(), 128u);
  EXPECT_EQ(t->Format(), TextureFormat::X8R8G8B8);
  EXPECT_EQ(info.width, 200u);
  EXPECT_EQ(info.height, 100u);
  EXPECT_EQ(At(t, 0, 0), 0xff336699u);
  EXPECT_EQ(At(t, 255, 127), 0xff336699u);
  t->Release();
  // The file's size as it is.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(m_pDevice, file.data(), file.size(), kSizeFromFileExact,
                                            kSizeFromFileExact, 1, 0, TextureFormat::A4R4G4B4, Pool::Managed,
                                            FilterNone, FilterNone, 0, nullptr, &t),
            GfxOk);
  EXPECT_EQ(t->Width(), 200u);
  // 0x336699 is chosen so each byte is a repeated nibble: 0x36 keeps 3, and 3 reads back as 0x33.
  EXPECT_EQ(At(t, 10, 10), 0xff336699u);  // each nibble read back doubled
  t->Release();
}

// Only pixels equal to the key in all 32 bits are cleared. 0xff000001 differs from the key by one
// step of blue and stays opaque.
TEST_F(ImageHelpers, ColourKeyMakesExactMatchesTransparent) {
  std::vector<uint32_t> px = {0xff000000u, 0xff000001u, 0xff00ff00u, 0xff000000u};
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodePng(px.data(), 2, 2, false, &file));
  Texture* t = nullptr;
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(m_pDevice, file.data(), file.size(), 0, 0, 0, 0,
                                            TextureFormat::Unknown, Pool::Managed, FilterNone, FilterNone,
                                            0xff000000u, nullptr, &t),
            GfxOk);
  EXPECT_EQ(t->Format(), TextureFormat::A8R8G8B8);  // a key asks for alpha
  // A keyed pixel becomes all zero, colour bits included, not just alpha zero.
  EXPECT_EQ(At(t, 0, 0), 0x00000000u);
  EXPECT_EQ(At(t, 1, 0), 0xff000001u);
  EXPECT_EQ(At(t, 0, 1), 0xff00ff00u);
  EXPECT_EQ(At(t, 1, 1), 0x00000000u);
  t->Release();
}

TEST_F(ImageHelpers, FiltersScaleAsNamed) {
  // A 4x2 source: columns 0, 100, 200, 250 of red.
  Surface* src = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(4, 2, TextureFormat::A8R8G8B8, &src), GfxOk);
  const uint32_t reds[4] = {0, 100, 200, 250};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) WritePixel(src->Bits() + y * src->Pitch() + x * 4, src->Format(), MakeArgb(255, reds[x], 0, 0));
  }
  Texture* t = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(2, 1, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &t), GfxOk);
  // Halving with the default (area) filter averages pairs.
  ASSERT_EQ(LoadSurfaceFromSurface(t->Level0(), nullptr, src, nullptr, FilterDefault, 0), GfxOk);
  // The area filter averages 0 and 100 to 50, and 200 and 250 to 225.
  EXPECT_EQ(At(t, 0, 0), MakeArgb(255, 50, 0, 0));
  EXPECT_EQ(At(t, 1, 0), MakeArgb(255, 225, 0, 0));
  // Point takes the nearest source pixel.
  ASSERT_EQ(LoadSurfaceFromSurface(t->Level0(), nullptr, src, nullptr, FilterPoint, 0), GfxOk);
  // Point sampling picks source columns 1 and 3 here, giving 100 and 250.
  EXPECT_EQ(At(t, 0, 0), MakeArgb(255, 100, 0, 0));
  EXPECT_EQ(At(t, 1, 0), MakeArgb(255, 250, 0, 0));
  t->Release();
  // No filter: placed at the top-left, cropped, transparent black beyond.
  ASSERT_EQ(m_pDevice->CreateTexture(6, 3, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &t), GfxOk);
  ASSERT_EQ(LoadSurfaceFromSurface(t->Level0(), nullptr, src, nullptr, FilterNone, 0), GfxOk);
  // Pixel (3, 1) is the source's last column of its second row. (4, 0) lies past the 4-wide source
  // and (0, 2) below its 2 rows.
  EXPECT_EQ(At(t, 3, 1), MakeArgb(255, 250, 0, 0));
  EXPECT_EQ(At(t, 4, 0), 0u);
  EXPECT_EQ(At(t, 0, 2), 0u);
  // Rectangles outside either surface are refused.
  Rect outside{3, 0, 5, 1};
  EXPECT_EQ(LoadSurfaceFromSurface(t->Level0(), nullptr, src, &outside, FilterNone, 0), GfxInvalidCall);
  t->Release();
  src->Release();
}

// Each case writes one pixel through a lock of a sub-rectangle, then reads it back through the
// full texture. read shows the format's precision: alpha is forced to 0xff where the format has no
// alpha bits, and short fields are widened by repeating their top bits.
TEST_F(ImageHelpers, LockedPixelsAreExactInEveryFormat) {
  struct Case {
    TextureFormat format;
    Color written, read;
  } cases[] = {
      {TextureFormat::A8R8G8B8, 0x12345678u, 0x12345678u},
      {TextureFormat::X8R8G8B8, 0x12345678u, 0xff345678u},
      {TextureFormat::R8G8B8, 0x12345678u, 0xff345678u},
      {TextureFormat::A4R4G4B4, 0x9abcdef1u, 0x99bbddffu},
      {TextureFormat::A1R5G5B5, 0x80f80800u, 0xffff0800u},
      {TextureFormat::A1R5G5B5, 0x7ff80800u, 0x00ff0800u},
      {TextureFormat::R5G6B5, 0x00f80408u, 0xffff0408u},
  };
  for (const Case& c : cases) {
    Texture* t = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(3, 2, 1, 0, c.format, Pool::Managed, &t), GfxOk);
    LockedRect lr;
    Rect r{1, 1, 3, 2};
    // pBits points at pixel (1, 1) of the sub-rectangle, but the pitch is the whole 3-pixel row,
    // as checked below.
    ASSERT_EQ(t->LockRect(0, &lr, &r, 0), GfxOk);
    WritePixel(static_cast<uint8_t*>(lr.pBits), c.format, c.written);
    EXPECT_EQ(lr.pitch, static_cast<int32_t>(3 * FormatBytesPerPixel(c.format)));
    // A second lock of a level that is still locked must fail.
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), GfxInvalidCall);  // already locked
    t->UnlockRect(0);
    EXPECT_EQ(At(t, 1, 1), c.read) << static_cast<int>(c.format);
    // Only the written pixel changes; an untouched pixel keeps zero colour bits.
    EXPECT_EQ(At(t, 0, 0) & 0x00ffffffu, 0u);
    t->Release();
  }
}

// A surface copied down by exactly two (the per-text path) writes the bits
// the general conversion writes, for every destination format and every
// combination of the four source values of a channel: block k holds, in
// its four pixels, the five-bit values k, k >> 5, k >> 10 and k >> 15
// rotated through red, green and blue, and the alpha bits of k.
TEST_F(ImageHelpers, HalvingASurfaceMatchesTheGeneralConversionBitForBit) {
  // The source is 2048 x 2048 A1R5G5B5, and k runs over all 2^20 values.
  constexpr uint32_t kBlocks = 1024;  // a side: 1024 x 1024 blocks, 2^20 combinations
  Surface* src = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(2 * kBlocks, 2 * kBlocks, TextureFormat::A1R5G5B5, &src), GfxOk);
  LockedRect lr;
  ASSERT_EQ(src->LockRect(&lr, nullptr, 0), GfxOk);
  for (uint32_t by = 0; by < kBlocks; ++by) {
    for (uint32_t bx = 0; bx < kBlocks; ++bx) {
      const uint32_t k = by * kBlocks + bx;
      for (uint32_t i = 0; i < 4; ++i) {
        // v(n) takes five-bit field n % 4 of the 20-bit k. Across the four pixels, red takes
        // fields 0 to 3, green fields 1 to 0 and blue fields 2 to 1. So each channel sees every
        // combination of four values exactly once.
        auto v = [k](uint32_t n) { return (k >> (5 * (n % 4))) & 31u; };
        const uint16_t px = static_cast<uint16_t>(((k >> i) & 1u) << 15 | v(i) << 10 | v(i + 1) << 5 | v(i + 2));
        // Pixel i goes to row 2by + i/2 and column 2bx + i%2 of the block, at 2 bytes per pixel.
        uint8_t* at = static_cast<uint8_t*>(lr.pBits) + (2 * by + i / 2) * lr.pitch + (2 * bx + i % 2) * 2;
        std::memcpy(at, &px, 2);
      }
    }
  }
  src->UnlockRect();
  // The same bytes are read straight from memory, after unlock, as the input to the general path.
  const uint8_t* bits = src->Bits();
  const TextureFormat formats[] = {TextureFormat::A8R8G8B8, TextureFormat::X8R8G8B8, TextureFormat::A4R4G4B4,
                                   TextureFormat::A1R5G5B5, TextureFormat::X1R5G5B5, TextureFormat::R5G6B5};
  for (TextureFormat f : formats) {
    SCOPED_TRACE(static_cast<int>(f));
    Texture* direct = nullptr;
    Texture* general = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(kBlocks, kBlocks, 1, 0, f, Pool::Managed, &direct), GfxOk);
    ASSERT_EQ(m_pDevice->CreateTexture(kBlocks, kBlocks, 1, 0, f, Pool::Managed, &general), GfxOk);
    const Rect all = {0, 0, static_cast<int32_t>(2 * kBlocks), static_cast<int32_t>(2 * kBlocks)};
    // The surface-to-surface path and the memory path get the same source, rectangle and filter.
    // The whole destination, pitch times rows, must match.
    ASSERT_EQ(LoadSurfaceFromSurface(direct->Level0(), nullptr, src, &all, FilterTriangle, 0), GfxOk);
    ASSERT_EQ(LoadSurfaceFromMemory(general->Level0(), nullptr, bits, TextureFormat::A1R5G5B5, src->Pitch(), &all,
                                    FilterTriangle, 0),
              GfxOk);
    const Surface* a = direct->Level0();
    const Surface* b = general->Level0();
    EXPECT_EQ(std::memcmp(a->Bits(), b->Bits(), static_cast<size_t>(a->Pitch()) * kBlocks), 0);
    // Not all one value: the averages vary.
    EXPECT_NE(std::memcmp(a->Bits(), a->Bits() + a->Pitch() * (kBlocks / 2), a->Pitch()), 0);
    direct->Release();
    general->Release();
  }
  src->Release();
}

// An unscaled copy into a larger area puts the image at its top-left and
// transparent black, in the destination's format, everywhere beyond.
TEST_F(ImageHelpers, UnscaledCopyFillsBeyondTheImageWithTransparentBlack) {
  const uint32_t image[2] = {0xff336699u, 0x80ffffffu};  // 2 x 1
  const Rect from = {0, 0, 2, 1};
  for (TextureFormat f : {TextureFormat::X8R8G8B8, TextureFormat::A8R8G8B8, TextureFormat::A4R4G4B4,
                          TextureFormat::X1R5G5B5, TextureFormat::R5G6B5}) {
    SCOPED_TRACE(static_cast<int>(f));
    Texture* t = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(8, 4, 1, 0, f, Pool::Managed, &t), GfxOk);
    // A 5 x 2 area at (1, 1) receives the 2 x 1 image. The memory pitch 8 is two 4-byte pixels.
    const Rect to = {1, 1, 6, 3};
    ASSERT_EQ(LoadSurfaceFromMemory(t->Level0(), &to, image, TextureFormat::A8R8G8B8, 8, &from, FilterNone, 0),
              GfxOk);
    uint8_t want[4] = {0, 0, 0, 0};
    const uint32_t bpp = FormatBytesPerPixel(f);
    const Surface* s = t->Level0();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t* at = s->Bits() + y * s->Pitch() + x * bpp;
        // A pixel is one of three kinds: in the image, in the area but past the image (encoded
        // zero in format f), or outside the area (left as the texture's zero bytes).
        const bool inside = x >= 1 && x < 6 && y >= 1 && y < 3;
        const bool fromImage = y == 1 && x >= 1 && x < 3;
        if (fromImage) {
          WritePixel(want, f, image[x - 1]);
        } else if (inside) {
          WritePixel(want, f, 0u);
        } else {
          std::memset(want, 0, sizeof want);  // a new texture's bytes
        }
        EXPECT_EQ(std::memcmp(at, want, bpp), 0) << x << "," << y;
      }
    }
    // The same from a surface (the text bands' path) gives the same bytes.
    Surface* from_surface = nullptr;
    ASSERT_EQ(m_pDevice->CreateImageSurface(2, 1, TextureFormat::A8R8G8B8, &from_surface), GfxOk);
    LockedRect lr;
    ASSERT_EQ(from_surface->LockRect(&lr, nullptr, 0), GfxOk);
    std::memcpy(lr.pBits, image, sizeof image);
    from_surface->UnlockRect();
    Texture* u = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(8, 4, 1, 0, f, Pool::Managed, &u), GfxOk);
    ASSERT_EQ(LoadSurfaceFromSurface(u->Level0(), &to, from_surface, &from, FilterNone, 0), GfxOk);
    // The surface path must match the memory path over all 4 rows of the texture.
    EXPECT_EQ(std::memcmp(u->Level0()->Bits(), s->Bits(), static_cast<size_t>(s->Pitch()) * 4), 0);
    u->Release();
    from_surface->Release();
    t->Release();
  }
}

// A same-size copy between surfaces (the play field captured from the back
// buffer) writes the bits the general conversion writes, from the back
// buffer and from an image surface, into every destination format.
TEST_F(ImageHelpers, SameSizeCopiesMatchTheGeneralConversionBitForBit) {
  Surface* back = nullptr;
  ASSERT_EQ(m_pDevice->GetBackBuffer(&back), GfxOk);
  Surface* image = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(384, 448, TextureFormat::A8R8G8B8, &image), GfxOk);
  // A linear congruential sequence fills every 4-byte pixel, including the unused X byte of the
  // back buffer. The seed keeps running from the back buffer into the image.
  uint32_t seed = 99u;
  for (Surface* s : {back, image}) {
    LockedRect lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), GfxOk);
    for (uint32_t y = 0; y < s->Height(); ++y) {
      for (uint32_t x = 0; x < s->Width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &seed, 4);
      }
    }
    s->UnlockRect();
  }
  const TextureFormat formats[] = {TextureFormat::A8R8G8B8, TextureFormat::X8R8G8B8, TextureFormat::A4R4G4B4,
                                   TextureFormat::A1R5G5B5, TextureFormat::X1R5G5B5, TextureFormat::R5G6B5};
  for (Surface* s : {back, image}) {
    // Both sources give a 384 x 448 region: an offset one from the back buffer, and the whole
    // image surface.
    const Rect from = {s == back ? 32 : 0, s == back ? 16 : 0, s == back ? 416 : 384, s == back ? 464 : 448};
    LockedRect lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, LockReadOnly), GfxOk);
    // Snapshots pitch times height bytes for the memory path, and keeps the pitch before
    // unlocking.
    std::vector<uint8_t> bits(static_cast<size_t>(lr.pitch) * s->Height());
    std::memcpy(bits.data(), lr.pBits, bits.size());
    const uint32_t pitch = lr.pitch;
    s->UnlockRect();
    for (TextureFormat f : formats) {
      SCOPED_TRACE(static_cast<int>(f));
      Texture* direct = nullptr;
      Texture* general = nullptr;
      ASSERT_EQ(m_pDevice->CreateTexture(512, 512, 1, 0, f, Pool::Managed, &direct), GfxOk);
      ASSERT_EQ(m_pDevice->CreateTexture(512, 512, 1, 0, f, Pool::Managed, &general), GfxOk);
      // The destination area is also 384 x 448, so the copy has no scaling despite FilterDefault.
      const Rect to = {8, 4, 392, 452};
      ASSERT_EQ(LoadSurfaceFromSurface(direct->Level0(), &to, s, &from, FilterDefault, 0), GfxOk);
      ASSERT_EQ(LoadSurfaceFromMemory(general->Level0(), &to, bits.data(), s->Format(), pitch, &from, FilterDefault, 0),
                GfxOk);
      const Surface* a = direct->Level0();
      const Surface* b = general->Level0();
      EXPECT_EQ(std::memcmp(a->Bits(), b->Bits(), static_cast<size_t>(a->Pitch()) * 512), 0);
      direct->Release();
      general->Release();
    }
  }
  image->Release();
  back->Release();
}

}  // namespace

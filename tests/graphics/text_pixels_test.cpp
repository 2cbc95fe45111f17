// Every texel DrawTextToTexture writes, as checksums over a run of texts
// drawn one after another into the same bands (so what a longer text left in
// the work area must not show in a shorter one): glyph sizes from 8 to 32,
// thin and thick outlines, short, long, kanji and blank texts at two
// columns, into A8R8G8B8 and A4R4G4B4 textures. The checksums were taken
// with the IPAGothic face the build installs; a change to how text is drawn
// must leave them all as they are. QZ09_PRINT_TEXT_GOLDENS=1 prints the
// table instead of checking it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/supervisor.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

// Checksums kept in the order the loops below visit their cases: format outermost, then size,
// outline, text and column, so 2 × 6 × 2 × 4 × 2 = 192 entries, six to a row as the print mode
// writes them.
const uint32_t kGolden[192] = {
    0xC417BBABu, 0x84095AE6u, 0xCEFF2EF3u, 0x64651650u, 0xE8A9F866u, 0x3AC72E5Au,
    0x1A7C2211u, 0xAF7BEFABu, 0x9ED1CA46u, 0x585CF250u, 0x5310D75Fu, 0xCE0FC366u,
    0xE33348BDu, 0xFC23A9CAu, 0x2AA81E8Eu, 0x7FC2216Bu, 0x3809B349u, 0x300FDD35u,
    0xA9113588u, 0x60D2B8B0u, 0x6F20C459u, 0xF68DACD2u, 0x18CE7F0Du, 0x1A60D2FCu,
    0x998E2B13u, 0x0D639019u, 0x595D3F0Fu, 0x96376238u, 0xA3C8CA24u, 0xA62E662Cu,
    0x44D9E027u, 0xD7E48DCDu, 0x5621D1E5u, 0x6F280D7Eu, 0xDE217383u, 0xE2D8AED0u,
    0x80B79509u, 0x75D706C0u, 0x4BA58ADFu, 0xAB4EB8ABu, 0x3FB5F0E0u, 0x154BF472u,
    0x08C83AD8u, 0x95617564u, 0x08969BDDu, 0x3F5AABA5u, 0x955643EDu, 0xCF33AF1Eu,
    0xFC879500u, 0x64EEF6D8u, 0xCBE4541Fu, 0x4F89A652u, 0x9936BCEDu, 0xC2AB1F25u,
    0x0A19FC0Eu, 0x8E000916u, 0x016C369Fu, 0x16D721EEu, 0x25678842u, 0x5690026Bu,
    0x1883A711u, 0xB4EA71BFu, 0x3D3BEFAAu, 0x87DF2BDBu, 0x932D397Du, 0x5F0CC8A5u,
    0xAB281095u, 0xA0A50578u, 0x5A583CE3u, 0xCA49C9FCu, 0x15F65DFCu, 0xBD9F00E1u,
    0x4E54F532u, 0x7CF2C006u, 0xDA6E59FDu, 0x375BE3DDu, 0xFE0BDE22u, 0x3162695Bu,
    0x36D6049Fu, 0x0E223B11u, 0x8444ED3Eu, 0xECAC89F3u, 0xC7A459AEu, 0xAEAC83BDu,
    0x9D78AC55u, 0x4BCAF9E6u, 0xF8BAC7D2u, 0x90CF12B4u, 0x0B5F1EAAu, 0xE40C3F7Au,
    0x6C2CB2BEu, 0x4AC5FB54u, 0x288D5255u, 0x43FE9CF9u, 0xC9547486u, 0x21A7ECDDu,
    0x8A3C29D5u, 0x2FA97442u, 0xB499AB97u, 0xB45876A5u, 0x1DAE490Au, 0xBDA79787u,
    0x8A5A73F3u, 0x59EE93F3u, 0x8A5AF460u, 0xD6234F47u, 0xDEA00222u, 0x46323C30u,
    0x81D2D78Au, 0xCFEE23C5u, 0x7F85FA96u, 0xF61D2DADu, 0xBD732F74u, 0x34637492u,
    0xDC6342EBu, 0x0CA1CD1Eu, 0x1ABBC7F4u, 0xE1BA3FC9u, 0x0DFDA124u, 0x104868F0u,
    0x0380BF41u, 0x07DCDD46u, 0xE6B0839Au, 0xD252E6D3u, 0x1750B87Bu, 0x718B9B98u,
    0xD342E04Fu, 0x7131D311u, 0x1F47AF89u, 0xAFF77949u, 0xE89BBF64u, 0x39826453u,
    0xDAFDD66Fu, 0xE1FCE4D3u, 0x1F368010u, 0x15EAD6F6u, 0xA18F9B60u, 0xB4478E9Du,
    0xC657A673u, 0x9AEC09C0u, 0x42DB5A9Du, 0xC492AFE7u, 0x44A15F1Au, 0x81D2CF37u,
    0x54E9742Fu, 0x02D54B69u, 0xC9D9921Au, 0x0B3487A5u, 0xCE963E7Cu, 0x37866A12u,
    0x36136E31u, 0xBBD428C9u, 0x584A3A30u, 0xD9616957u, 0x810EDB05u, 0x3B8E5F38u,
    0xE707DE44u, 0x4D6909D9u, 0xCA67FFA2u, 0xEA1F0DE6u, 0xCE63FC3Cu, 0x523091B8u,
    0x47653EDDu, 0x338E4E4Bu, 0x67934538u, 0x90B57405u, 0xBC2E25FDu, 0xC562A6A5u,
    0x087D8194u, 0xE7D403C4u, 0xB7A69F27u, 0xC0F47A55u, 0x0AA46C73u, 0x617D072Du,
    0xCD56C081u, 0xBFEC05BEu, 0x740414C9u, 0x80B8CE50u, 0x86C3181Cu, 0xFE2AC8D6u,
    0x05AED62Au, 0x87B0E88Eu, 0x4F79FD6Cu, 0x674302D9u, 0x8A49A6FBu, 0x223F623Fu,
    0xC81EC5E0u, 0xAEF4C0E8u, 0xFC989FE1u, 0x5B2D78CAu, 0x80CFA37Fu, 0x8FFBBC49u,
};

TEST(TextBandPixels, RunOfTextsIntoTwoFormats) {
  // With the variable set, each checksum is appended to a table printed at the end and nothing is
  // compared.
  const bool print = std::getenv("QZ09_PRINT_TEXT_GOLDENS") != nullptr;
  GraphicsSystem* system = GraphicsSystem::Create(GfxBackend::Headless);
  ASSERT_NE(system, nullptr);
  PresentParams pp = {};
  pp.backBufferWidth = 640;
  pp.backBufferHeight = 480;
  pp.backBufferFormat = TextureFormat::X8R8G8B8;
  pp.windowed = 1;
  Device* device = nullptr;
  ASSERT_EQ(system->CreateDevice(DeviceType::Hal, nullptr, CreateHardwareVertexProcessing, &pp, &device), GfxOk);
  g_Supervisor.m_pDevice = device;
  // DrawTextToTexture needs the staging surface, so it is created once here and released after
  // both formats.
  ASSERT_EQ(CreateTextStagingSurface(), 0);
  char kanji[128], mixed[128];
  // The texts are converted to CP932 because that is the encoding DrawTextToTexture is given.
  Utf8ToCp932("弾幕の中を抜けて夢の終わりへ", kanji, sizeof kanji);
  Utf8ToCp932("Spell「星の雨」 Lv3", mixed, sizeof mixed);
  const char* texts[4] = {"Score 0123456789 Hi-Score 9876543210 Graze 42 Point 100", mixed, kanji, " "};
  const int sizes[6] = {8, 15, 16, 24, 30, 32};
  const TextureFormat formats[2] = {TextureFormat::A8R8G8B8, TextureFormat::A4R4G4B4};
  int index = 0;
  std::string table;
  for (TextureFormat format : formats) {
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(512, 128, 1, 0, format, Pool::Managed, &texture), GfxOk);
    Surface* level = texture->Level0();
    // Every byte of the texture starts as the low 8 bits of row plus byte offset, so texels no
    // band reaches keep a known pattern and any stray write changes the checksum.
    for (int y = 0; y < 128; ++y)
      for (uint32_t b = 0; b < level->Pitch(); ++b) level->Bits()[y * level->Pitch() + b] = static_cast<uint8_t>(y + b);
    for (int size : sizes) {
      for (int outline : {-1, 0}) {
        for (const char* text : texts) {
          for (int column : {0, 37}) {
            // Size 8 takes a 512-wide band; any other size takes 256 + 4 × size, for example 316
            // for size 15 and 376 for size 30.
            const int band = size == 8 ? 512 : 256 + size * 4;
            // Only size 16 gets a glyph height different from its size, 14.
            const int gh = size == 16 ? 14 : size;
            // The row steps by 23 modulo 64, so successive cases land on overlapping bands: index
            // 2 starts at row 46 and index 3 at row 5.
            const int y = (index * 23) % 64;
            // The colour varies with size, for example 0x40C0E7 at size 24, and outline -1 and 0
            // give the thin and thick outlines.
            const int result = DrawTextToTexture(column, y, band, size, gh, 0x40C0FF - size, outline, text, texture);
            // An FNV-1a hash seeded with the return value, so a failed draw changes the sum even
            // if no texel changed.
            uint32_t sum = 2166136261u ^ static_cast<uint32_t>(result);
            for (int r = 0; r < 128; ++r) {
              const uint8_t* p = level->Bits() + r * level->Pitch();
              // Every byte of every row is hashed, pitch padding included, so texels outside the
              // band also count.
              for (uint32_t b = 0; b < level->Pitch(); ++b) sum = (sum ^ p[b]) * 16777619u;
            }
            if (print) {
              char item[16];
              // "0x%08Xu," plus one separator and the terminator is 14 bytes, inside the 16-byte
              // buffer; a newline follows every sixth entry.
              std::snprintf(item, sizeof item, "0x%08Xu,%s", sum, index % 6 == 5 ? "\n" : " ");
              table += item;
            } else {
              // The message names the size, outline, column and index of the failing case, so it
              // can be found in the table.
              EXPECT_EQ(sum, kGolden[index]) << "size " << size << " outline " << outline << " column " << column
                                             << " case " << index;
            }
            ++index;
          }
        }
      }
    }
    // Each format draws into its own texture, released before the next one is created.
    texture->Release();
  }
  // Only a full run of every loop reaches 192, the size of the checksum table.
  EXPECT_EQ(index, 192);
  if (print) std::printf("%s", table.c_str());
  // The staging surface is released and the global device pointer cleared before the device and
  // the system are released.
  ReleaseTextStagingSurface();
  g_Supervisor.m_pDevice = nullptr;
  device->Release();
  system->Release();
}

}  // namespace

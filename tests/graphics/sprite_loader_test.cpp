// The .anm loader against fixtures written by the format's writer: records,
// scripts, textures and the exact log lines, on the headless device.
#include <functional>

#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "sprite_test_util.h"

namespace {

using namespace sprite_test;
using Op = SprtOpcode;

// Turns an opcode enumerator into the int that the script builder takes.
int O(Op op) { return static_cast<int>(op); }

// kCorrupt is the whole log that most refusals below expect. The tests compare it through Cp932,
// because that is the encoding the log holds.
const char kCorrupt[] = "アニメが読み込めません。データが失われてるか壊れています\r\n";

// This is the smallest script the tests use: Sprite with one integer argument (8 + 4 = 12 bytes),
// then Stop (8 bytes), so End starts at byte 20. The damage cases below write at exactly these
// offsets.
std::vector<uint8_t> SimpleScript() {
  SprtScriptBuilder b;
  b.Op(O(Op::Sprite), 0, {SprtArg::I(0)}).Op(O(Op::Stop), 0).Op(O(Op::End), 0);
  return b.Bytes();
}

// Makes a w × h PNG of one colour through the platform codec. With alpha false the file has no
// alpha channel, and the mask cases then take its blue channel as alpha.
Bytes Png(uint32_t w, uint32_t h, uint32_t argb, bool alpha = true) {
  std::vector<uint32_t> px(w * h, argb);
  Bytes out;
  EXPECT_TRUE(platform::EncodePng(px.data(), w, h, alpha, &out));
  return out;
}

// Each test runs on a fresh headless environment that SetUp builds and TearDown shuts down, so no
// loaded slot or texture carries over between tests.
class SpriteLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_Env.Init(nullptr)); }
  void TearDown() override { m_Env.Shutdown(); }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }

  // Loads a file image from the archive into slot 5 at base 768.
  int Load(const Bytes& file, int slot = 5, int base = 768) {
    // The log is cleared after the archive is opened, so what the tests compare holds only the
    // lines LoadAnm writes. LoadAnm returns 0 when the file loads and -1 when it is refused.
    EXPECT_TRUE(m_Env.OpenArchive({{"data/test.anm", file}}));
    m_Env.ClearLog();
    return M().LoadAnm(slot, "data/test.anm", base);
  }
  // Nothing of any entry is left: tables, slots, textures.
  void ExpectNothingLoaded() {
    // A release or a refused load passes here only if every sprite number has no texture slot and
    // no script, every slot has no header, and the device holds no live texture.
    for (int n = 0; n < SPRT_SPRITE_COUNT; ++n) {
      ASSERT_EQ(M().m_aSprites[n].m_nTextureSlot, -1) << n;
      ASSERT_EQ(M().m_apScripts[n], nullptr) << n;
    }
    for (int s = 0; s < SPRT_ANM_SLOT_COUNT; ++s) EXPECT_EQ(M().m_aAnmSlots[s].m_pHeader, nullptr) << s;
    EXPECT_EQ(m_Env.m_pDevice->LiveTextureCount(), 0u);
  }

  SpriteEnv m_Env;
};

// Four entries chained in one file fill slots 5 to 8. Each entry's base follows on from the sprite
// numbers the entry before it took.
TEST_F(SpriteLoaderTest, ChainedEntriesFillTheFollowingSlots) {
  AnmEntryDesc a = EmptyTextureEntry(4);                 // ids 0-3
  AnmEntryDesc b = EmptyTextureEntry(2, 0, 128);         // ids 0-1 and script 0
  b.scripts.push_back({0, SimpleScript()});
  AnmEntryDesc c = EmptyTextureEntry(0);                 // nothing: returns 1
  AnmEntryDesc d = EmptyTextureEntry(1);
  std::vector<AnmEntryLayout> lay;
  Bytes file = WriteAnmFile({a, b, c, d}, &lay);
  ASSERT_EQ(Load(file), 0);
  EXPECT_EQ(m_Env.Log(), "");

  // a starts at 768 and takes 4 numbers, so b starts at 772. b takes 2, so c starts at 774. c
  // holds no sprite, yet d starts at 775, so c takes number 774, which stays without a texture
  // slot.
  const int bases[4] = {768, 772, 774, 775};
  for (int i = 0; i < 4; ++i) {
    const AnmSlot& s = M().m_aAnmSlots[5 + i];
    SCOPED_TRACE(i);
    ASSERT_NE(s.m_pHeader, nullptr);
    EXPECT_EQ(s.m_nBase, bases[i]);
    // Only the first slot counts the file's entries (4 here); the following slots count 0.
    EXPECT_EQ(s.m_nEntryCount, i == 0 ? 4 : 0);
    EXPECT_NE(M().m_apTextures[5 + i], nullptr);
    // The loader's three in-place header fields.
    AnmEntryHeader h;
    ASSERT_TRUE(ReadAnmEntryHeader(s.m_pHeader, s.m_dwSize, &h));
    EXPECT_EQ(h.nSlot, 5 + i);
    EXPECT_EQ(h.nSpriteBase, bases[i]);
    // Only the first entry owns the buffer, and ReleaseAnm(5) below is enough to clear all four
    // slots.
    EXPECT_EQ(h.bOwnsBuffer, i == 0 ? 1 : 0);
  }
  for (int n = 768; n < 772; ++n) EXPECT_EQ(M().m_aSprites[n].m_nTextureSlot, 5);
  EXPECT_EQ(M().m_aSprites[772].m_nTextureSlot, 6);
  EXPECT_EQ(M().m_aSprites[773].m_nTextureSlot, 6);
  EXPECT_EQ(M().m_aSprites[774].m_nTextureSlot, -1);
  EXPECT_EQ(M().m_aSprites[775].m_nTextureSlot, 8);
  ASSERT_NE(M().m_apScripts[772], nullptr);
  EXPECT_EQ(M().m_anScriptBase[772], 772);
  // A script pointer is its entry's header plus the script's offset within that entry; here the
  // script is b's, in slot 6.
  EXPECT_EQ(M().m_apScripts[772], M().m_aAnmSlots[6].m_pHeader + lay[1].scriptOffsets[0]);
  // Sequence numbers follow the order records were stored in.
  EXPECT_EQ(M().m_aSprites[769].m_nLoadSeq, M().m_aSprites[768].m_nLoadSeq + 1);
  // One texture per entry, including c's, which has no sprite.
  EXPECT_EQ(m_Env.m_pDevice->LiveTextureCount(), 4u);

  // Starting script 772 binds sprite 0 of its own entry: 772.
  SprtInf s;
  // Script 772 is script 0 of b, whose base is 772, so its Sprite 0 binds 772 + 0.
  M().StartScript(&s, 772);
  EXPECT_EQ(s.m_nSprite, 772);
  EXPECT_TRUE(M().HasTexture(&s));

  M().ReleaseAnm(5);
  ExpectNothingLoaded();
  // The instance still points at its record, which now draws nothing.
  EXPECT_FALSE(M().HasTexture(&s));
}

// The 200 × 100 picture is decoded into 256 × 128, so the scale is 256/200 = 128/100 = 1.28. Left
// is 10 × 1.28 = 12.8 and right is (10 + 50) × 1.28 = 76.8. The u of the left edge is 12.8/256 =
// 0.05, and the v of the bottom edge is 76.8/128 = 0.6. Width and height stay in picture pixels:
// (76.8 − 12.8)/1.28 = 50.
TEST_F(SpriteLoaderTest, SpriteRecordsFromAWidenedImage) {
  // A 200 × 100 picture decoded into 256 × 128.
  AnmEntryDesc e;
  e.textureName = "data/pic.png";
  e.nTextureWidth = 200;
  e.nTextureHeight = 100;
  e.sprites.push_back({0, 10.0f, 20.0f, 50.0f, 40.0f});
  ASSERT_TRUE(m_Env.OpenArchive({{"data/test.anm", WriteAnmFile({e})}, {"data/pic.png", Png(200, 100, 0xFF00FF00)}}));
  ASSERT_EQ(M().LoadAnm(5, "data/test.anm", 0), 0);
  const AnmSprite& r = M().m_aSprites[0];
  EXPECT_FLOAT_EQ(r.m_fScaleX, 1.28f);
  EXPECT_FLOAT_EQ(r.m_fScaleY, 1.28f);
  EXPECT_FLOAT_EQ(r.m_fTextureWidth, 256.0f);
  EXPECT_FLOAT_EQ(r.m_fTextureHeight, 128.0f);
  EXPECT_FLOAT_EQ(r.m_fLeft, 12.8f);
  EXPECT_FLOAT_EQ(r.m_fRight, 60.0f * 1.28f);
  EXPECT_FLOAT_EQ(r.m_fULeft, 12.8f / 256.0f);
  EXPECT_FLOAT_EQ(r.m_fVBottom, 60.0f * 1.28f / 128.0f);
  EXPECT_NEAR(r.m_fWidth, 50.0f, 1e-4);
  EXPECT_NEAR(r.m_fHeight, 40.0f, 1e-4);
  // The texture keeps its file until it is released.
  EXPECT_NE(M().m_apTextureFiles[5], nullptr);
  M().ReleaseAnm(5);
  EXPECT_EQ(M().m_apTextureFiles[5], nullptr);
}

// With the reduced-colour option, 32-bit and unknown formats narrow to A4R4G4B4 and R8G8B8 narrows
// to R5G6B5. A1R5G5B5 is kept, and an empty '@' texture keeps A8R8G8B8 and a 256 side.
TEST_F(SpriteLoaderTest, TextureFormatsAndThe16BitOption) {
  struct Case {
    const char* name;
    bool reduced;
    bool empty;  // '@' texture
    int format;
    platform::TextureFormat expect;
  };
  const Case cases[] = {
      {"empty A8R8G8B8 stays wide", true, true, 1, platform::TextureFormat::A8R8G8B8},
      {"file A8R8G8B8", false, false, 1, platform::TextureFormat::A8R8G8B8},
      {"file A8R8G8B8 narrowed", true, false, 1, platform::TextureFormat::A4R4G4B4},
      {"file UNKNOWN narrowed", true, false, 0, platform::TextureFormat::A4R4G4B4},
      {"file R8G8B8 narrowed", true, false, 4, platform::TextureFormat::R5G6B5},
      {"file A1R5G5B5 kept", true, false, 2, platform::TextureFormat::A1R5G5B5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The option lives in the global config, so each case sets it and the line after the loop puts
    // it back to 0.
    g_Supervisor.m_Config.options = c.reduced ? static_cast<uint32_t>(CONFIG_OPTION_REDUCED_COLOR) : 0u;
    AnmEntryDesc e = EmptyTextureEntry(1);
    e.nFormat = c.format;
    if (!c.empty) e.textureName = "data/pic.png";
    ASSERT_TRUE(m_Env.OpenArchive({{"data/test.anm", WriteAnmFile({e})}, {"data/pic.png", Png(64, 64, 0x80FF0000)}}));
    // Every pass loads into slot 3, so each case replaces the texture of the case before it.
    ASSERT_EQ(M().LoadAnm(3, "data/test.anm", 0), 0);
    ASSERT_NE(M().m_apTextures[3], nullptr);
    EXPECT_EQ(M().m_apTextures[3]->Format(), c.expect);
    EXPECT_EQ(M().m_apTextures[3]->Width(), c.empty ? 256u : 64u);
  }
  g_Supervisor.m_Config.options = 0;
}

TEST_F(SpriteLoaderTest, EmbeddedImageAndAlphaImage) {
  // A 3 × 2 raw A8R8G8B8 image, converted into an A4R4G4B4 texture.
  AnmEntryDesc e = EmptyTextureEntry(1);
  e.bHasImage = true;
  e.textureName.clear();
  e.nFormat = 5;
  e.image.nFormat = 1;
  e.image.nWidth = 3;
  e.image.nHeight = 2;
  // The words are little-endian ARGB, and each channel keeps its top nibble: 0xFFFF0000 becomes
  // 0xFF00, 0x80808080 becomes 0x8888 and 0x00000000 becomes 0.
  const uint32_t px[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0x80808080, 0xFFFFFFFF};
  e.image.pixels.assign(reinterpret_cast<const uint8_t*>(px), reinterpret_cast<const uint8_t*>(px) + sizeof px);
  ASSERT_EQ(M().LoadAnmEntry(2, WriteAnmFile({e}).data(), 0, 0, 0), -1);  // size 0: nothing fits
  Bytes file = WriteAnmFile({e});
  // The block comes from malloc because the last argument, 1, hands it to the loader, and
  // ReleaseAnm below frees it.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(block, file.data(), file.size());
  ASSERT_EQ(M().LoadAnmEntry(2, block, file.size(), 0, 1), 1);
  platform::Texture* t = M().m_apTextures[2];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 3u);
  EXPECT_EQ(t->Height(), 2u);
  EXPECT_EQ(t->Format(), platform::TextureFormat::A4R4G4B4);
  const uint16_t expect[6] = {0xFF00, 0xF0F0, 0xF00F, 0x0000, 0x8888, 0xFFFF};
  for (int i = 0; i < 6; ++i) {
    uint16_t v;
    // Texel i lies in row i / 3 at byte (i % 3) × 2. Rows are Pitch() bytes apart, which can be
    // more than 3 × 2.
    std::memcpy(&v, t->Level0()->Bits() + (i / 3) * t->Level0()->Pitch() + (i % 3) * 2, 2);
    EXPECT_EQ(v, expect[i]) << i;
  }
  M().ReleaseAnm(2);  // frees the owned block

  // An alpha image smaller than its texture: only the overlap changes.
  struct Case {
    int format;
    uint32_t pictureArgb;
  };
  // The same 2 × 2 mask is applied to a 4 × 4 texture in format 1 (A8R8G8B8), format 5 (A4R4G4B4)
  // and format 2 (A1R5G5B5).
  for (Case c : {Case{1, 0xFF102030}, Case{5, 0xFF102030}, Case{2, 0xFF102030}}) {
    SCOPED_TRACE(c.format);
    AnmEntryDesc a;
    a.textureName = "data/pic.png";
    a.alphaName = "data/mask.png";
    a.nFormat = c.format;
    a.nTextureWidth = a.nTextureHeight = 4;
    a.sprites.push_back({0, 0, 0, 4, 4});
    // The mask has no alpha, so its blue 0x60 becomes the alpha inside the top-left 2 × 2, while
    // texels outside keep the picture's 0xFF.
    ASSERT_TRUE(m_Env.OpenArchive({{"data/test.anm", WriteAnmFile({a})},
                                   {"data/pic.png", Png(4, 4, c.pictureArgb)},
                                   {"data/mask.png", Png(2, 2, 0xFF000060, false)}}));
    ASSERT_EQ(M().LoadAnm(7, "data/test.anm", 0), 0) << m_Env.Log();
    platform::Texture* tex = M().m_apTextures[7];
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        const uint8_t* p = tex->Level0()->Bits() + y * tex->Level0()->Pitch();
        uint32_t alpha;
        bool inside = x < 2 && y < 2;
        if (c.format == 1) {
          // Byte 3 of a little-endian A8R8G8B8 texel is its alpha.
          alpha = p[4 * x + 3];
          EXPECT_EQ(alpha, inside ? 0x60u : 0xFFu) << x << "," << y;
        } else {
          uint16_t v;
          std::memcpy(&v, p + 2 * x, 2);
          if (c.format == 5)
            EXPECT_EQ(v >> 12, inside ? 0x6u : 0xFu) << x << "," << y;  // 4-bit blue of 0x60
          else
            EXPECT_EQ(v >> 15, inside ? 0u : 1u) << x << "," << y;  // 5-bit blue 0x0C: bit 4 clear
        }
      }
    }
    M().ReleaseAnm(7);
  }
}

// Each case holds one edit to a valid entry, the exact log the load must write, and the reason
// ValidateAnmEntry gives when run on its own.
struct DamageCase {
  const char* name;
  // Changes the file written from one valid entry (layout of that entry).
  std::function<void(Bytes&, const AnmEntryLayout&)> damage;
  const char* line;    // the whole log (UTF-8)
  const char* reason;  // what the validation names, or null when it passes
};

TEST_F(SpriteLoaderTest, DamagedEntriesAreRefusedWithTheirLine) {
  auto script = [](std::function<void(SprtScriptBuilder&)> f) {
    SprtScriptBuilder b;
    f(b);
    return b.Bytes();
  };
  // The sprite offset table starts at ANM_HEADER_SIZE with 4 bytes per sprite. The script table of
  // (id, offset) pairs follows it, so ANM_HEADER_SIZE + 4n + 8 is the second script's id and + 12
  // its offset. A sprite record is 20 bytes (id, x, y, width, height), so nSpriteDefs + 12 is the
  // first width and + 20 the second record's id; with base 768 an id of 2560 − 768 gives sprite
  // number 2560.
  const DamageCase cases[] = {
      {"header cut", [](Bytes& b, const AnmEntryLayout&) { b.resize(40); }, kCorrupt, "header past the end"},
      {"version 3", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_VERSION, 3); },
       "アニメのバージョンが違います\r\n", nullptr},
      {"negative sprite count", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_SPRITE_COUNT, -1); }, kCorrupt,
       "negative count"},
      {"tables past the end", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_SCRIPT_COUNT, 100000); }, kCorrupt,
       "tables past the end"},
      {"sprite offset outside",
       [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_SPRITE_OFFSETS, static_cast<int32_t>(b.size()) - 8); },
       kCorrupt, "sprite record past the end"},
      {"name without NUL",
       [](Bytes& b, const AnmEntryLayout&) {
         // The name offset points at the old end, and only one byte follows it, so no NUL ends the
         // name inside the file.
         Put32(b, ANM_FIELD_NAME_OFFSET, static_cast<int32_t>(b.size()));
         b.push_back('@');
       },
       kCorrupt, "texture name"},
      {"negative name offset", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_NAME_OFFSET, -4); }, kCorrupt,
       "texture name"},
      {"format index 6", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_FORMAT, 6); }, kCorrupt, "format index"},
      {"declared width 0", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_TEXTURE_WIDTH, 0); }, kCorrupt,
       "declared texture size"},
      {"negative height", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_TEXTURE_HEIGHT, -16); }, kCorrupt,
       "declared texture size"},
      {"negative sprite id", [](Bytes& b, const AnmEntryLayout& l) { Put32(b, l.nSpriteDefs, -1); }, kCorrupt,
       "negative sprite id"},
      {"negative sprite width",
       [](Bytes& b, const AnmEntryLayout& l) {
         float w = -4.0f;
         // Offset 12 of the first sprite record is its width.
         std::memcpy(b.data() + l.nSpriteDefs + 12, &w, 4);
       },
       kCorrupt, "sprite rectangle"},
      {"negative script id",
       [](Bytes& b, const AnmEntryLayout&) {
         int32_t n;
         std::memcpy(&n, b.data() + ANM_FIELD_SPRITE_COUNT, 4);
         // The script table follows the n sprite offsets, and its first word is the first script's
         // id.
         Put32(b, ANM_HEADER_SIZE + 4 * n, -2);
       },
       kCorrupt, "negative script id"},
      {"instruction size 0",
       [](Bytes& b, const AnmEntryLayout& l) { b[l.scriptOffsets[0] + 2] = 0, b[l.scriptOffsets[0] + 3] = 0; }, kCorrupt,
       "instruction size below 8"},
      {"instruction shorter than its arguments",
       [](Bytes& b, const AnmEntryLayout& l) { b[l.scriptOffsets[0] + 2] = 8; }, kCorrupt,
       "instruction too short for its arguments"},
      {"jump outside the script",
       [&](Bytes& b, const AnmEntryLayout& l) {
         // A jump whose arguments lead outside this two-instruction script. Jump with two
         // arguments (16 bytes) plus End (8 bytes) is 24 bytes, which fits over the 28 bytes of
         // SimpleScript.
         Bytes code = script([](SprtScriptBuilder& s) { s.Op(O(Op::Jump), 0, {SprtArg::I(4), SprtArg::I(0)}).Op(O(Op::End), 0); });
         std::memcpy(b.data() + l.scriptOffsets[0], code.data(), code.size());
       },
       kCorrupt, "jump outside the script"},
      {"scripts without their end",
       [](Bytes& b, const AnmEntryLayout& l) {
         // Both closing op -1 become no-ops: the walk runs into the names.
         for (uint32_t at : l.scriptOffsets) b[at + 20] = 0, b[at + 21] = 0;
       },
       kCorrupt, nullptr},
      {"script reaching the end of the file",
       [](Bytes& b, const AnmEntryLayout&) {
         int32_t n;
         std::memcpy(&n, b.data() + ANM_FIELD_SPRITE_COUNT, 4);
         // The second script's offset is set 4 bytes before the end of the file, so not even its
         // 8-byte instruction header fits.
         Put32(b, ANM_HEADER_SIZE + 4 * n + 8 + 4, static_cast<int32_t>(b.size()) - 4);
       },
       kCorrupt, "script runs past the end"},
      {"scripts overlapping",
       [](Bytes& b, const AnmEntryLayout& l) {
         int32_t n;
         std::memcpy(&n, b.data() + ANM_FIELD_SPRITE_COUNT, 4);
         // The second script starts 4 bytes into the first, inside the first script's Sprite
         // instruction.
         Put32(b, ANM_HEADER_SIZE + 4 * n + 8 + 4, static_cast<int32_t>(l.scriptOffsets[0] + 4));
       },
       kCorrupt, nullptr /* the second script's walk fails first or the overlap does */},
      {"script over the sprite records",
       [](Bytes& b, const AnmEntryLayout& l) {
         int32_t n;
         std::memcpy(&n, b.data() + ANM_FIELD_SPRITE_COUNT, 4);
         // An 8-byte End instruction (op 0xFFFF, size 8) is written over the first record's y and
         // width. The second script points there, so its walk ends cleanly yet lies on the sprite
         // records.
         Bytes end = {0xFF, 0xFF, 8, 0, 0, 0, 0, 0};
         std::memcpy(b.data() + l.nSpriteDefs + 8, end.data(), 8);
         Put32(b, ANM_HEADER_SIZE + 4 * n + 8 + 4, static_cast<int32_t>(l.nSpriteDefs + 8));
       },
       kCorrupt, "script overlaps the tables"},
      {"next entry backwards", [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_NEXT_OFFSET, -64); }, kCorrupt,
       "next entry outside the file"},
      {"next entry past the end",
       [](Bytes& b, const AnmEntryLayout&) { Put32(b, ANM_FIELD_NEXT_OFFSET, static_cast<int32_t>(b.size())); }, kCorrupt,
       "next entry outside the file"},
      {"embedded image past the end",
       [](Bytes& b, const AnmEntryLayout&) {
         // Sets the has-image flag and points the image at a 16-byte image header appended at the
         // old end of the file.
         b[ANM_FIELD_HAS_IMAGE] = 1;
         Put32(b, ANM_FIELD_IMAGE_OFFSET, static_cast<int32_t>(b.size()));
         Bytes img(16, 0);
         img[6] = 1, img[8] = 64, img[10] = 64;  // 64 × 64 × 4 bytes, none present
         b.insert(b.end(), img.begin(), img.end());
       },
       kCorrupt, "image rows past the end"},
      {"embedded image format 0",
       [](Bytes& b, const AnmEntryLayout&) {
         b[ANM_FIELD_HAS_IMAGE] = 1;
         Put32(b, ANM_FIELD_IMAGE_OFFSET, static_cast<int32_t>(b.size()));
         // A 1 × 1 image whose 4 pixel bytes are present, so the only thing wrong is format byte
         // 0.
         Bytes img(16 + 4, 0);
         img[8] = 1, img[10] = 1;
         b.insert(b.end(), img.begin(), img.end());
       },
       kCorrupt, "image format index"},
      {"sprite number 2560", [](Bytes& b, const AnmEntryLayout& l) { Put32(b, l.nSpriteDefs + 20, 2560 - 768); },
       "スプライトが格納できません。テーブルが不足しています\r\n", nullptr},
      {"script number 2560",
       [](Bytes& b, const AnmEntryLayout&) {
         int32_t n;
         std::memcpy(&n, b.data() + ANM_FIELD_SPRITE_COUNT, 4);
         // With base 768 the second script's id becomes 2560, one past 2559, the last number
         // RefusalsOutsideTheEntry accepts.
         Put32(b, ANM_HEADER_SIZE + 4 * n + 8, 2560 - 768);
       },
       "アニメが格納できません。テーブルが不足しています\r\n", nullptr},
      {"texture file missing", [](Bytes& b, const AnmEntryLayout& l) { std::memcpy(b.data() + l.nName, "x.png", 6); },
       "error : x.png is not found in arcfile.\r\n"
       "テクスチャ x.png が読み込めません。データが失われてるか壊れています\r\n",
       nullptr},
  };

  // Each case damages a freshly written valid entry: three sprites, scripts 0 and 1, and a texture
  // name long enough that "x.png" and its NUL fit over it.
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnmEntryDesc e = EmptyTextureEntry(3);
    e.textureName = "@ empty texture";  // room for the missing-file name
    e.scripts.push_back({0, SimpleScript()});
    e.scripts.push_back({1, SimpleScript()});
    std::vector<AnmEntryLayout> lay;
    Bytes file = WriteAnmFile({e}, &lay);
    c.damage(file, lay[0]);

    const char* reason = nullptr;
    // Validation on its own is checked only where the case names a reason; with a null reason only
    // the load's outcome is checked.
    int valid = ValidateAnmEntry(file.data(), file.size(), &reason);
    if (c.reason) {
      EXPECT_EQ(valid, -1);
      EXPECT_STREQ(reason, c.reason);
    }
    // Whatever the damage, the load fails, writes exactly the case's line, marks the log fatal and
    // leaves nothing behind.
    EXPECT_EQ(Load(file), -1);
    EXPECT_EQ(m_Env.Log(), Cp932(c.line));
    EXPECT_TRUE(g_LogBuffer.IsFatal());
    ExpectNothingLoaded();
    // Slot 5, which Load targeted, still counts no entry.
    EXPECT_EQ(M().m_aAnmSlots[5].m_nEntryCount, 0);
  }
}

TEST_F(SpriteLoaderTest, RefusalsOutsideTheEntry) {
  // One valid one-sprite entry serves the refusals that depend only on the arguments of the load.
  Bytes good = WriteAnmFile({EmptyTextureEntry(1)});
  // Slot 50 and negative slots.
  for (int slot : {50, 64, -1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(Load(good, slot), -1);
    EXPECT_EQ(m_Env.Log(), Cp932("テクスチャ格納先が足りません\r\n"));
  }
  ExpectNothingLoaded();
  // A negative base makes a negative absolute number.
  EXPECT_EQ(Load(good, 5, -1), -1);
  EXPECT_EQ(m_Env.Log(), Cp932("スプライトが格納できません。テーブルが不足しています\r\n"));
  ExpectNothingLoaded();
  // Id 2559 − base is the last one accepted.
  AnmEntryDesc last = EmptyTextureEntry(1, 2559 - 768);
  // Base 768 plus id 1791 gives sprite 2559.
  EXPECT_EQ(Load(WriteAnmFile({last})), 0);
  EXPECT_EQ(M().m_aSprites[2559].m_nTextureSlot, 5);
  M().ReleaseAnm(5);

  // A missing file: LoadFile's own line, then the loader's.
  ASSERT_TRUE(m_Env.OpenArchive({{"data/other.anm", good}}));
  m_Env.ClearLog();
  // The archive lacks data/test.anm. LoadFile's own line comes first, so only the tail of the log
  // is compared with kCorrupt.
  EXPECT_EQ(M().LoadAnm(5, "data/test.anm", 0), -1);
  std::string log = m_Env.Log();
  EXPECT_EQ(log.substr(log.size() - Cp932(kCorrupt).size()), Cp932(kCorrupt));
  // A null entry.
  m_Env.ClearLog();
  // A null entry of size 0 is refused with kCorrupt alone.
  EXPECT_EQ(M().LoadAnmEntry(5, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(m_Env.Log(), Cp932(kCorrupt));

  // An empty texture the device cannot make is a failed load.
  AnmEntryDesc huge = EmptyTextureEntry(1, 0, 9000);
  EXPECT_EQ(Load(WriteAnmFile({huge})), -1);
  EXPECT_EQ(m_Env.Log(), Cp932("テクスチャ @ が読み込めません。データが失われてるか壊れています\r\n"));
  ExpectNothingLoaded();

  // An alpha image for a texture without alpha.
  AnmEntryDesc e = EmptyTextureEntry(1);
  e.nFormat = 3;  // R5G6B5
  e.alphaName = "data/mask.png";
  ASSERT_TRUE(m_Env.OpenArchive({{"data/test.anm", WriteAnmFile({e})}, {"data/mask.png", Png(4, 4, 0xFFFFFFFF)}}));
  m_Env.ClearLog();
  // The mask is refused for an R5G6B5 texture: first the image's own error line, then the loader's
  // line naming the mask file.
  EXPECT_EQ(M().LoadAnm(5, "data/test.anm", 0), -1);
  EXPECT_EQ(m_Env.Log(), Cp932("error : イメージがαを持っていません\r\n"
                               "テクスチャ data/mask.png が読み込めません。データが失われてるか壊れています\r\n"));
  ExpectNothingLoaded();
}

TEST_F(SpriteLoaderTest, FailingChainedEntryKeepsTheOnesBefore) {
  // a loads into slot 5. b has version 1 and is refused with the version line, so the third entry
  // is never reached.
  AnmEntryDesc a = EmptyTextureEntry(2);
  AnmEntryDesc b = EmptyTextureEntry(1);
  b.nVersion = 1;
  ASSERT_EQ(Load(WriteAnmFile({a, b, EmptyTextureEntry(1)})), -1);
  EXPECT_EQ(m_Env.Log(), Cp932("アニメのバージョンが違います\r\n"));
  EXPECT_NE(M().m_aAnmSlots[5].m_pHeader, nullptr);
  // Slot 5 counts just the one entry that loaded. Slot 6 stays empty, and a's second sprite, 769,
  // keeps its texture.
  EXPECT_EQ(M().m_aAnmSlots[5].m_nEntryCount, 1);
  EXPECT_EQ(M().m_aAnmSlots[6].m_pHeader, nullptr);
  EXPECT_EQ(M().m_aSprites[769].m_nTextureSlot, 5);
  M().ReleaseAnm(5);
  ExpectNothingLoaded();

  // A chained entry whose script lies in the next entry's bytes.
  AnmEntryDesc withScript = EmptyTextureEntry(1);
  withScript.scripts.push_back({0, SimpleScript()});
  std::vector<AnmEntryLayout> lay;
  Bytes chained = WriteAnmFile({withScript, withScript}, &lay);
  // With one sprite, ANM_HEADER_SIZE + 4 + 4 is the first script's offset. Pointing it at the
  // second entry's script sends the first entry outside its own bytes, which is refused as "script
  // offset".
  Put32(chained, ANM_HEADER_SIZE + 4 + 4, static_cast<int32_t>(lay[1].nStart + lay[1].scriptOffsets[0]));
  const char* reason = nullptr;
  EXPECT_EQ(ValidateAnmEntry(chained.data(), chained.size(), &reason), -1);
  EXPECT_STREQ(reason, "script offset");
  EXPECT_EQ(Load(chained), -1);
  EXPECT_EQ(m_Env.Log(), Cp932(kCorrupt));
  ExpectNothingLoaded();

  // Chained past slot 49.
  ASSERT_EQ(Load(WriteAnmFile({a, a}), 49), -1);
  EXPECT_EQ(m_Env.Log(), Cp932("テクスチャ格納先が足りません\r\n"));
  EXPECT_EQ(M().m_aAnmSlots[49].m_nEntryCount, 1);
  M().ReleaseAnm(49);
  ExpectNothingLoaded();
}

TEST_F(SpriteLoaderTest, LoadingIntoAnOccupiedSlotReplacesIt) {
  // The second load into slot 5 drops the first entry's sprites 768 to 770 and its texture. The
  // new entry's id 10 becomes sprite 778.
  ASSERT_EQ(Load(WriteAnmFile({EmptyTextureEntry(3)})), 0);
  ASSERT_EQ(Load(WriteAnmFile({EmptyTextureEntry(1, 10)})), 0);
  EXPECT_EQ(M().m_aSprites[768].m_nTextureSlot, -1);
  EXPECT_EQ(M().m_aSprites[770].m_nTextureSlot, -1);
  EXPECT_EQ(M().m_aSprites[778].m_nTextureSlot, 5);
  EXPECT_EQ(m_Env.m_pDevice->LiveTextureCount(), 1u);
  // Releasing caches: the next draw sets texture, blend and draw mode again.
  M().m_pCurrentTexture = M().m_apTextures[5];
  M().m_bBlend = 1;
  M().m_bDrawMode = 1;
  M().ReleaseAnm(5);
  EXPECT_EQ(M().m_pCurrentTexture, nullptr);
  EXPECT_EQ(M().m_bBlend, 0xFF);
  EXPECT_EQ(M().m_bDrawMode, 0xFF);
  ExpectNothingLoaded();
  // Releasing numbers outside the slots is ignored.
  M().ReleaseAnm(-1);
  M().ReleaseAnm(50);
  M().ReleaseTexture(264);
}

// The bytes the slots' textures hold, from the textures themselves.
uint64_t HeldTextureBytes(const SprtCtrlInf& m) {
  // Recounts the bytes from each texture's width, height and bytes per pixel, so a test can check
  // the manager's running total m_qwTextureBytes against what the textures really hold.
  uint64_t sum = 0;
  for (const platform::Texture* t : m.m_apTextures)
    if (t) sum += uint64_t{t->Width()} * t->Height() * platform::FormatBytesPerPixel(t->Format());
  return sum;
}

// All slots' textures share one budget of 32 MiB, counted in bytes as held (a
// side rounded up to a power of two; 2 bytes a texel in a 16-bit format, 3 in
// R8G8B8): a file chaining more entries than fit loads those that do and
// refuses the next with the texture line, whatever size each declares.
TEST_F(SpriteLoaderTest, AChainOfTexturesStopsWhereTheTextureBudgetEnds) {
  // 32 << 20 is 33554432 bytes, that is 32 MiB.
  EXPECT_EQ(SPRT_TEXTURE_BUDGET, uint64_t{32} << 20);
  const struct {
    const char* what;
    int size, format;
    uint32_t made;  // the side of the texture made
    int fit;        // entries loaded before the refused one
  } cases[] = {
      {"2048 x 2048 A8R8G8B8, 16 MiB", 2048, 1, 2048, 2},
      {"1500 x 1500 made 2048 x 2048", 1500, 1, 2048, 2},
      {"2048 x 2048 R8G8B8, 12 MiB", 2048, 4, 2048, 2},
      {"2048 x 2048 A4R4G4B4, 8 MiB", 2048, 5, 2048, 4},
      {"1024 x 1024 A8R8G8B8, 4 MiB", 1024, 1, 1024, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The chain holds fit + 2 identical entries: the first fit load, the next is refused, and the
    // last is never reached. For example, 2048 × 2048 × 4 is 16 MiB, so two spend the 32 MiB
    // exactly and the third is refused; R8G8B8 at 3 bytes a texel is 12 MiB, so three would need
    // 36 MiB.
    const std::vector<AnmEntryDesc> chain(static_cast<size_t>(c.fit) + 2, EmptyTextureEntry(1, 0, c.size, c.format));
    EXPECT_EQ(Load(WriteAnmFile(chain)), -1);
    EXPECT_EQ(m_Env.Log(), Cp932("テクスチャ @ が読み込めません。データが失われてるか壊れています\r\n"));
    EXPECT_EQ(M().m_aAnmSlots[5].m_nEntryCount, c.fit);
    // The slots from 5 to 5 + fit − 1 hold textures; the refused entry's slot and the one after it
    // hold none.
    for (int i = 0; i < c.fit + 2; ++i) EXPECT_EQ(M().m_apTextures[5 + i] != nullptr, i < c.fit) << i;
    // A declared 1500 is made 2048, so it counts 2048 × 2048 × 4 = 16 MiB, the same as the first
    // case.
    EXPECT_EQ(M().m_apTextures[5]->Width(), c.made);
    EXPECT_EQ(M().m_qwTextureBytes, HeldTextureBytes(M()));
    EXPECT_LE(M().m_qwTextureBytes, SPRT_TEXTURE_BUDGET);
    M().ReleaseAnm(5);
    EXPECT_EQ(M().m_qwTextureBytes, 0u);
    ExpectNothingLoaded();
  }
}

// A texture refused because the budget is spent loads once a slot is
// released, or when it replaces a texture in its own slot: every way a slot
// gets its texture (an empty one, a picture file, an embedded image) counts
// and gives back.
TEST_F(SpriteLoaderTest, ReleasingASlotGivesItsTexturesBytesBack) {
  // Covers the three ways an entry gets its texture: an empty '@' texture with a 256 side, a 48 ×
  // 48 picture made 64 × 64, and an embedded 4 × 4 A8R8G8B8 image.
  AnmEntryDesc empty = EmptyTextureEntry(1);
  AnmEntryDesc picture = EmptyTextureEntry(1);
  picture.textureName = "data/pic.png";
  AnmEntryDesc embedded = EmptyTextureEntry(1);
  embedded.bHasImage = true;
  embedded.textureName.clear();
  embedded.image.nFormat = 1;
  embedded.image.nWidth = embedded.image.nHeight = 4;
  embedded.image.pixels.assign(4 * 4 * 4, 0x80);
  const struct {
    const char* what;
    AnmEntryDesc entry;
    const char* line;
    uint64_t bytes;
  } cases[] = {
      {"empty 256 x 256", empty, "テクスチャ @ が読み込めません。データが失われてるか壊れています\r\n", 256 * 256 * 4},
      {"picture 48 x 48 made 64 x 64", picture,
       "テクスチャ data/pic.png が読み込めません。データが失われてるか壊れています\r\n", 64 * 64 * 4},
      {"embedded 4 x 4", embedded, "テクスチャが読み込めません。データが失われてるか壊れています\r\n", 4 * 4 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two textures of 16 MiB spend the budget.
    ASSERT_TRUE(m_Env.OpenArchive({{"data/full.anm", WriteAnmFile({EmptyTextureEntry(1, 0, 2048)})},
                                   {"data/test.anm", WriteAnmFile({c.entry})},
                                   {"data/pic.png", Png(48, 48, 0xFF204060)}}));
    // Slots 5 and 6 each hold 16 MiB, which is the whole budget, so any further texture is
    // refused, even one of 64 bytes.
    ASSERT_EQ(M().LoadAnm(5, "data/full.anm", 0), 0);
    ASSERT_EQ(M().LoadAnm(6, "data/full.anm", 0), 0);
    EXPECT_EQ(M().m_qwTextureBytes, SPRT_TEXTURE_BUDGET);
    m_Env.ClearLog();
    // Slot 20 at base 1000, so the entry's sprite 0 is number 1000 and must stay without a slot
    // after the refusal.
    EXPECT_EQ(M().LoadAnm(20, "data/test.anm", 1000), -1);
    EXPECT_EQ(m_Env.Log(), Cp932(c.line));
    EXPECT_EQ(M().m_apTextures[20], nullptr);
    EXPECT_EQ(M().m_aSprites[1000].m_nTextureSlot, -1);
    // A full-size texture loaded over one of them fits: its slot's goes first.
    m_Env.ClearLog();
    // Reloading slot 6 gives back its 16 MiB before the new texture is counted, so the total
    // returns to exactly the budget.
    EXPECT_EQ(M().LoadAnm(6, "data/full.anm", 0), 0) << m_Env.Log();
    EXPECT_EQ(M().m_qwTextureBytes, SPRT_TEXTURE_BUDGET);
    // A slot released: the refused one fits.
    M().ReleaseAnm(6);
    // With slot 6 released, 16 MiB are free. The total then becomes 16 MiB plus the case's bytes;
    // for the picture that is 16 MiB + 64 × 64 × 4 = 16 MiB + 16384.
    EXPECT_EQ(M().LoadAnm(20, "data/test.anm", 1000), 0) << m_Env.Log();
    ASSERT_NE(M().m_apTextures[20], nullptr);
    EXPECT_EQ(M().m_aSprites[1000].m_nTextureSlot, 20);
    EXPECT_EQ(M().m_qwTextureBytes, SPRT_TEXTURE_BUDGET / 2 + c.bytes);
    EXPECT_EQ(M().m_qwTextureBytes, HeldTextureBytes(M()));
    M().ReleaseAnm(5);
    M().ReleaseAnm(20);
    EXPECT_EQ(M().m_qwTextureBytes, 0u);
    ExpectNothingLoaded();
  }
}

}  // namespace

namespace {

// The fuzzer's seeds are whole, valid files (so fuzzing starts from inputs
// that reach the scripts and the draw paths).
TEST_F(SpriteLoaderTest, FuzzSeedsLoad) {
  // Each seed file is read from the source tree under tests/fuzz/seeds/fuzz_anm, one byte at a
  // time.
  for (const char* name : {"chained", "single"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(QZ09_SOURCE_DIR) + "/tests/fuzz/seeds/fuzz_anm/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes b;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    // The block passed to LoadAnmBuffer leaves out the seed's first byte.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(b.size() - 1));
    std::memcpy(block, b.data() + 1, b.size() - 1);
    // Each seed loads into slot 3 at base 0 and must give script 0 before the slot is released.
    EXPECT_EQ(M().LoadAnmBuffer(3, block, b.size() - 1, 0), 0) << m_Env.Log();
    EXPECT_NE(M().GetScript(0), nullptr);
    M().ReleaseAnm(3);
  }
}

}  // namespace

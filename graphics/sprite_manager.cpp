// The sprite manager's .anm loader, its textures and the sprite records.
#include "graphics/sprite_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/log.h"
#include "core/device.h"
#include "core/supervisor.h"
#include "graphics/anm_file.h"
#include "platform/gfx/device.h"

// Set by its owner; every hook below, and the screen effects, test it for null before use.
SprtCtrlInf* g_pSprtCtrlInf = nullptr;

namespace {

const char kAnmCorrupt[] = "アニメが読み込めません。データが失われてるか壊れています\r\n";
const char kTextureCorrupt[] = "テクスチャ %s が読み込めません。データが失われてるか壊れています\r\n";

// anm format index → device format.
const platform::TextureFormat kTextureFormatTable[ANM_FORMAT_COUNT] = {
    platform::TextureFormat::Unknown,  platform::TextureFormat::A8R8G8B8, platform::TextureFormat::A1R5G5B5,
    platform::TextureFormat::R5G6B5,   platform::TextureFormat::R8G8B8,   platform::TextureFormat::A4R4G4B4,
};

// Largest side an empty texture may ask for: the largest texture a device
// reports. A larger one is refused with the texture line rather than fitted:
// nothing can be stretched into it, only text laid out at the declared size,
// and a chain of such entries stops at the first instead of taking 32 MB for
// each (here and in the driver).
constexpr int kMaxEmptyTextureSide = static_cast<int>(platform::kMaxTextureSide);

// The bytes a texture of this size and format takes (Unknown, which the
// decoder resolves to a 32-bit format, counts 4).
uint64_t TextureBytes(uint32_t width, uint32_t height, platform::TextureFormat format) {
  // The product is 64-bit so two large sides cannot overflow: 256 × 256 at 4 bytes gives 262144.
  const uint32_t texel = format == platform::TextureFormat::Unknown ? 4 : platform::FormatBytesPerPixel(format);
  return uint64_t{width} * height * texel;
}
uint64_t TextureBytes(const platform::Texture* texture) {
  return TextureBytes(texture->Width(), texture->Height(), texture->Format());
}

// The side a texture made from a file (or an empty one) gets: the next power
// of two. For a picture it is an upper bound: a device that takes less
// halves it.
uint32_t PowerOfTwoSide(uint32_t side) {
  // Smallest power of two not below side: 300 gives 512, 256 gives 256 and 0 gives 1. The loop
  // stops at 2^31, so a larger side cannot shift p to 0 and loop forever.
  uint32_t p = 1;
  while (p < side && p < (1u << 31)) p <<= 1;
  return p;
}

platform::Device* Dev() { return g_Supervisor.m_pDevice; }

// The 16-bit option narrows the formats that have 8 bits per channel.
int NarrowFormat(int formatIndex) {
  // With the option set, the 32-bit and decoder-chosen entries become table index 5 and the 24-bit
  // one becomes index 3; index 1 therefore becomes 5.
  if (!g_Supervisor.HasOption(CONFIG_OPTION_REDUCED_COLOR)) return formatIndex;
  platform::TextureFormat f = kTextureFormatTable[formatIndex];
  if (f == platform::TextureFormat::A8R8G8B8 || f == platform::TextureFormat::Unknown) return 5;
  if (f == platform::TextureFormat::R8G8B8) return 3;
  return formatIndex;
}

bool ValidFormat(int formatIndex) { return formatIndex >= 0 && formatIndex < ANM_FORMAT_COUNT; }

}  // namespace

namespace {

// The core's device set-up and the supervisor's setters reach the sprite
// manager through these hooks.
void ForgetRenderCaches() {
  if (g_pSprtCtrlInf == nullptr) return;
  g_pSprtCtrlInf->InvalidateBlendState();
  g_pSprtCtrlInf->InvalidateVertexFormat();
  g_pSprtCtrlInf->ClearCurrentTexture();
  g_pSprtCtrlInf->InvalidateCameraState();
}
void ReleaseRenderTargets() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseRenderTargets();
}
void FlushSpriteBatch() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
}
// The initialiser of a namespace-scope constant, so the hooks are installed during static
// initialisation. The hook bodies still test g_pSprtCtrlInf, which may not exist yet when they
// run.
const bool kCoreHooksSet = [] {
  g_DeviceHooks.forgetRenderCaches = &ForgetRenderCaches;
  g_DeviceHooks.releaseRenderTargets = &ReleaseRenderTargets;
  g_pfnFlushSpriteBatch = &FlushSpriteBatch;
  return true;
}();

}  // namespace

// Four corners in strip order, white, with uv (0,0), (1,0), (0,1), (1,1).
BatchVertex g_aSprtQuadTemplate[4] = {
    {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
};

SprtCtrlInf::SprtCtrlInf() {
  // -1 marks a record with no texture slot, the same value ClearEntryTables restores.
  for (AnmSprite& r : m_aSprites) r.m_nTextureSlot = -1;
  m_dwTextureFactor = 1;
  m_pCurrentTexture = nullptr;
  m_bBlend = 0;
  m_bDrawMode = 0;
  m_bDepthWrite = 0;
  m_bCamera = 0xFF;
  m_pWorldQuadSprite = nullptr;
  // The batch starts empty, with the write and flush pointers both at its start.
  m_pBatchWrite = m_pBatchFlush = m_aBatch;
}

SprtCtrlInf::~SprtCtrlInf() {
  // Loaded .anm slots go first, since ReleaseAnm also frees their buffers and textures; the second
  // loop catches any texture loaded into a slot directly.
  for (int i = 0; i < SPRT_ANM_SLOT_COUNT; ++i) ReleaseAnm(i);
  for (int i = 0; i < SPRT_TEXTURE_SLOT_COUNT; ++i) ReleaseTexture(i);
  ReleaseQuadVertexBuffer();
}

// ---------------------------------------------------------------------------
// .anm files

const SpriteObserver* g_pSpriteObserver = nullptr;

int SprtCtrlInf::LoadAnm(int slot, const char* path, int base) {
  uint8_t* file = LoadFile(path, 0);
  if (!file) {
    g_LogBuffer.PrintfError(kAnmCorrupt);
    return -1;
  }
  // A non-positive last size passes 0, which the first entry's header read then rejects.
  const int result =
      LoadAnmBuffer(slot, file, LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0, base);
  if (g_pSpriteObserver != nullptr && slot >= 0 && slot < SPRT_ANM_SLOT_COUNT) {
    // The textures made from the images embedded in the entries loaded.
    for (int i = 0; i < m_aAnmSlots[slot].m_nEntryCount && slot + i < SPRT_ANM_SLOT_COUNT; ++i) {
      const AnmSlot& a = m_aAnmSlots[slot + i];
      AnmEntryHeader h;
      if (a.m_pHeader != nullptr && m_apTextures[slot + i] != nullptr &&
          ReadAnmEntryHeader(a.m_pHeader, a.m_dwSize, &h) && h.bHasImage)
        g_pSpriteObserver->file(SprtFileWatched{m_apTextures[slot + i], path, i, false});
    }
  }
  return result;
}

int SprtCtrlInf::LoadAnmBuffer(int slot, uint8_t* file, size_t size, int base) {
  size_t remaining = size;
  uint8_t* entry = file;
  for (int i = 0;; ++i) {
    // Each entry takes the next slot, and its sprite numbers start past the highest id of the
    // entries before it: if the first entry at base 0 uses ids up to 9, it returns 10 and the
    // second starts at base 10. Only the first entry owns the file buffer.
    int result = LoadAnmEntry(slot + i, entry, remaining, base, i == 0);
    if (result < 0) {
      // A failing first entry holds nothing; later ones leave the entries
      // before them loaded (and the buffer owned by the first slot).
      if (i == 0) std::free(file);
      if (slot >= 0 && slot < SPRT_ANM_SLOT_COUNT && i > 0) m_aAnmSlots[slot].m_nEntryCount = i;
      return result;
    }
    AnmEntryHeader h;
    // Already validated by LoadAnmEntry, so the result is not checked again.
    ReadAnmEntryHeader(entry, remaining, &h);
    if (h.nNextOffset == 0) {
      // The entry count is kept on the first slot only; ReleaseAnm uses it to release the slots
      // after it.
      m_aAnmSlots[slot].m_nEntryCount = i + 1;
      return 0;
    }
    // Validated: 0 < next offset < remaining.
    entry += h.nNextOffset;
    remaining -= static_cast<size_t>(h.nNextOffset);
    base += result;
  }
}

int SprtCtrlInf::LoadAnmEntry(int slot, uint8_t* entry, size_t size, int base, int ownsBuffer) {
  if (!entry) {
    g_LogBuffer.PrintfError(kAnmCorrupt);
    return -1;
  }
  if (slot < 0 || slot >= SPRT_ANM_SLOT_COUNT) {
    g_LogBuffer.PrintfError("テクスチャ格納先が足りません\r\n");
    return -1;
  }
  // Whatever the slot held is released before any check, so a failed load leaves the slot empty.
  ReleaseAnm(slot);

  AnmEntryHeader h;
  if (!ReadAnmEntryHeader(entry, size, &h)) {
    g_LogBuffer.PrintfError(kAnmCorrupt);
    return -1;
  }
  if (h.nVersion != ANM_VERSION) {
    g_LogBuffer.PrintfError("アニメのバージョンが違います\r\n");
    return -1;
  }
  // Refused above 32 bits because the slot stores its size as a uint32_t.
  if (size > UINT32_MAX || ValidateAnmEntry(entry, size) != 0) {
    g_LogBuffer.PrintfError(kAnmCorrupt);
    return -1;
  }
  // Trimmed to this entry's own bytes, so the following entries fall outside it.
  size = AnmEntryExtent(h, size);

  // The slot number and the ownership flag are written into the entry's own bytes.
  SprtInstruction::Store<int32_t>(entry + ANM_FIELD_SLOT, slot);
  entry[ANM_FIELD_OWNS_BUFFER] = ownsBuffer ? 1 : 0;

  if (h.bHasImage) {
    if (CreateTextureFromImage(slot, entry + h.nImageOffset, size - static_cast<size_t>(h.nImageOffset),
                               h.nFormat) != 0) {
      g_LogBuffer.PrintfError("テクスチャが読み込めません。データが失われてるか壊れています\r\n");
      return -1;
    }
  } else {
    const char* name = ReadAnmName(entry, size, h.nNameOffset);
    // A name starting with '@' asks for an empty texture of the declared size; any other name is a
    // file to load.
    if (name[0] == '@') {
      if (CreateEmptyTexture(slot, h.nTextureWidth, h.nTextureHeight, h.nFormat) != 0) {
        g_LogBuffer.PrintfError(kTextureCorrupt, name);
        return -1;
      }
    } else if (LoadTexture(slot, name, h.nFormat, h.dwColorKey) != 0) {
      g_LogBuffer.PrintfError(kTextureCorrupt, name);
      return -1;
    }
    if (h.nAlphaNameOffset != 0) {
      const char* alphaName = ReadAnmName(entry, size, h.nAlphaNameOffset);
      if (LoadTextureAlpha(slot, alphaName, h.nFormat, h.dwColorKey) != 0) {
        g_LogBuffer.PrintfError(kTextureCorrupt, alphaName);
        // Without its alpha the texture is dropped, so the entry fails whole.
        ReleaseTexture(slot);
        return -1;
      }
    }
  }

  // Every branch above returned on failure, so the slot holds a texture here.
  platform::Texture* texture = m_apTextures[slot];
  texture->SetPriority(static_cast<uint32_t>(h.nPriority));
  texture->PreLoad();
  platform::SurfaceDesc desc;
  texture->GetLevelDesc(0, &desc);
  const float realWidth = static_cast<float>(desc.width);
  const float realHeight = static_cast<float>(desc.height);

  SprtInstruction::Store<int32_t>(entry + ANM_FIELD_SPRITE_BASE, base);

  int32_t highest = 0;
  // The device's texture may differ from the declared size, so rectangles are scaled by real over
  // declared size: declared 256 and real 512 double every x.
  const float scaleX = realWidth / static_cast<float>(h.nTextureWidth);
  const float scaleY = realHeight / static_cast<float>(h.nTextureHeight);
  for (int i = 0; i < h.nSprites; ++i) {
    AnmSpriteDef def;
    ReadAnmSpriteDef(entry, size, h, i, &def);
    // Widened to 64 bits so base plus id cannot overflow before the range check.
    int64_t n = static_cast<int64_t>(base) + def.id;
    if (n < 0 || n >= SPRT_SPRITE_COUNT) {
      g_LogBuffer.PrintfError("スプライトが格納できません。テーブルが不足しています\r\n");
      // Undoes the records this entry stored before the failing one, so no record points at the
      // texture being released.
      ClearEntryTables(entry, static_cast<uint32_t>(size), base, i, 0);
      ReleaseTexture(slot);
      return -1;
    }
    AnmSprite r = {};
    r.m_fLeft = def.x * scaleX;
    r.m_fTop = def.y * scaleY;
    r.m_fRight = (def.x + def.width) * scaleX;
    r.m_fBottom = (def.y + def.height) * scaleY;
    r.m_fScaleX = scaleX;
    r.m_fScaleY = scaleY;
    r.m_nTextureSlot = slot;
    r.m_fTextureHeight = realHeight;
    r.m_fTextureWidth = realWidth;
    LoadSprite(static_cast<int>(n), &r);
    // highest covers both sprite and script ids and is returned plus one as the next entry's base:
    // ids 0-7 return 8.
    highest = std::max(highest, def.id);
  }
  for (int i = 0; i < h.nScripts; ++i) {
    AnmScriptRef ref;
    ReadAnmScriptRef(entry, size, h, i, &ref);
    int64_t n = static_cast<int64_t>(base) + ref.id;
    if (n < 0 || n >= SPRT_SPRITE_COUNT) {
      g_LogBuffer.PrintfError("アニメが格納できません。テーブルが不足しています\r\n");
      ClearEntryTables(entry, static_cast<uint32_t>(size), base, h.nSprites, i);
      ReleaseTexture(slot);
      return -1;
    }
    // Scripts point into the entry's bytes, so they stay valid only while the slot's buffer is
    // held.
    m_apScripts[n] = entry + ref.offset;
    m_anScriptBase[n] = base;
    highest = std::max(highest, ref.id);
  }

  // Filled only after every step has succeeded; a failed entry leaves the slot's header null.
  AnmSlot& a = m_aAnmSlots[slot];
  a.m_pHeader = entry;
  a.m_nBase = base;
  a.m_dwSize = static_cast<uint32_t>(size);
  a.m_bOwnsBuffer = ownsBuffer ? 1 : 0;
  return highest + 1;
}

// Clears the records and scripts the first spritesDone / scriptsDone
// definitions of the entry stored.
void SprtCtrlInf::ClearEntryTables(uint8_t* entry, uint32_t size, int base, int spritesDone, int scriptsDone) {
  AnmEntryHeader h;
  // Stops quietly if the header cannot be read. Out-of-range ids are skipped because nothing was
  // stored for them.
  if (!ReadAnmEntryHeader(entry, size, &h)) return;
  for (int i = 0; i < spritesDone && i < h.nSprites; ++i) {
    AnmSpriteDef def;
    if (!ReadAnmSpriteDef(entry, size, h, i, &def)) break;
    int64_t n = static_cast<int64_t>(base) + def.id;
    if (n < 0 || n >= SPRT_SPRITE_COUNT) continue;
    std::memset(&m_aSprites[n], 0, sizeof m_aSprites[n]);
    m_aSprites[n].m_nTextureSlot = -1;
  }
  for (int i = 0; i < scriptsDone && i < h.nScripts; ++i) {
    AnmScriptRef ref;
    if (!ReadAnmScriptRef(entry, size, h, i, &ref)) break;
    int64_t n = static_cast<int64_t>(base) + ref.id;
    if (n < 0 || n >= SPRT_SPRITE_COUNT) continue;
    m_apScripts[n] = nullptr;
    m_anScriptBase[n] = 0;
  }
}

void SprtCtrlInf::ReleaseAnm(int slot) {
  if (slot < 0 || slot >= SPRT_ANM_SLOT_COUNT) return;
  AnmSlot& a = m_aAnmSlots[slot];
  if (!a.m_pHeader) return;
  // The entries after the first share its buffer, so they are released before that buffer is freed
  // below.
  for (int i = 1; i < a.m_nEntryCount && slot + i < SPRT_ANM_SLOT_COUNT; ++i) ReleaseAnm(slot + i);

  AnmEntryHeader h;
  ReadAnmEntryHeader(a.m_pHeader, a.m_dwSize, &h);
  ClearEntryTables(a.m_pHeader, a.m_dwSize, a.m_nBase, h.nSprites, h.nScripts);
  // Bumped so that instances holding the old generation stop using this slot.
  ++m_adwSlotGeneration[slot];
  a.m_nBase = 0;
  ReleaseTexture(slot);
  // Entries that do not own the buffer only drop their pointer into it.
  if (a.m_bOwnsBuffer) std::free(a.m_pHeader);
  a.m_pHeader = nullptr;
  a.m_dwSize = 0;
  a.m_nEntryCount = 0;
  a.m_bOwnsBuffer = 0;
  // The cached blend and draw mode are reset along with the current texture, since the texture
  // just freed may have been bound.
  m_bBlend = 0xFF;
  m_bDrawMode = 0xFF;
  ClearCurrentTexture();
}

// ---------------------------------------------------------------------------
// Textures

bool SprtCtrlInf::TextureFits(uint64_t bytes) const {
  // Written as a subtraction so that m_qwTextureBytes + bytes cannot overflow; it is also false
  // when the total is already over budget.
  return m_qwTextureBytes <= SPRT_TEXTURE_BUDGET && bytes <= SPRT_TEXTURE_BUDGET - m_qwTextureBytes;
}

void SprtCtrlInf::HoldTexture(int slot, platform::Texture* texture) {
  m_apTextures[slot] = texture;
  // Counts the created texture's real size, the same amount ReleaseTexture subtracts.
  m_qwTextureBytes += TextureBytes(texture);
}

void SprtCtrlInf::ReleaseTexture(int textureSlot) {
  if (textureSlot < 0 || textureSlot >= SPRT_TEXTURE_SLOT_COUNT) return;
  if (m_apTextures[textureSlot]) {
    // Cached pointers to the texture are cleared before it is released.
    if (m_apTextures[textureSlot] == m_pCurrentTexture) ClearCurrentTexture();
    if (m_apTextures[textureSlot] == m_pWorldQuadTexture) m_pWorldQuadTexture = nullptr;
    m_qwTextureBytes -= TextureBytes(m_apTextures[textureSlot]);
    m_apTextures[textureSlot]->Release();
    m_apTextures[textureSlot] = nullptr;
  }
  // The kept file bytes are freed even when the slot holds no texture.
  std::free(m_apTextureFiles[textureSlot]);
  m_apTextureFiles[textureSlot] = nullptr;
}

int SprtCtrlInf::LoadTexture(int slot, const char* path, int formatIndex, platform::Color colorKey) {
  if (slot < 0 || slot >= SPRT_TEXTURE_SLOT_COUNT || !ValidFormat(formatIndex)) return -1;
  ReleaseTexture(slot);
  // Narrowed only after validation, so the table index stays in range.
  formatIndex = NarrowFormat(formatIndex);
  platform::Device* dev = Dev();
  if (!dev) return -1;
  uint8_t* file = LoadFile(path, 0);
  if (!file) return -1;
  size_t size = LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0;
  // The picture's size is read from its header, before any pixel is decoded.
  platform::ImageInfo info;
  // The budget is checked against the power-of-two bound before any pixel is decoded: a 300 × 200
  // picture at 4 bytes counts as 512 × 256 × 4 = 524288.
  if (platform::GfxFailed(platform::GetImageInfoFromFileInMemory(file, size, &info)) ||
      !TextureFits(TextureBytes(PowerOfTwoSide(info.width), PowerOfTwoSide(info.height),
                                kTextureFormatTable[formatIndex]))) {
    std::free(file);
    return -1;
  }
  platform::Texture* texture = nullptr;
  platform::GfxResult r = platform::CreateTextureFromFileInMemoryEx(
      dev, file, size, platform::kSizeFromFile, platform::kSizeFromFile, 0, 0, kTextureFormatTable[formatIndex],
      platform::Pool::Managed, platform::FilterLinear, platform::FilterDefault, colorKey, nullptr, &texture);
  if (platform::GfxFailed(r) || !texture) {
    std::free(file);
    return -1;
  }
  HoldTexture(slot, texture);
  // The file stays with the slot until ReleaseTexture frees it.
  m_apTextureFiles[slot] = file;
  if (g_pSpriteObserver != nullptr) g_pSpriteObserver->file(SprtFileWatched{texture, path, -1, false});
  return 0;
}

// The declared size is the file's and may be anything: a side beyond the
// largest texture, a texture the budget has no room left for or one the
// device does not make is refused, and the loader logs the texture line,
// rather than the slot being left without a texture for the entry's sprites
// to be read against.
int SprtCtrlInf::CreateEmptyTexture(int slot, int width, int height, int formatIndex) {
  if (slot < 0 || slot >= SPRT_TEXTURE_SLOT_COUNT || !ValidFormat(formatIndex)) return -1;
  // These checks return before the release, so a refused size keeps the slot's old texture.
  if (width <= 0 || height <= 0 || width > kMaxEmptyTextureSide || height > kMaxEmptyTextureSide) return -1;
  ReleaseTexture(slot);
  platform::Device* dev = Dev();
  if (!dev) return -1;
  if (!TextureFits(TextureBytes(PowerOfTwoSide(static_cast<uint32_t>(width)),
                                PowerOfTwoSide(static_cast<uint32_t>(height)), kTextureFormatTable[formatIndex])))
    return -1;
  // Not narrowed by the 16-bit option: these textures receive drawn text.
  platform::Texture* texture = nullptr;
  platform::GfxResult r =
      platform::CreateTextureHelper(dev, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, 0,
                                    kTextureFormatTable[formatIndex], platform::Pool::Managed, &texture);
  if (platform::GfxFailed(r) || !texture) return -1;
  HoldTexture(slot, texture);
  return 0;
}

int SprtCtrlInf::CreateTextureFromImage(int slot, const uint8_t* image, size_t imageSize, int formatIndex) {
  if (slot < 0 || slot >= SPRT_TEXTURE_SLOT_COUNT || !ValidFormat(formatIndex) || !image) return -1;
  ReleaseTexture(slot);
  formatIndex = NarrowFormat(formatIndex);
  platform::Device* dev = Dev();
  if (!dev || imageSize < ANM_IMAGE_HEADER_SIZE) return -1;

  int16_t imageFormat = SprtInstruction::Load<int16_t>(image + 6);
  int16_t width = SprtInstruction::Load<int16_t>(image + 8);
  int16_t height = SprtInstruction::Load<int16_t>(image + 10);
  // Format index 0, the decoder's choice, is refused for the pixels themselves, which need a
  // concrete layout.
  if (imageFormat < 1 || imageFormat >= ANM_FORMAT_COUNT || width <= 0 || height <= 0) return -1;
  const size_t rowBytes = static_cast<size_t>(width) * AnmFormatBytesPerPixel(imageFormat);
  // The pixel rows must fit after the header: 64 × 32 at 2 bytes needs 4096 bytes.
  if (rowBytes * static_cast<size_t>(height) > imageSize - ANM_IMAGE_HEADER_SIZE) return -1;
  // An entry format that leaves the choice to the decoder keeps the image's.
  platform::TextureFormat target = kTextureFormatTable[formatIndex];
  if (target == platform::TextureFormat::Unknown) target = kTextureFormatTable[imageFormat];
  if (!TextureFits(TextureBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(height), target))) return -1;

  platform::Surface* surface = nullptr;
  // The pixels go into a surface in the image's own format, copied row by row to honour its pitch.
  // LoadSurfaceFromSurface then converts them into the target format.
  if (platform::GfxFailed(dev->CreateImageSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                  kTextureFormatTable[imageFormat], &surface)) ||
      !surface)
    return -1;
  platform::LockedRect lr;
  if (platform::GfxFailed(surface->LockRect(&lr, nullptr, 0))) {
    surface->Release();
    return -1;
  }
  const uint8_t* rows = image + ANM_IMAGE_HEADER_SIZE;
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.pitch, rows + rowBytes * y, rowBytes);
  surface->UnlockRect();

  platform::Texture* texture = nullptr;
  platform::GfxResult r = dev->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, 0, target,
                                             platform::Pool::Managed, &texture);
  if (platform::GfxFailed(r) || !texture) {
    surface->Release();
    return -1;
  }
  platform::Surface* level = nullptr;
  r = texture->GetSurfaceLevel(0, &level);
  if (platform::GfxSucceeded(r))
    r = platform::LoadSurfaceFromSurface(level, nullptr, surface, nullptr, platform::FilterLinear, 0);
  if (level) level->Release();
  surface->Release();
  if (platform::GfxFailed(r)) {
    texture->Release();
    return -1;
  }
  HoldTexture(slot, texture);
  return 0;
}

int SprtCtrlInf::LoadTextureAlpha(int slot, const char* path, int formatIndex, platform::Color colorKey) {
  (void)formatIndex;  // the alpha image takes the slot texture's own format
  if (slot < 0 || slot >= SPRT_TEXTURE_SLOT_COUNT) return -1;
  platform::Device* dev = Dev();
  uint8_t* file = LoadFile(path, 0);
  if (!file) return -1;
  size_t size = LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0;
  platform::Texture* texture = m_apTextures[slot];
  if (!texture || !dev) {
    std::free(file);
    return -1;
  }
  const platform::TextureFormat format = texture->Format();
  // Only formats with an alpha channel can take an alpha image.
  if (format != platform::TextureFormat::A8R8G8B8 && format != platform::TextureFormat::A4R4G4B4 &&
      format != platform::TextureFormat::A1R5G5B5) {
    g_LogBuffer.PrintfError("error : イメージがαを持っていません\r\n");
    std::free(file);
    return -1;
  }
  platform::Texture* alpha = nullptr;
  // The alpha image is decoded in the texture's own format into system memory, with one level, so
  // it can be locked for reading.
  platform::GfxResult r = platform::CreateTextureFromFileInMemoryEx(
      dev, file, size, platform::kSizeFromFile, platform::kSizeFromFile, 1, 0, format, platform::Pool::SystemMem,
      platform::FilterLinear, platform::FilterDefault, colorKey, nullptr, &alpha);
  if (platform::GfxFailed(r) || !alpha) {
    std::free(file);
    return -1;
  }
  platform::LockedRect dst, src;
  if (platform::GfxFailed(texture->LockRect(0, &dst, nullptr, 0))) {
    alpha->Release();
    std::free(file);
    return -1;
  }
  if (platform::GfxFailed(alpha->LockRect(0, &src, nullptr, platform::LockReadOnly))) {
    texture->UnlockRect(0);
    alpha->Release();
    std::free(file);
    return -1;
  }
  // Only the overlap: an alpha image smaller than the texture leaves the
  // rest of the texture's alpha as decoded.
  const uint32_t width = std::min(texture->Width(), alpha->Width());
  const uint32_t height = std::min(texture->Height(), alpha->Height());
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* d = static_cast<uint8_t*>(dst.pBits) + static_cast<size_t>(y) * dst.pitch;
    const uint8_t* s = static_cast<const uint8_t*>(src.pBits) + static_cast<size_t>(y) * src.pitch;
    for (uint32_t x = 0; x < width; ++x) {
      if (format == platform::TextureFormat::A8R8G8B8) {
        d[4 * x + 3] = s[4 * x];  // alpha := blue
      } else {
        uint16_t dp, sp;
        std::memcpy(&dp, d + 2 * x, 2);
        std::memcpy(&sp, s + 2 * x, 2);
        // For 4-bit alpha, the source's low nibble becomes the alpha: source 0x0F0A gives alpha
        // 0xA. For 1-bit alpha, bit 4 of the source becomes the alpha bit.
        if (format == platform::TextureFormat::A4R4G4B4)
          dp = static_cast<uint16_t>((dp & 0x0FFFu) | ((sp & 0x000Fu) << 12));
        else
          dp = static_cast<uint16_t>((dp & 0x7FFFu) | (((sp >> 4) & 1u) << 15));
        std::memcpy(d + 2 * x, &dp, 2);
      }
    }
  }
  alpha->UnlockRect(0);
  texture->UnlockRect(0);
  alpha->Release();
  std::free(file);
  if (g_pSpriteObserver != nullptr) g_pSpriteObserver->file(SprtFileWatched{texture, path, -1, true});
  return 0;
}

// ---------------------------------------------------------------------------
// Sprite records

void SprtCtrlInf::LoadSprite(int n, const AnmSprite* record) {
  if (n < 0 || n >= SPRT_SPRITE_COUNT) return;
  AnmSprite& r = m_aSprites[n];
  r = *record;
  // Each stored record gets the next number of a running count.
  r.m_nLoadSeq = m_nLoadSeq++;
  // The uv values divide by the real texture size, while the width and height return to declared
  // units: left 0 and right 64 at scale 2 give width 32.
  r.m_fULeft = r.m_fLeft / r.m_fTextureWidth;
  r.m_fURight = r.m_fRight / r.m_fTextureWidth;
  r.m_fVTop = r.m_fTop / r.m_fTextureHeight;
  r.m_fVBottom = r.m_fBottom / r.m_fTextureHeight;
  r.m_fWidth = (r.m_fRight - r.m_fLeft) / r.m_fScaleX;
  r.m_fHeight = (r.m_fBottom - r.m_fTop) / r.m_fScaleY;
}

int SprtCtrlInf::ScriptSlot(const uint8_t* script) const {
  // Entries never overlap: each one's bytes end where the next one begins.
  for (int i = 0; i < SPRT_ANM_SLOT_COUNT; ++i) {
    const AnmSlot& a = m_aAnmSlots[i];
    if (a.m_pHeader && script >= a.m_pHeader && script < a.m_pHeader + a.m_dwSize) return i;
  }
  return -1;
}

void SprtCtrlInf::CreateQuadVertexBuffer() {
  static const WorldQuadVertex kQuad[4] = {
      {-128.0f, -128.0f, 0.0f, 0.0f, 0.0f},
      {128.0f, -128.0f, 0.0f, 1.0f, 0.0f},
      {-128.0f, 128.0f, 0.0f, 0.0f, 1.0f},
      {128.0f, 128.0f, 0.0f, 1.0f, 1.0f},
  };
  for (int i = 0; i < 4; ++i) {
    m_aWorldQuad[i] = kQuad[i];
    // A coloured copy of the same corners in white.
    m_aWorldQuadColor[i] = {kQuad[i].x, kQuad[i].y, kQuad[i].z, 0xFFFFFFFFu, kQuad[i].u, kQuad[i].v};
  }
  platform::Device* dev = Dev();
  // With the option set or no device, only the in-memory copies are made; an existing buffer is
  // kept as is.
  if (g_Supervisor.HasOption(CONFIG_OPTION_NO_VERTEX_BUFFER) || !dev || m_pWorldQuadVB) return;
  platform::VertexBuffer* vb = nullptr;
  if (platform::GfxFailed(dev->CreateVertexBuffer(sizeof m_aWorldQuad, 0, platform::kFvfWorldTextured,
                                                  platform::Pool::Managed, &vb)) ||
      !vb)
    return;
  uint8_t* data = nullptr;
  if (platform::GfxSucceeded(vb->Lock(0, sizeof m_aWorldQuad, &data, 0)) && data) {
    std::memcpy(data, m_aWorldQuad, sizeof m_aWorldQuad);
    vb->Unlock();
  }
  m_pWorldQuadVB = vb;
}

void SprtCtrlInf::ReleaseQuadVertexBuffer() {
  if (m_pWorldQuadVB) {
    m_pWorldQuadVB->Release();
    m_pWorldQuadVB = nullptr;
  }
}

void SprtCtrlInf::ResetFrameState() {
  // Called between frames so the first draw sets every state again, with a neutral colour
  // multiplier and no shake offset.
  InvalidateRenderCache();
  m_dwColorMul = SPRT_COLOR_MUL_NEUTRAL;
  m_nColorMulEnabled = 0;
  m_fDrawOffsetX = m_fDrawOffsetY = 0.0f;
}

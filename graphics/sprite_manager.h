// The sprite manager: .anm files loaded into 50 numbered slots with one
// texture each, the system-wide tables of 2,560 sprite records and 2,560
// sprite scripts indexed by absolute number, the binding of sprites and
// scripts to SprtInf instances and their per-frame step, the frame-wide quad
// batch with its render-state cache, and every sprite draw path.
//
// One object, created on the heap at the restart point and reached through
// g_pSprtCtrlInf. Nothing in it is allocated per frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/sprite.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

namespace platform {
class Texture;
class VertexBuffer;
class Surface;
}  // namespace platform

constexpr int SPRT_SPRITE_COUNT = 2560;   // sprite records and script entries
constexpr int SPRT_ANM_SLOT_COUNT = 50;
constexpr int SPRT_TEXTURE_SLOT_COUNT = 264;  // only 0-49 are ever filled
// Bytes the textures of all slots may hold at once: width x height x bytes
// per texel of each, as the device holds it. The sample game holds at most
// 9,961,472 (9.5 MiB) at once, at its title (the text texture's 512 x 2048
// and the title picture's 1024 x 1024, at 4 bytes, are most of it), and
// 9,699,328 in a stage: measured at every texture made over the golden
// trace's play and the title, records, result and music-room tests (a test
// that starts a game straight from the title, its picture still held,
// reaches 13,893,632). 32 MiB is more than three times the most, or all of
// it and one texture of the largest size (16 MiB) besides. A texture past it
// is refused with its texture line: a sprite file chaining entries of the
// largest size stops at the third instead of taking 16 MB for each here and
// as much again in the driver.
constexpr uint64_t SPRT_TEXTURE_BUDGET = uint64_t{32} << 20;
constexpr int SPRT_BATCH_QUADS = 8192;        // one frame's budget
constexpr int SPRT_BATCH_VERTICES = SPRT_BATCH_QUADS * 6;
constexpr platform::Color SPRT_COLOR_MUL_NEUTRAL = 0x80808080u;  // 0x80 is 1.0 per channel

// One sprite record: a rectangle of a slot's texture.
struct AnmSprite {
  int32_t m_nTextureSlot;  // -1: empty record
  float m_fLeft, m_fTop, m_fRight, m_fBottom;  // real texture pixels
  float m_fTextureHeight, m_fTextureWidth;     // real size of level 0
  float m_fULeft, m_fVTop, m_fURight, m_fVBottom;
  float m_fHeight, m_fWidth;    // declared pixels (the size the file gave)
  float m_fScaleX, m_fScaleY;   // real texture size / declared texture size
  int32_t m_nLoadSeq;
};

struct AnmSlot {
  uint8_t* m_pHeader;     // the loaded entry (its AnmEntryHeader); null: empty
  int32_t m_nBase;        // sprite/script base of the entry
  int32_t m_nEntryCount;  // entries of the file; first slot of a file only
  uint32_t m_dwSize;      // bytes from the entry to the end of its file buffer
  // The owns-buffer byte as loaded: kept here because scripts of an earlier
  // chained entry may write into this entry's bytes.
  uint8_t m_bOwnsBuffer;
};

// Pre-transformed vertex of the batch and the strips (28 bytes).
struct BatchVertex {
  float x, y;   // screen pixels
  float z;      // depth 0..1
  float rhw;    // always 1
  platform::Color diffuse;
  float u, v;
};
static_assert(sizeof(BatchVertex) == 28, "BatchVertex is the 28-byte screen vertex");

// The 256 × 256 world quad, from a vertex buffer (20 bytes) or, without
// vertex buffers, from memory with a diffuse colour (24 bytes).
struct WorldQuadVertex {
  float x, y, z, u, v;
};
struct WorldQuadColorVertex {
  float x, y, z;
  platform::Color diffuse;
  float u, v;
};

// Options of DrawQuad.
enum SprtQuadOption : int {
  SPRT_QUAD_SNAP = 0x1,         // corners to pixel centres
  SPRT_QUAD_KEEP_COLORS = 0x2,  // the template's colours stay
};

// The four corners of the rotated, projected and 3D paths: 0 top-left,
// 1 top-right, 2 bottom-left, 3 bottom-right. Callers may fill positions (and
// colours with SPRT_QUAD_KEEP_COLORS) and call DrawQuad; the queueing reads
// them and leaves them as they are. The axis-aligned paths keep their corners
// in registers.
extern BatchVertex g_aSprtQuadTemplate[4];

// x' = x cos − y sin + ox, y' = x sin + y cos + oy.
void RotatePoint2D(float* outX, float* outY, float x, float y, float sine, float cosine, float originX, float originY);

// Colour times the multiplier: each channel min(255, c × factor >> 7).
// Inline: the quad path would otherwise make a call of it.
inline platform::Color ApplyColorMultiplier(platform::Color c, platform::Color multiplier) {
  platform::Color out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t v = ((c >> shift) & 0xFFu) * ((multiplier >> shift) & 0xFFu) >> 7;
    out |= (v > 255u ? 255u : v) << shift;
  }
  return out;
}

class SprtCtrlInf {
 public:
  SprtCtrlInf();
  ~SprtCtrlInf();

  // ---- .anm files, textures and sprite records (graphics/sprite_manager.cpp)
  // The whole file from the archive into slot and the following slots, one
  // per chained entry. 0 or -1.
  int LoadAnm(int slot, const char* path, int base);
  // The same for a whole file already in memory (a malloc block the slot
  // takes over; freed here when the first entry fails).
  int LoadAnmBuffer(int slot, uint8_t* file, size_t size, int base);
  // One entry (size: bytes from entry to the end of its buffer). Highest id
  // + 1 (>= 1), or -1 with nothing of the entry left loaded.
  int LoadAnmEntry(int slot, uint8_t* entry, size_t size, int base, int ownsBuffer);
  // Slot 0-49 and its chained followers; other numbers are ignored.
  void ReleaseAnm(int slot);
  // 0-263; other numbers are ignored.
  void ReleaseTexture(int textureSlot);
  // The three ways a slot's texture is made refuse (-1) a texture the
  // slots' texture budget has no room left for.
  int LoadTexture(int slot, const char* path, int formatIndex, platform::Color colorKey);
  int CreateEmptyTexture(int slot, int width, int height, int formatIndex);
  // image: an embedded AnmImage of imageSize bytes (header and rows).
  int CreateTextureFromImage(int slot, const uint8_t* image, size_t imageSize, int formatIndex);
  int LoadTextureAlpha(int slot, const char* path, int formatIndex, platform::Color colorKey);
  void LoadSprite(int n, const AnmSprite* record);
  // Null outside 0-2559.
  AnmSprite* GetSprite(int n) { return n >= 0 && n < SPRT_SPRITE_COUNT ? &m_aSprites[n] : nullptr; }
  // The record has a texture and still belongs to the file the instance
  // took it from (nor is the instance running a script of a released file).
  // Inline: every sprite draw asks it, some twice.
  bool HasTexture(const SprtInf* sprt) const {
    const AnmSprite* r = sprt->m_pSprite;
    return r && r->m_nTextureSlot >= 0 && r->m_nTextureSlot < SPRT_TEXTURE_SLOT_COUNT &&
           m_apTextures[r->m_nTextureSlot] != nullptr && IsSpriteCurrent(sprt) &&
           (sprt->m_pScript == nullptr || IsScriptCurrent(sprt));
  }
  // The slot whose loaded entry holds the script instruction, or -1 (a
  // script outside every slot).
  int ScriptSlot(const uint8_t* script) const;
  // The instance's script and sprite record come from the files their
  // slots hold now.
  bool IsScriptCurrent(const SprtInf* s) const {
    return s->m_bScriptSlot == 0 || m_adwSlotGeneration[s->m_bScriptSlot - 1] == s->m_dwScriptGeneration;
  }
  bool IsSpriteCurrent(const SprtInf* s) const {
    return s->m_bSpriteSlot == 0 || m_adwSlotGeneration[s->m_bSpriteSlot - 1] == s->m_dwSpriteGeneration;
  }
  // The script entry of absolute number n, or null.
  uint8_t* GetScript(int n) const { return n >= 0 && n < SPRT_SPRITE_COUNT ? m_apScripts[n] : nullptr; }
  int GetScriptBase(int n) const { return n >= 0 && n < SPRT_SPRITE_COUNT ? m_anScriptBase[n] : 0; }
  platform::Texture* GetTexture(int textureSlot) const {
    return textureSlot >= 0 && textureSlot < SPRT_TEXTURE_SLOT_COUNT ? m_apTextures[textureSlot] : nullptr;
  }
  // The world-quad vertices, and the vertex buffer unless ConfigOption bit 1.
  void CreateQuadVertexBuffer();
  void ReleaseQuadVertexBuffer();

  // Per-update reset (the supervisor's update): render cache forgotten,
  // multiplier neutral and off, draw offset 0, 0.
  void ResetFrameState();

  // ---- Instances and scripts (graphics/sprite_script.cpp) -----------------
  // 0, or -1 when record n is empty (the instance is then unchanged).
  int SetSprite(SprtInf* sprt, int n);
  int ResetAndSetSprite(SprtInf* sprt, int n);
  // Null clears the whole instance; else initialise, start and run the
  // first step.
  void SetScript(SprtInf* sprt, uint8_t* script);
  // m_nScript := n, then SetScript with script entry n.
  void StartScript(SprtInf* sprt, int n);
  // The same from position 0 with the glyph size 15 × 15.
  void StartScriptAtOrigin(SprtInf* sprt, int n);
  // 0 while the script runs; 1 when there is none or it ended in this call.
  int RunScript(SprtInf* sprt);
  // The same without the short step for an instance that only waits.
  int RunScriptFull(SprtInf* sprt);
  void InterruptSprts(SprtInf* sprts, int count, int n);
  void RunSprts(SprtInf* sprts, int count);
  void SetSprtScripts(SprtInf* sprts, int first, int count);

  // ---- Quad batch and render-state cache (graphics/quad_batch.cpp) --------
  void ResetBatch();
  void FlushBatch();
  // A full array is drawn and rewound rather than written past: the quads
  // queued so far share the current state, so the picture stays intact.
  void AddQuad(const BatchVertex* c) {
    if (m_pBatchWrite + 6 > m_aBatch + SPRT_BATCH_VERTICES) {
      FlushBatch();
      ResetBatch();
    }
    BatchVertex* w = m_pBatchWrite;
    w[0] = c[0];
    w[1] = c[1];
    w[2] = c[2];
    w[3] = c[1];
    w[4] = c[2];
    w[5] = c[3];
    m_pBatchWrite = w + 6;
    ++m_nQuadCount;
  }
  // The common 2D step over g_aSprtQuadTemplate (positions already set).
  int DrawQuad(SprtInf* sprt, int options) { return HasTexture(sprt) ? QueueTexturedQuad(sprt, options) : -1; }
  // DrawQuad for an instance the caller has found HasTexture of.
  int QueueTexturedQuad(SprtInf* sprt, int options);
  // Inline: every 2D sprite asks it, and mostly nothing changes.
  void SetRenderState2D(const SprtInf* sprt) {
    const uint8_t blend = (sprt->m_dwFlags & SprtFlags::Additive) ? 1 : 0;
    const uint8_t noWrite = (sprt->m_dwFlags & SprtFlags::NoZWrite) ? 1 : 0;
    if (blend != m_bQuadBlend || noWrite != m_bDepthWrite) SetBlendAndDepth(sprt, true);
  }
  void SetRenderState3D(const SprtInf* sprt);
  // The texture factor goes with the blend: a device reset loses both.
  void InvalidateBlendState() { m_bBlend = 0xFF; m_bDepthWrite = 0xFF; m_dwTextureFactor = 1; }
  void InvalidateVertexFormat() { m_bDrawMode = 0xFF; m_pWorldQuadSprite = nullptr; }
  void ClearCurrentTexture() { m_pCurrentTexture = nullptr; m_pWorldQuadSprite = nullptr; m_pWorldQuadTexture = nullptr; }
  void InvalidateCameraState() { m_bCamera = 0xFF; }
  // Everything at once, the texture factor included (after a device reset or
  // drawing outside the manager).
  void InvalidateRenderCache();

  // ---- Draw paths (graphics/draw_paths.cpp); 0 drawn, -1 not --------------
  int Draw(SprtInf* sprt);
  int DrawNoSnap(SprtInf* sprt);
  // Most sprites drawn rotated are not turned: inline, so their callers
  // reach Draw without a call of their own.
  int DrawRotated(SprtInf* sprt) { return sprt->m_vRotation.z == 0.0f ? Draw(sprt) : DrawTurned(sprt); }
  // DrawRotated of an instance turned by a nonzero angle whose sine and
  // cosine the caller has (std::sin and std::cos of m_vRotation.z).
  int DrawTurnedBy(SprtInf* sprt, float sine, float cosine);
  // Draw for an instance the caller has found IsDrawable and HasTexture of,
  // with its half size worked out here or given (HalfSize's).
  int QueueTexturedUpright(SprtInf* sprt);
  int QueueTexturedUpright(SprtInf* sprt, float w, float h);
  // The half size the 2D paths draw an instance at; -1 without a texture.
  int HalfSize(const SprtInf* sprt, float* w, float* h) const;
  int DrawProjected(SprtInf* sprt);
  int Draw3D(SprtInf* sprt);
  int DrawWorldQuad(SprtInf* sprt);
  int DrawStrip(SprtInf* sprt, BatchVertex* vertices, int count);
  // The batch's room for the triangle list DrawStrip makes of a strip of
  // count vertices, taken, after the flushes and state changes DrawStrip
  // makes: the caller writes all 3 × (count - 2) vertices before anything
  // else draws, list vertices 3i to 3i + 2 as strip vertices i, i + 1, i + 2
  // (i, i + 2, i + 1 for an odd i). Null, with nothing changed, where
  // DrawStrip would draw nothing or draw the strip by itself (longer than
  // the batch).
  BatchVertex* ReserveStripList(SprtInf* sprt, int count);
  int ProjectSprt(SprtInf* sprt);
  int TransformSprt3D(SprtInf* sprt);
  int BuildStripVertices(SprtInf* sprt, BatchVertex* vertices, int count);

  // ---- Members, in the record's order -------------------------------------
  platform::Color m_dwColorMul{};  // blue, green, red, alpha factors; 0x80 is 1.0
  int32_t m_nColorMulEnabled{};
  float m_fDrawOffsetX{}, m_fDrawOffsetY{};  // added to every 2D vertex (shake)
  AnmSprite m_aSprites[SPRT_SPRITE_COUNT]{};
  platform::Texture* m_apTextures[SPRT_TEXTURE_SLOT_COUNT]{};
  uint8_t* m_apTextureFiles[SPRT_TEXTURE_SLOT_COUNT]{};  // image file a texture came from
  // Bytes the slots' textures hold (width x height x bytes per texel of
  // each); kept within SPRT_TEXTURE_BUDGET.
  uint64_t m_qwTextureBytes{};
  int32_t m_nLoadSeq{};
  uint8_t* m_apScripts[SPRT_SPRITE_COUNT]{};  // first instruction inside a loaded buffer
  int32_t m_anScriptBase[SPRT_SPRITE_COUNT]{};
  AnmSlot m_aAnmSlots[SPRT_ANM_SLOT_COUNT]{};
  // Counts the releases of each slot: instances compare it with the value
  // their script and sprite were bound at.
  uint32_t m_adwSlotGeneration[SPRT_ANM_SLOT_COUNT]{};

  // ---- Full-screen surface slots (graphics/surfaces.cpp) ------------------
  // Slots 0-31; other numbers are refused. 0 or -1.
  int LoadSurface(int slot, const char* path);
  void ReleaseSurface(int slot);
  // The slot's picture from (sx, sy) to its lower-right corner onto the back
  // buffer at (dx, dy), clipped to both surfaces; flushes the sprite batch.
  void CopySurfaceToBackBuffer(int slot, int sx, int sy, int dx, int dy);
  // Before a device reset: the 32 targets go, the system copies stay.
  void ReleaseRenderTargets();
  // 0 queued, -1 when a request is already pending (this one is dropped).
  int RequestCapture(int textureSlot, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
  // Right after each Present: performs the pending request, if any.
  void RunPendingCapture();
  void CaptureBackBuffer(int textureSlot, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
  // Between the level-0 surfaces of two texture slots (scaled).
  void CopyTextureRect(int dstSlot, int srcSlot, const platform::Rect* dstRect, const platform::Rect* srcRect);

  // ---- Text drawn into textures (graphics/text_surface.cpp) ---------------
  // colorBgr: 0x00BBGGRR; outline -1 thin, any other value thick.
  void DrawSprtText(int textureSlot, int x, int y, int bandWidth, int glyphWidth, int glyphHeight,
                    uint32_t colorBgr, int outline, const char* text, float scaleX, float scaleY);
  void PrintToSprt(SprtInf* sprt, uint32_t colorBgr, int outline, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void PrintToSprtRight(SprtInf* sprt, uint32_t colorBgr, int outline, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void PrintToSprtCentered(SprtInf* sprt, uint32_t colorBgr, int outline, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  static constexpr int kSurfaceSlots = 32;
  platform::Surface* m_apSurfaces[kSurfaceSlots]{};        // target; null after a reset or empty
  platform::Surface* m_apSurfaceCopies[kSurfaceSlots]{};   // system copy, survives a reset
  platform::ImageInfo m_aSurfaceInfo[kSurfaceSlots]{};     // the decoded file's description

  // ---- Render-state cache --------------------------------------------------
  platform::Color m_dwTextureFactor{};    // 1 at construction
  platform::Texture* m_pCurrentTexture{}; // null: unknown
  uint8_t m_bBlend{};        // 0 normal, 1 additive, 0xFF unknown
  uint8_t m_bDrawMode{};     // 1 batch, 2 world quad, 3 lone strip; 0 or 0xFF unknown
  uint8_t m_bDepthWrite{};   // 0 on, 1 off, 0xFF unknown
  uint8_t m_bCamera{};       // 0 screen, 1 stage, 0xFF unknown
  // The world-quad texture matrix was last set for this record at this
  // scroll and texture.
  AnmSprite* m_pWorldQuadSprite{};
  float m_fWorldQuadScrollU{}, m_fWorldQuadScrollV{};
  platform::Texture* m_pWorldQuadTexture{};
  platform::VertexBuffer* m_pWorldQuadVB{};
  WorldQuadVertex m_aWorldQuad[4]{};
  WorldQuadColorVertex m_aWorldQuadColor[4]{};

  // ---- Quad batch ------------------------------------------------------------
  int32_t m_nQuadCount{};       // quads appended since the last flush (strips join as triangles)
  BatchVertex m_aBatch[SPRT_BATCH_VERTICES]{};
  BatchVertex* m_pBatchWrite{};  // next free vertex
  BatchVertex* m_pBatchFlush{};  // first vertex not yet drawn
  // Where the device draws both blends in one pass, a change between them
  // does not end the batch: the queued triangles are kept as runs of one
  // blend each (0 normal, 1 additive; the last one open, taking the next
  // quads), and the flush draws several runs in one call with each
  // triangle's blend spelt out in m_abBatchAdditive.
  struct BlendRun {
    int32_t start;  // first triangle, counted from m_aBatch
    uint8_t additive;
  };
  static constexpr int kBlendRuns = 256;
  BlendRun m_aBlendRuns[kBlendRuns]{};
  int32_t m_nBlendRuns = 1;  // from m_pBatchFlush on; never 0
  uint8_t m_bQuadBlend{};    // the open run's blend
  uint8_t m_abBatchAdditive[SPRT_BATCH_VERTICES / 3]{};
  // The next quads blend so (a new run where it changes).
  void NoteQuadBlend(uint8_t blend);

  // ---- The two cameras of the 3D paths, provided by the stage -------------
  // Set up the stage or the screen camera (view and projection into the
  // supervisor and onto the device). Null screen hook: the supervisor's
  // matrices are set as they stand.
  void (*m_pfnSetupStageCamera)() = nullptr;
  void (*m_pfnSetupScreenCamera)() = nullptr;
  // Unit side vector of the stage camera's current block (ProjectSprt).
  platform::Vector3 m_vStageCameraSide{};

  // ---- Back-buffer capture request (graphics/surfaces.cpp) ----------------
  // One request; the HUD and the dialogue may fill the fields directly when
  // m_nCaptureSlot is below 0.
  int32_t m_nCaptureSlot = -1;  // texture slot; -1 none pending
  int32_t m_nCaptureSrcX{}, m_nCaptureSrcY{}, m_nCaptureSrcW{}, m_nCaptureSrcH{};
  int32_t m_nCaptureDstX{}, m_nCaptureDstY{}, m_nCaptureDstW{}, m_nCaptureDstH{};

 private:
  // A quad's final screen corners (the template's order) and their bounds.
  struct QuadCorners {
    float x[4], y[4], z[4], rhw[4];
    float minX, maxX, minY, maxY;
    // The bounds from the corners, taken in the corners' order (the order
    // fixes which NaN a bound keeps).
    void TakeBounds() {
      minX = maxX = x[0];
      minY = maxY = y[0];
      for (int i = 1; i < 4; ++i) {
        minX = x[i] < minX ? x[i] : minX;
        maxX = x[i] > maxX ? x[i] : maxX;
        minY = y[i] < minY ? y[i] : minY;
        maxY = y[i] > maxY ? y[i] : maxY;
      }
    }
  };
  // The common tail of QueueTexturedQuad and the 2D paths that build their corners in
  // registers (graphics/quad_queue_inline.h): culled by the bounds against
  // the viewport, then queued with the sprite's texture coordinates, colour
  // (or the template's with SPRT_QUAD_KEEP_COLORS) and state. 0.
  inline int QueueCorners(SprtInf* sprt, const QuadCorners& q, int options);
  // Its end where a state changes or the batch is full: the texture, the
  // draw mode and the blend and depth writes, then the six vertices, written
  // in place already or waiting in m_aQuadAside for a full batch to be drawn
  // and rewound. 0.
  __attribute__((noinline)) int FinishQuad(SprtInf* sprt, platform::Texture* texture, bool inPlace);
  // A quad waiting for a full batch to be drawn and rewound (FinishQuad).
  BatchVertex m_aQuadAside[6]{};

  void ClearEntryTables(uint8_t* entry, uint32_t size, int base, int spritesDone, int scriptsDone);
  // Whether a texture of this many bytes fits in what the budget has left;
  // asked before the texture (or the picture's pixels) is allocated.
  bool TextureFits(uint64_t bytes) const;
  // A made texture into its empty slot, its bytes counted.
  void HoldTexture(int slot, platform::Texture* texture);
  void ServeInterrupt(SprtInf* sprt, bool* endRun);
  void StepFrame(SprtInf* sprt);
  void DropScript(SprtInf* sprt);
  void SetBlendAndDepth(const SprtInf* sprt, bool throughSupervisor);
  void BuildWorldMatrix(SprtInf* sprt, platform::Matrix* translated);
  int HalfSizeInline(const SprtInf* sprt, float* w, float* h) const;
  template <bool kSnap>
  int DrawAxisAligned(SprtInf* sprt);
  template <bool kSnap>
  int QueueAxisAligned(SprtInf* sprt, float w, float h);
  // DrawRotated with a rotation other than 0.
  __attribute__((noinline)) int DrawTurned(SprtInf* sprt);
};

extern SprtCtrlInf* g_pSprtCtrlInf;

// What the sprites draw from, for an observer that tells textures apart by
// their files and texts by what they say (harness/trace/draw_watch.h),
// when installed (none by default): one table with every entry set, as the
// program's services are (core/supervisor.h).
//  - where the pixels of the textures and pictures came from: LoadTexture's
//    file, the embedded image of each entry LoadAnm loaded,
//    LoadTextureAlpha's file, and LoadSurface's file for the slot's target
//    surface and its system copy. A texture made empty (an at-sign name) is
//    named by no file.
struct SprtFileWatched {
  const void* object;  // the platform::Texture or platform::Surface
  const char* file;    // the archive name as the program asked for it
  int entry;           // the .anm entry whose embedded image it holds; -1 a file of its own
  bool alpha;          // an alpha image laid over a texture already named
};
//  - every text the sprite print entries draw, as they draw it
//    (graphics/text_surface.h).
struct SprtTextWatched;
struct SpriteObserver {
  void (*file)(const SprtFileWatched& file);
  void (*text)(const SprtTextWatched& text);
};
extern const SpriteObserver* g_pSpriteObserver;

// The drawing device: one 640x480 back buffer with a 16-bit depth buffer,
// drawn into with a fixed-function pipeline (one texture stage in use) and
// presented to the main window.
//
// Two back ends sit behind the same classes:
//  - GfxBackend::OpenGl draws with OpenGL 2.1 fixed function into an
//    off-screen framebuffer that persists across Present; Present copies it
//    to the window. Rasterisation follows the rules the game was drawn for:
//    pixel centres at integer screen coordinates (so a pre-transformed quad
//    from 83.5 to 115.5 covers pixels 84..115 and samples texel centres),
//    top-left viewport origin, projected depth 0..1, row-vector matrices,
//    flat shading taking the first vertex's colour, linear vertex fog by
//    view-space depth, alpha test against an 8-bit reference.
//  - GfxBackend::Headless keeps the same objects and states and a CPU back
//    buffer (Clear, copies and Lock work on it; draws are counted, not
//    rasterised), and lets tests decide which device creations succeed and
//    lose or restore the device at will.
//
// Every texture and surface keeps a CPU copy of its pixels in its exact
// format; Lock hands out that copy and Unlock sends it to the GPU, so what a
// caller writes is what it reads back, bit for bit.
//
// Objects are reference counted: the creating call and every Get... that
// returns an object add a reference; Release drops one and frees the object
// at zero. Nothing here allocates in a draw, a state change or a Present.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

namespace platform {

class Device;
class Texture;
class Surface;
class VertexBuffer;
struct DeviceImpl;

enum class GfxBackend : uint32_t {
  OpenGl = 0,
  Headless,
};

// What the headless back end lets succeed (tests set these before creating
// devices). The default lets everything succeed with a 2048-texel maximum.
struct HeadlessConfig {
  bool allowHalHardwareVp = true;  // Hal + hardware vertex processing
  bool allowHalSoftwareVp = true;  // Hal + software vertex processing
  bool allowReference = true;
  bool allowRefreshRate60 = true;  // full screen with a 60 Hz request
  bool allowImmediate = true;      // full screen with PresentIntervalImmediate
  bool supportsTexOpAdd = true;
  bool supportsA8R8G8B8Texture = true;
  // Whether triangles of both sprite blends draw in one pass (the GL back
  // end has its blend program), so a mixed draw counts as one call.
  bool blendsMixInOnePass = true;
  uint32_t maxTextureWidth = kMaxTextureSide;
  uint32_t maxTextureHeight = kMaxTextureSide;
  DisplayMode displayMode = {640, 480, 60, TextureFormat::X8R8G8B8};
};

// One creation attempt, as recorded for tests.
struct DeviceCreateAttempt {
  DeviceType type;
  uint32_t flags;  // DeviceCreateFlags
  PresentParams params;
  GfxResult result;
};

// The graphics system object: the display and the devices it can make.
class GraphicsSystem {
 public:
  // Null when the back end cannot start (OpenGl: no video subsystem).
  static GraphicsSystem* Create(GfxBackend backend);
  void Release();

  GfxBackend Backend() const { return m_Backend; }

  GfxResult GetAdapterDisplayMode(DisplayMode* out);
  GfxResult GetDeviceCaps(DeviceType type, DeviceCaps* out);
  // GfxOk when resources of the given type, usage and format can be made on
  // a device of the given type with the given back-buffer format.
  GfxResult CheckDeviceFormat(DeviceType type, TextureFormat adapterFormat, uint32_t usage,
                              ResourceType resourceType, TextureFormat checkFormat);
  // pFocusWindow: the SDL_Window of the main window (created with
  // SDL_WINDOW_OPENGL); ignored by the headless back end. params may be
  // adjusted (a zero back-buffer size or Unknown format is filled in).
  GfxResult CreateDevice(DeviceType type, void* pFocusWindow, uint32_t flags, PresentParams* params,
                         Device** out);

  // Headless back end only.
  HeadlessConfig& Headless() { return m_HeadlessConfig; }
  // The attempts made since creation or the last ClearAttempts (all back
  // ends), at most kMaxAttempts kept.
  static constexpr int kMaxAttempts = 16;
  int AttemptCount() const { return m_nAttempts; }
  const DeviceCreateAttempt& Attempt(int i) const { return m_aAttempts[i]; }
  void ClearAttempts() { m_nAttempts = 0; }

 private:
  GraphicsSystem() = default;
  ~GraphicsSystem() = default;
  void FillCaps(DeviceType type, DeviceCaps* out);

  GfxBackend m_Backend = GfxBackend::Headless;
  HeadlessConfig m_HeadlessConfig;
  uint32_t m_dwGlMaxTextureSize = 0;  // 0 until a GL context told it
  int m_nAttempts = 0;
  DeviceCreateAttempt m_aAttempts[kMaxAttempts];
  friend class Device;
};

// Counters for tests and benchmarks. "Frame" counters are zeroed by Present
// after being copied into the last-frame record.
struct DeviceCounters {
  uint32_t drawCalls;           // DrawPrimitive and DrawPrimitiveUP calls
  uint32_t primitives;          // triangles submitted
  uint32_t vertices;            // vertices submitted
  uint32_t setTextureCalls;     // SetTexture calls
  uint32_t textureBinds;        // SetTexture calls that changed the binding
  uint32_t renderStateCalls;    // SetRenderState calls
  uint32_t renderStateChanges;  // ... that changed a value
  uint32_t stageStateCalls;     // SetTextureStageState calls
  uint32_t stageStateChanges;   // ... that changed a value
  uint32_t transformCalls;      // SetTransform calls
  uint32_t viewportCalls;       // SetViewport calls
  uint32_t clears;
  uint32_t copies;              // CopyRects and surface loads into the back buffer
  uint32_t textureUploads;      // texture levels sent to the GPU (Unlock)
};

// What the device does, for an observer that tests and benchmarks may
// install (none by default): one table with every entry set, as the
// program's services are (core/supervisor.h).
//  - every draw call: the vertices as the call gives them, with the
//    device's states at that moment readable through the device;
struct DrawWatched {
  PrimitiveType type;
  uint32_t primitiveCount;
  uint32_t vertexCount;
  const uint8_t* vertices;
  uint32_t stride;
  uint32_t fvf;
  const uint8_t* additive;  // one byte per triangle of a mixed-blend list, else null
};
//  - every Clear, with its arguments as given (the viewport it is clipped to
//    readable through the device);
struct ClearWatched {
  uint32_t count;
  const Rect* rects;  // null: the whole viewport
  uint32_t flags;     // ClearFlags
  Color color;
  float z;
  uint32_t stencil;
};
//  - every copy of a surface into the back buffer: CopyRects with its
//    rectangles and points as given, or LoadSurfaceFromSurface with its
//    rectangles, filter and colour key;
struct CopyWatched {
  const Surface* source;
  uint32_t count;          // rectangles (1 for a surface load)
  const Rect* sourceRects; // null: the whole source
  const Point* points;     // CopyRects; null: each rectangle where it lies
  const Rect* destRect;    // a surface load's; null: the whole back buffer
  uint32_t filter;         // a surface load's ImageFilter; FilterNone for CopyRects
  Color colorKey;          // a surface load's; 0 none
};
//  - every texture and stand-alone surface (image surface, render target)
//    made and destroyed, so that an observer can tell them apart by the
//    order they were made in rather than by an address a later one may reuse.
enum class ObjectEvent : uint32_t { TextureMade, TextureGone, SurfaceMade, SurfaceGone };
class Device;
struct DeviceObserver {
  void (*draw)(const Device& device, const DrawWatched& draw);
  void (*clear)(const Device& device, const ClearWatched& clear);
  void (*copy)(const CopyWatched& copy);
  void (*object)(const void* object, ObjectEvent event);
};
extern const DeviceObserver* g_pDeviceObserver;

// A surface: a 2D array of pixels in one format. Image surfaces and render
// targets are stand-alone; texture levels belong to their texture; the back
// buffer belongs to the device.
class Surface {
 public:
  uint32_t AddRef();
  uint32_t Release();

  GfxResult GetDesc(SurfaceDesc* out) const;
  // The whole surface when rect is null. LockReadOnly locks skip the upload
  // at Unlock.
  GfxResult LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
  GfxResult UnlockRect();

  uint32_t Width() const { return m_dwWidth; }
  uint32_t Height() const { return m_dwHeight; }
  TextureFormat Format() const { return m_Format; }
  // The texture this surface is a level of, or null.
  Texture* Container() const { return m_pTexture; }
  bool IsBackBuffer() const { return m_bBackBuffer; }

  // Direct access to the CPU copy (no GPU synchronisation; the back buffer's
  // copy is current only while it is locked or right after ReadBack). The
  // writable form counts as a write of the pixels.
  uint8_t* Bits();
  const uint8_t* Bits() const { return m_pBits; }
  uint32_t Pitch() const { return m_dwPitch; }
  // Platform layer: before reading Bits() (reads the back buffer back), and
  // after writing area of them (sends it to the GPU or the back buffer).
  void SyncForRead();
  void MarkWritten(const Rect& area);

 private:
  friend class Device;
  friend class Texture;
  friend struct DeviceImpl;
  Surface() = default;
  ~Surface();

  Device* m_pDevice = nullptr;
  Texture* m_pTexture = nullptr;  // owner when a texture level
  uint32_t m_dwRefs = 0;
  uint32_t m_dwWidth = 0;
  uint32_t m_dwHeight = 0;
  uint32_t m_dwPitch = 0;
  TextureFormat m_Format = TextureFormat::Unknown;
  Pool m_Pool = Pool::SystemMem;
  uint32_t m_dwUsage = 0;
  uint8_t* m_pBits = nullptr;
  // Stamp of the pixels' content: a new one, unique among all surfaces, at
  // every write; 0 until first needed. The GL back end keeps a copy of a
  // surface it draws from under this stamp.
  uint64_t m_qwContent = 0;
  bool m_bBackBuffer = false;
  bool m_bLocked = false;
  uint32_t m_dwLockFlags = 0;
  Rect m_LockRect = {0, 0, 0, 0};
};

class Texture {
 public:
  uint32_t AddRef();
  uint32_t Release();

  // Only level 0 is stored (the game never samples mip levels); the level
  // count reported is the one asked for, clamped to 1.
  uint32_t GetLevelCount() const { return 1; }
  GfxResult GetLevelDesc(uint32_t level, SurfaceDesc* out) const;
  // Adds a reference to the level surface.
  GfxResult GetSurfaceLevel(uint32_t level, Surface** out);
  GfxResult LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
  GfxResult UnlockRect(uint32_t level);

  uint32_t SetPriority(uint32_t priority);  // returns the previous one
  uint32_t GetPriority() const { return m_dwPriority; }
  void PreLoad();  // sends a pending upload now

  uint32_t Width() const { return m_Level0.m_dwWidth; }
  uint32_t Height() const { return m_Level0.m_dwHeight; }
  TextureFormat Format() const { return m_Level0.m_Format; }
  Surface* Level0() { return &m_Level0; }  // no reference added

  // Back-end bookkeeping (platform layer only).
  struct BackendState {
    uint32_t name = 0;            // GL texture object, 0 none yet
    bool allocated = false;       // storage made on the GPU
    uint32_t params[5] = {};      // filters and address modes last set on it
    Rect dirtyRect = {0, 0, 0, 0};  // the part of the CPU copy newer than the GPU's
  };
  BackendState m_Gl;
  bool m_bDirty = true;           // CPU copy newer than the GPU copy

 private:
  friend class Device;
  friend class Surface;
  friend struct DeviceImpl;
  Texture() = default;
  ~Texture();
  void MarkDirty(const Rect& area);

  Device* m_pDevice = nullptr;
  uint32_t m_dwRefs = 0;
  uint32_t m_dwPriority = 0;
  Pool m_Pool = Pool::Managed;
  uint32_t m_dwUsage = 0;
  Surface m_Level0;
  Texture* m_pNextLive = nullptr;
  Texture* m_pPrevLive = nullptr;
};

class VertexBuffer {
 public:
  uint32_t AddRef();
  uint32_t Release();
  GfxResult Lock(uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags);
  GfxResult Unlock();
  uint32_t Size() const { return m_dwSize; }
  uint32_t VertexFormat() const { return m_dwFvf; }
  const uint8_t* Data() const { return m_pData; }

 private:
  friend class Device;
  VertexBuffer() = default;
  ~VertexBuffer();

  Device* m_pDevice = nullptr;
  uint32_t m_dwRefs = 0;
  uint32_t m_dwSize = 0;
  uint32_t m_dwFvf = 0;
  uint8_t* m_pData = nullptr;
  bool m_bLocked = false;
};

class Device {
 public:
  uint32_t AddRef();
  uint32_t Release();

  // --- device state and presentation
  DeviceStatus TestCooperativeLevel() const;
  // Rebuilds the device with params: every render, texture-stage and
  // transform state returns to its default, textures are unbound, the
  // viewport covers the back buffer. Fails with GfxInvalidCall while
  // default-pool surfaces (render targets) are still alive.
  GfxResult Reset(PresentParams* params);
  // Copies the back buffer to the window (swap interval by the presentation
  // interval). The back buffer keeps its contents. GfxDeviceLost when lost.
  GfxResult Present();
  GfxResult BeginScene();
  GfxResult EndScene();
  // The back buffer surface (a reference is added). Locking it reads the
  // picture back, rows top-down, in the back-buffer format; X8R8G8B8 reads
  // as blue, green, red, 0xff per pixel.
  GfxResult GetBackBuffer(Surface** out);
  GfxResult GetDeviceCaps(DeviceCaps* out) const;
  const PresentParams& Params() const { return m_Params; }

  // --- resources
  // width and height are used as given (no rounding). levels is clamped
  // to 1.
  GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          TextureFormat format, Pool pool, Texture** out);
  GfxResult CreateImageSurface(uint32_t width, uint32_t height, TextureFormat format,
                               Surface** out);
  // A default-pool surface that can be locked and copied from (the game
  // never renders into it).
  GfxResult CreateRenderTarget(uint32_t width, uint32_t height, TextureFormat format,
                               MultiSample multiSample, bool lockable, Surface** out);
  GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                               VertexBuffer** out);

  // Raw copy of rectangles between surfaces of the same format (no scaling,
  // no conversion, no clipping by the viewport, no blending). With rects
  // null the whole source goes to (0, 0); with points null each rectangle
  // keeps its position. Source rectangles are clipped to the source, the
  // destination to the destination surface.
  GfxResult CopyRects(Surface* src, const Rect* srcRects, uint32_t count, Surface* dst,
                      const Point* dstPoints);

  // --- states
  GfxResult SetRenderState(RenderState state, uint32_t value);
  GfxResult GetRenderState(RenderState state, uint32_t* out) const;
  uint32_t RenderStateValue(RenderState state) const;
  GfxResult SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value);
  GfxResult GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t* out) const;
  uint32_t StageStateValue(uint32_t stage, TextureStageState state) const;
  // A null texture unbinds the stage. The device holds a reference to the
  // bound texture.
  GfxResult SetTexture(uint32_t stage, Texture* texture);
  Texture* GetTexture(uint32_t stage) const;  // no reference added
  GfxResult SetTransform(TransformState state, const Matrix* m);
  GfxResult GetTransform(TransformState state, Matrix* out) const;
  GfxResult SetViewport(const Viewport* vp);
  GfxResult GetViewport(Viewport* out) const;
  // Vertex format of the following draws (VertexFormatBits).
  GfxResult SetVertexFormat(uint32_t fvf);
  uint32_t GetVertexFormat() const { return m_dwFvf; }
  GfxResult SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t stride);

  // --- drawing (inside BeginScene/EndScene or not: both work)
  // Clears the target and/or depth inside the viewport (and inside each
  // rectangle when rects is given) whatever the depth-write, blend and
  // colour-write states.
  GfxResult Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                  uint32_t stencil);
  // From the stream-0 vertex buffer.
  GfxResult DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
  // From caller memory; stride must equal the vertex format's size.
  GfxResult DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride);

  // A triangle list from caller memory whose triangles blend in one of the
  // two ways sprites blend: triangle i as DestBlend One when additive[i] is
  // nonzero, else as DestBlend InvSrcAlpha, whatever DestBlend holds (it
  // holds the same value afterwards). With blending on, the source factor
  // SrcAlpha and pre-transformed vertices the device draws it in one pass
  // where BlendsMixInOnePass (one draw call: source colour times its alpha,
  // added to the destination times one minus the alpha written, which is 0
  // for the additive triangles; the result differs from the two blends only
  // in rounding); otherwise one call per run of triangles blended alike.
  GfxResult DrawTriangleListMixedBlend(uint32_t triangles, const void* vertices, uint32_t stride,
                                       const uint8_t* additive);
  bool BlendsMixInOnePass() const {
    return m_Backend == GfxBackend::Headless ? m_pSystem->m_HeadlessConfig.blendsMixInOnePass : m_bBlendProgram;
  }

  // --- counters
  const DeviceCounters& Counters() const { return m_Counters; }      // this frame
  const DeviceCounters& LastFrame() const { return m_LastFrame; }    // the frame Present ended
  void ResetCounters();
  uint32_t LiveTextureCount() const { return m_dwLiveTextures; }
  uint32_t PeakLiveTextureCount() const { return m_dwPeakLiveTextures; }
  uint32_t LiveRenderTargetCount() const { return m_dwLiveDefaultPool; }
  uint32_t PresentCount() const { return m_dwPresents; }

  // --- simulation (both back ends): the device becomes lost; with
  // resettable it reports NotReset at once, else Lost until
  // SimulateLossEnd is called. Present and Reset fail while Lost.
  void SimulateLoss(bool resettable);
  void SimulateLossEnd();
  // Makes the next n Present calls fail with GfxDeviceLost (the device
  // itself stays usable), as a driver failing a Present would.
  void SimulatePresentFailures(uint32_t n) { m_dwPresentFailures = n; }

  GfxBackend Backend() const { return m_Backend; }
  const Viewport& CurrentViewport() const { return m_Viewport; }
  const Matrix& TransformValue(TransformState state) const {
    return m_aTransform[static_cast<uint32_t>(state)];
  }
  // Headless and GL: reads the back buffer into its CPU copy (top-down
  // X8R8G8B8 or R5G6B5) and returns the copy.
  const uint8_t* ReadBackBuffer();

 private:
  friend class GraphicsSystem;
  friend class Surface;
  friend class Texture;
  friend class VertexBuffer;
  friend struct DeviceImpl;
  Device() = default;
  ~Device();

  GfxResult Init(GraphicsSystem* system, DeviceType type, void* window, const PresentParams& params);
  void ResetStatesToDefault();
  void ApplyAllStates();
  void OnTextureCreated(Texture* t);
  void OnTextureDestroyed(Texture* t);
  void UploadTexture(Texture* t);
  void WriteBackBuffer(const Rect& area);

  GfxBackend m_Backend = GfxBackend::Headless;
  GraphicsSystem* m_pSystem = nullptr;
  DeviceImpl* m_pImpl = nullptr;  // GL objects; null for headless
  DeviceType m_Type = DeviceType::Hal;
  uint32_t m_dwRefs = 0;
  PresentParams m_Params = {};
  DeviceCaps m_Caps = {};
  DeviceStatus m_Status = DeviceStatus::Ok;
  bool m_bLossSticky = false;
  uint32_t m_dwPresentFailures = 0;
  bool m_bInScene = false;
  bool m_bBlendProgram = false;  // GL: the blend program of the mixed draws was made

  uint32_t m_adwRenderState[static_cast<uint32_t>(RenderState::Count)] = {};
  uint32_t m_adwStageState[kMaxTextureStages][static_cast<uint32_t>(TextureStageState::Count)] = {};
  Texture* m_apTexture[kMaxTextureStages] = {};
  Matrix m_aTransform[static_cast<uint32_t>(TransformState::Count)] = {};
  Viewport m_Viewport = {};
  uint32_t m_dwFvf = 0;
  VertexBuffer* m_pStream0 = nullptr;
  uint32_t m_dwStream0Stride = 0;

  Surface m_BackBuffer;
  Texture* m_pLiveTextures = nullptr;
  uint32_t m_dwLiveTextures = 0;
  uint32_t m_dwPeakLiveTextures = 0;
  uint32_t m_dwLiveDefaultPool = 0;
  uint32_t m_dwPresents = 0;
  DeviceCounters m_Counters = {};
  DeviceCounters m_LastFrame = {};
};

// ---------------------------------------------------------------------------
// Image-loading and surface-copying helpers (what the game's loaders call).
// Decoding uses platform/gfx/image_codec.h: PNG and JPEG (and uncompressed BMP).

// Size and format of an image file in memory.
GfxResult GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* out);

// A texture from an image file in memory. width/height kSizeFromFile take the
// file's size rounded up to powers of two (the image is stretched to it with
// filter), kSizeFromFileExact the file's size as it is; other values are
// used as given (and stretched to). format Unknown keeps the file's format
// (A8R8G8B8 for images with alpha or when a colour key is given, else
// X8R8G8B8). A nonzero colorKey (an exact 0xAARRGGBB value, compared on the
// image's pixels as decoded, opaque images having alpha 0xff) turns matching
// pixels into transparent black before filtering. info (optional) receives
// the file's own description. levels and mipFilter are accepted; only one
// level is made.
GfxResult CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size,
                                          uint32_t width, uint32_t height, uint32_t levels,
                                          uint32_t usage, TextureFormat format, Pool pool,
                                          uint32_t filter, uint32_t mipFilter, Color colorKey,
                                          ImageInfo* info, Texture** out);
// A blank texture (all bytes zero). Sizes are rounded up to powers of two.
GfxResult CreateTextureHelper(Device* device, uint32_t width, uint32_t height, uint32_t levels,
                              uint32_t usage, TextureFormat format, Pool pool, Texture** out);
// Decodes an image file into the dstRect of dst (whole surface when null),
// converting to dst's format, from srcRect of the image (whole when null),
// with filter (FilterNone: no scaling, see ImageFilter) and colour key.
GfxResult LoadSurfaceFromFileInMemory(Surface* dst, const Rect* dstRect, const void* data,
                                      size_t size, const Rect* srcRect, uint32_t filter,
                                      Color colorKey, ImageInfo* info);
// Copies srcRect of src into dstRect of dst (whole surfaces when null),
// converting formats and scaling with filter; the back buffer may be either
// side. Colour key as above (0 none).
GfxResult LoadSurfaceFromSurface(Surface* dst, const Rect* dstRect, Surface* src,
                                 const Rect* srcRect, uint32_t filter, Color colorKey);
// Copies rows of raw pixels (in srcFormat, srcPitch bytes apart) into
// dstRect of dst, converting and scaling as above.
GfxResult LoadSurfaceFromMemory(Surface* dst, const Rect* dstRect, const void* srcBits,
                                TextureFormat srcFormat, uint32_t srcPitch, const Rect* srcRect,
                                uint32_t filter, Color colorKey);

// Pixel conversion between formats through 0xAARRGGBB (formats without
// alpha read as alpha 0xff; narrowing truncates to the high bits, widening
// repeats the high bits into the low ones).
Color ReadPixel(const uint8_t* p, TextureFormat format);
void WritePixel(uint8_t* p, TextureFormat format, Color c);

}  // namespace platform

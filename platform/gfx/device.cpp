// The drawing device's objects and states, shared by both back ends: the
// OpenGL back end (device_gl.cpp) draws them on the display, the headless
// back end (device_headless.cpp) keeps them on the CPU and decides what the
// simulated display offers.
#include "platform/gfx/device.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/device_gl.h"
#include "platform/gfx/device_headless.h"
#include "platform/gfx/pixel_inline.h"

namespace platform {

namespace {

// Back buffer size CreateDevice uses when the caller passes 0 for the width or height.
constexpr uint32_t kBackBufferWidth = 640;
constexpr uint32_t kBackBufferHeight = 480;

inline uint32_t Idx(RenderState s) { return static_cast<uint32_t>(s); }
inline uint32_t Idx(TextureStageState s) { return static_cast<uint32_t>(s); }
inline uint32_t Idx(TransformState s) { return static_cast<uint32_t>(s); }

// Which back-end state group a render state belongs to.
uint32_t DirtyGroup(RenderState s) {
  // Maps a render state to the GL dirty flag of the group that has to be applied again. States
  // that fall to the default, Lighting among them, are stored but mark nothing for GL.
  switch (s) {
    case RenderState::AlphaBlendEnable:
    case RenderState::SrcBlend:
    case RenderState::DestBlend: return GlDirtyBlend;
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaRef:
    case RenderState::AlphaFunc: return GlDirtyAlphaTest;
    case RenderState::ZEnable:
    case RenderState::ZWriteEnable:
    case RenderState::ZFunc: return GlDirtyDepth;
    case RenderState::FogEnable:
    case RenderState::FogColor:
    case RenderState::FogTableMode:
    case RenderState::FogVertexMode:
    case RenderState::FogStart:
    case RenderState::FogEnd:
    case RenderState::FogDensity:
    case RenderState::RangeFogEnable: return GlDirtyFog;
    case RenderState::TextureFactor: return GlDirtyTexEnv;
    case RenderState::CullMode:
    case RenderState::ShadeMode:
    case RenderState::ColorWriteEnable: return GlDirtyRaster;
    default: return 0;
  }
}

// Clamps a rect to 0..width by 0..height and reports whether anything is left. For example,
// {-5,10,700,20} in 640x480 becomes {0,10,640,20} and returns true, while a rect wholly to the
// left returns false.
bool ClipRect(const Rect& in, uint32_t width, uint32_t height, Rect* out) {
  Rect r = in;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > static_cast<int32_t>(width)) r.right = static_cast<int32_t>(width);
  if (r.bottom > static_cast<int32_t>(height)) r.bottom = static_cast<int32_t>(height);
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// Refuses a format of unknown size, a zero side, or a side over 16384. Otherwise it allocates
// zeroed pixels with rows packed end to end: pitch = width * bytes per pixel, so 640 pixels of
// X8R8G8B8 give 2560.
bool AllocatePixels(Surface* s, uint32_t width, uint32_t height, TextureFormat format,
                    uint8_t** bits, uint32_t* pitch) {
  uint32_t bpp = FormatBytesPerPixel(format);
  if (bpp == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  (void)s;
  *pitch = width * bpp;
  *bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(*pitch) * height, 1));
  return *bits != nullptr;
}

// A format counts for textures and surfaces when its pixel size is known and it is not the D16
// depth format.
bool IsTextureFormat(TextureFormat f) {
  return f != TextureFormat::Unknown && f != TextureFormat::D16 && FormatBytesPerPixel(f) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pixels

Color ReadPixel(const uint8_t* p, TextureFormat format) { return ReadPixelInline(p, format); }

void WritePixel(uint8_t* p, TextureFormat format, Color c) { WritePixelInline(p, format, c); }

// ---------------------------------------------------------------------------
// GraphicsSystem

GraphicsSystem* GraphicsSystem::Create(GfxBackend backend) {
  // The OpenGL back end must start video before anything else is made; if that fails, the caller
  // gets null. Headless has nothing to start.
  if (backend == GfxBackend::OpenGl && !GlStartVideo()) return nullptr;
  GraphicsSystem* system = new GraphicsSystem();
  system->m_Backend = backend;
  return system;
}

void GraphicsSystem::Release() { delete this; }

GfxResult GraphicsSystem::GetAdapterDisplayMode(DisplayMode* out) {
  if (!out) return GfxInvalidCall;
  // Headless reports the mode its configuration sets, while OpenGL asks the desktop.
  if (m_Backend == GfxBackend::Headless) return HeadlessDisplayMode(m_HeadlessConfig, out);
  return GlDesktopDisplayMode(out);
}

// Both device types get one capability set, except that Hal adds hardware transform and lighting.
// The back end then adjusts it: headless by its configuration, OpenGL by capping texture sides at
// the driver's largest.
void GraphicsSystem::FillCaps(DeviceType type, DeviceCaps* out) {
  std::memset(out, 0, sizeof *out);
  out->deviceType = type;
  out->caps = 0;
  out->caps2 = Caps2CanRenderWindowed;
  out->presentationIntervals = PresentIntervalImmediate | PresentIntervalOne;
  out->devCaps = DevCapsTlVertexSystemMemory | DevCapsTlVertexVideoMemory |
                 DevCapsTextureSystemMemory | DevCapsTextureVideoMemory |
                 DevCapsTextureNonLocalVidMem | DevCapsCanBltSysToNonLocal;
  if (type == DeviceType::Hal) out->devCaps |= DevCapsHwTransformAndLight;
  out->primitiveMiscCaps = MiscCapsMaskZ | MiscCapsCullNone | MiscCapsCullCw | MiscCapsCullCcw |
                           MiscCapsClipTlVerts;
  out->rasterCaps = RasterCapsDither | RasterCapsZTest | RasterCapsFogVertex | RasterCapsFogTable |
                    RasterCapsFogRange | RasterCapsZFog;
  out->shadeCaps = ShadeCapsColorGouraudRgb | ShadeCapsAlphaGouraudBlend | ShadeCapsFogGouraud;
  out->textureCaps = TextureCapsAlpha;
  out->textureFilterCaps = FilterCapsMinLinear | FilterCapsMagLinear;
  out->textureOpCaps = TexOpCapsSelectArg1 | TexOpCapsSelectArg2 | TexOpCapsModulate | TexOpCapsAdd;
  out->maxSimultaneousTextures = 1;
  if (m_Backend == GfxBackend::Headless) {
    HeadlessAdjustCaps(m_HeadlessConfig, out);
  } else {
    // m_dwGlMaxTextureSize stays 0 until Device::Init has made a GL device, so caps filled before
    // then report kMaxTextureSide.
    const uint32_t size = m_dwGlMaxTextureSize ? std::min(m_dwGlMaxTextureSize, kMaxTextureSide) : kMaxTextureSide;
    out->maxTextureWidth = size;
    out->maxTextureHeight = size;
  }
}

GfxResult GraphicsSystem::GetDeviceCaps(DeviceType type, DeviceCaps* out) {
  if (!out) return GfxInvalidCall;
  FillCaps(type, out);
  return GfxOk;
}

GfxResult GraphicsSystem::CheckDeviceFormat(DeviceType type, TextureFormat adapterFormat,
                                           uint32_t usage, ResourceType resourceType,
                                           TextureFormat checkFormat) {
  (void)type;
  // Only X8R8G8B8 and R5G6B5 displays are accepted, and only texture and surface resources. Every
  // other case is reported as not available.
  if (adapterFormat != TextureFormat::X8R8G8B8 && adapterFormat != TextureFormat::R5G6B5) {
    return GfxNotAvailable;
  }
  if (resourceType == ResourceType::Texture || resourceType == ResourceType::Surface) {
    if (!IsTextureFormat(checkFormat)) return GfxNotAvailable;
    // Render targets in a format of 3 bytes per pixel are refused.
    if ((usage & UsageRenderTarget) && FormatBytesPerPixel(checkFormat) == 3) return GfxNotAvailable;
    if (m_Backend == GfxBackend::Headless && !HeadlessFormatAvailable(m_HeadlessConfig, checkFormat)) {
      return GfxNotAvailable;
    }
    return GfxOk;
  }
  return GfxNotAvailable;
}

GfxResult GraphicsSystem::CreateDevice(DeviceType type, void* pFocusWindow, uint32_t flags,
                                       PresentParams* params, Device** out) {
  if (!params || !out) return GfxInvalidCall;
  *out = nullptr;
  GfxResult result = GfxOk;
  // A zero width or height becomes 640x480, and an Unknown format becomes the adapter's mode, or
  // X8R8G8B8 if the mode can't be read. The chosen values are written back into the caller's
  // params, and the recorded attempt keeps them too.
  if (params->backBufferWidth == 0) params->backBufferWidth = kBackBufferWidth;
  if (params->backBufferHeight == 0) params->backBufferHeight = kBackBufferHeight;
  if (params->backBufferFormat == TextureFormat::Unknown) {
    DisplayMode mode;
    result = GetAdapterDisplayMode(&mode);
    params->backBufferFormat = GfxSucceeded(result) ? mode.format : TextureFormat::X8R8G8B8;
    result = GfxOk;
  }
  // Whatever format was asked for or chosen must be one of the two display formats.
  if (params->backBufferFormat != TextureFormat::X8R8G8B8 &&
      params->backBufferFormat != TextureFormat::R5G6B5) {
    result = GfxNotAvailable;
  }
  if (GfxSucceeded(result)) {
    // The back end has the last word on the filled-in parameters: headless through its
    // configuration, OpenGL through GlCreationAllowed.
    bool allowed = m_Backend == GfxBackend::Headless
                       ? HeadlessCreationAllowed(m_HeadlessConfig, type, flags, *params)
                       : GlCreationAllowed(*params);
    if (!allowed) result = GfxNotAvailable;
  }
  Device* device = nullptr;
  if (GfxSucceeded(result)) {
    device = new Device();
    result = device->Init(this, type, pFocusWindow, *params);
    // Init failed partway and left the count at 0. Setting it to 1 lets Release delete the device,
    // and the destructor then frees whatever Init had made.
    if (GfxFailed(result)) {
      device->m_dwRefs = 1;
      device->Release();
      device = nullptr;
    }
  }
  // Each attempt, failed or not, is recorded with its result until kMaxAttempts are stored; any
  // after that go unrecorded.
  if (m_nAttempts < kMaxAttempts) {
    m_aAttempts[m_nAttempts++] = DeviceCreateAttempt{type, flags, *params, result};
  }
  *out = device;
  return result;
}

// ---------------------------------------------------------------------------
// Surface

Surface::~Surface() { std::free(m_pBits); }

namespace {
// Stamps start at 1 so that 0 can mean the content changed since it was last stamped. The counter
// is atomic so stamps stay unique across threads.
std::atomic<uint64_t> g_qwNextContent{1};
uint64_t NewContentStamp() { return g_qwNextContent.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

// Handing out the raw pixels lets the caller change them, so the stamp is cleared and the next GPU
// copy in CopyRects takes a new one.
uint8_t* Surface::Bits() {
  m_qwContent = 0;
  return m_pBits;
}

// A texture's level surface shares its texture's reference count, so AddRef and Release forward to
// the texture.
uint32_t Surface::AddRef() {
  if (m_pTexture) return m_pTexture->AddRef();
  return ++m_dwRefs;
}

uint32_t Surface::Release() {
  if (m_pTexture) return m_pTexture->Release();
  // The back buffer belongs to the device and is never deleted here; its count only goes down, and
  // stops at 0.
  if (m_bBackBuffer) return m_dwRefs > 0 ? --m_dwRefs : 0;
  if (m_dwRefs == 0) return 0;
  uint32_t left = --m_dwRefs;
  if (left == 0) {
    // Ending a Default-pool surface lowers the count that Reset checks before it allows a reset.
    if (m_pDevice && m_Pool == Pool::Default && m_pDevice->m_dwLiveDefaultPool > 0) {
      --m_pDevice->m_dwLiveDefaultPool;
    }
    if (g_pDeviceObserver) g_pDeviceObserver->object(this, ObjectEvent::SurfaceGone);
    delete this;
  }
  return left;
}

GfxResult Surface::GetDesc(SurfaceDesc* out) const {
  if (!out) return GfxInvalidCall;
  out->format = m_Format;
  out->type = ResourceType::Surface;
  out->usage = m_dwUsage;
  out->pool = m_Pool;
  // size is pitch * height; for example, 2560 * 480 = 1,228,800 bytes for a 640x480 X8R8G8B8
  // surface.
  out->size = m_dwPitch * m_dwHeight;
  out->width = m_dwWidth;
  out->height = m_dwHeight;
  return GfxOk;
}

GfxResult Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
  // A surface can hold one lock at a time, so a second LockRect before UnlockRect fails.
  if (!out || m_bLocked || !m_pBits) return GfxInvalidCall;
  Rect r = rect ? *rect : Rect{0, 0, static_cast<int32_t>(m_dwWidth), static_cast<int32_t>(m_dwHeight)};
  // The rect must lie inside the surface and be non-empty. Nothing is clipped; a rect that sticks
  // out is refused.
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(m_dwWidth) ||
      r.bottom > static_cast<int32_t>(m_dwHeight) || r.left >= r.right || r.top >= r.bottom) {
    return GfxInvalidCall;
  }
  // Under OpenGL the displayed pixels are read into the back buffer's CPU copy first, so the
  // caller sees what is current.
  if (m_bBackBuffer && m_pDevice) m_pDevice->ReadBackBuffer();
  m_bLocked = true;
  m_dwLockFlags = flags;
  m_LockRect = r;
  out->pitch = static_cast<int32_t>(m_dwPitch);
  // pBits points at the rect's top-left pixel, but rows still step by the whole surface's pitch.
  // For example, rect left 10, top 2 at pitch 2560 in a 4-byte format starts 5160 bytes in.
  out->pBits = m_pBits + static_cast<size_t>(r.top) * m_dwPitch +
               static_cast<size_t>(r.left) * FormatBytesPerPixel(m_Format);
  return GfxOk;
}

GfxResult Surface::UnlockRect() {
  if (!m_bLocked) return GfxInvalidCall;
  m_bLocked = false;
  // A read-only lock changed nothing, so the stamp, the texture's dirty rect and the GL back
  // buffer are all left alone.
  if (m_dwLockFlags & LockReadOnly) return GfxOk;
  m_qwContent = 0;
  // Only the locked area is passed on: it is merged into the texture's dirty rect or written back
  // to the GL back buffer.
  if (m_pTexture) m_pTexture->MarkDirty(m_LockRect);
  if (m_bBackBuffer && m_pDevice) m_pDevice->WriteBackBuffer(m_LockRect);
  return GfxOk;
}

void Surface::SyncForRead() {
  if (m_bBackBuffer && m_pDevice) m_pDevice->ReadBackBuffer();
}

// For pixels written other than through LockRect. It has the same effect as unlocking a writable
// lock of area, and it counts a copy when the surface is the back buffer.
void Surface::MarkWritten(const Rect& area) {
  m_qwContent = 0;
  if (m_pTexture) m_pTexture->MarkDirty(area);
  if (m_bBackBuffer && m_pDevice) {
    m_pDevice->WriteBackBuffer(area);
    ++m_pDevice->m_Counters.copies;
  }
}

// ---------------------------------------------------------------------------
// Texture

Texture::~Texture() {}

uint32_t Texture::AddRef() { return ++m_dwRefs; }

uint32_t Texture::Release() {
  if (m_dwRefs == 0) return 0;
  uint32_t left = --m_dwRefs;
  if (left == 0) {
    if (g_pDeviceObserver) g_pDeviceObserver->object(this, ObjectEvent::TextureGone);
    if (m_pDevice) m_pDevice->OnTextureDestroyed(this);
    delete this;
  }
  return left;
}

void Texture::MarkDirty(const Rect& area) {
  // Dirty areas merge into one bounding rect. For example, {0,0,10,10} and then {20,5,30,15} give
  // {0,0,30,15}. The stored rect only counts while m_bDirty is set.
  if (!m_bDirty) {
    m_Gl.dirtyRect = area;
  } else {
    m_Gl.dirtyRect.left = std::min(m_Gl.dirtyRect.left, area.left);
    m_Gl.dirtyRect.top = std::min(m_Gl.dirtyRect.top, area.top);
    m_Gl.dirtyRect.right = std::max(m_Gl.dirtyRect.right, area.right);
    m_Gl.dirtyRect.bottom = std::max(m_Gl.dirtyRect.bottom, area.bottom);
  }
  m_bDirty = true;
}

GfxResult Texture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const {
  if (level != 0 || !out) return GfxInvalidCall;
  // The level surface supplies format and size, and then usage and pool are taken from the texture
  // itself.
  m_Level0.GetDesc(out);
  out->usage = m_dwUsage;
  out->pool = m_Pool;
  return GfxOk;
}

GfxResult Texture::GetSurfaceLevel(uint32_t level, Surface** out) {
  if (level != 0 || !out) return GfxInvalidCall;
  // The reference handed out belongs to the texture, because the level surface forwards its own
  // AddRef and Release to it.
  AddRef();
  *out = &m_Level0;
  return GfxOk;
}

GfxResult Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  // Only level 0 exists; CreateTexture ignores the levels it is asked for.
  if (level != 0) return GfxInvalidCall;
  return m_Level0.LockRect(out, rect, flags);
}

GfxResult Texture::UnlockRect(uint32_t level) {
  if (level != 0) return GfxInvalidCall;
  return m_Level0.UnlockRect();
}

uint32_t Texture::SetPriority(uint32_t priority) {
  uint32_t old = m_dwPriority;
  m_dwPriority = priority;
  return old;
}

void Texture::PreLoad() {
  // Uploads only while something has changed since the last upload, and not at all once the device
  // is gone.
  if (m_pDevice && m_bDirty) m_pDevice->UploadTexture(this);
}

// ---------------------------------------------------------------------------
// VertexBuffer

VertexBuffer::~VertexBuffer() { std::free(m_pData); }

uint32_t VertexBuffer::AddRef() { return ++m_dwRefs; }

uint32_t VertexBuffer::Release() {
  if (m_dwRefs == 0) return 0;
  uint32_t left = --m_dwRefs;
  if (left == 0) {
    // Releasing the buffer bound as stream 0 unbinds it first, so the device never keeps a pointer
    // to a deleted buffer.
    if (m_pDevice && m_pDevice->m_pStream0 == this) m_pDevice->m_pStream0 = nullptr;
    delete this;
  }
  return left;
}

GfxResult VertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags) {
  (void)flags;
  // offset may equal the size. Because offset <= m_dwSize has already been checked, m_dwSize -
  // offset cannot wrap, and so the range check avoids adding offset and size. A size of 0 is not
  // checked further.
  if (!out || m_bLocked || offset > m_dwSize) return GfxInvalidCall;
  if (size != 0 && size > m_dwSize - offset) return GfxInvalidCall;
  m_bLocked = true;
  *out = m_pData + offset;
  return GfxOk;
}

GfxResult VertexBuffer::Unlock() {
  if (!m_bLocked) return GfxInvalidCall;
  m_bLocked = false;
  return GfxOk;
}

// ---------------------------------------------------------------------------
// Device

Device::~Device() {
  // Drops the references the device took for bound textures and the stream buffer.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (m_apTexture[i]) m_apTexture[i]->Release();
    m_apTexture[i] = nullptr;
  }
  if (m_pStream0) {
    VertexBuffer* vb = m_pStream0;
    m_pStream0 = nullptr;
    vb->Release();
  }
  // Textures the game still holds outlive the device as CPU copies only.
  for (Texture* t = m_pLiveTextures; t;) {
    // Clearing each live texture's device pointers makes its later Release and PreLoad skip the
    // device. Its GL name is dropped because the GL side goes with GlDestroy below.
    Texture* next = t->m_pNextLive;
    t->m_pDevice = nullptr;
    t->m_Level0.m_pDevice = nullptr;
    t->m_Gl.name = 0;
    t->m_pNextLive = t->m_pPrevLive = nullptr;
    t = next;
  }
  m_pLiveTextures = nullptr;
  if (m_pImpl) GlDestroy(m_pImpl);
  m_pImpl = nullptr;
  m_bBlendProgram = false;
}

GfxResult Device::Init(GraphicsSystem* system, DeviceType type, void* window,
                       const PresentParams& params) {
  m_pSystem = system;
  m_Backend = system->m_Backend;
  m_Type = type;
  m_Params = params;
  // The back buffer is a member surface marked m_bBackBuffer, so Surface::Release only counts it
  // down and never deletes it.
  m_BackBuffer.m_pDevice = this;
  m_BackBuffer.m_bBackBuffer = true;
  m_BackBuffer.m_dwWidth = params.backBufferWidth;
  m_BackBuffer.m_dwHeight = params.backBufferHeight;
  m_BackBuffer.m_Format = params.backBufferFormat;
  m_BackBuffer.m_Pool = Pool::Default;
  m_BackBuffer.m_dwUsage = UsageRenderTarget;
  // Both back ends keep a CPU copy of the back buffer. Under OpenGL it is filled by ReadBackBuffer
  // and sent by WriteBackBuffer.
  if (!AllocatePixels(&m_BackBuffer, params.backBufferWidth, params.backBufferHeight,
                      params.backBufferFormat, &m_BackBuffer.m_pBits, &m_BackBuffer.m_dwPitch)) {
    return GfxOutOfMemory;
  }
  if (m_Backend == GfxBackend::OpenGl) {
    uint32_t maxSize = 0;
    // GlCreate also reports the driver's largest texture side. Storing it in the system lets
    // FillCaps below cap texture sizes by it.
    m_pImpl = GlCreate(window, params, &maxSize);
    if (!m_pImpl) return GfxNotAvailable;
    m_bBlendProgram = GlHasBlendProgram(m_pImpl);
    system->m_dwGlMaxTextureSize = maxSize;
    // A swap interval the GL side can't apply fails the whole creation.
    if (!GlApplySwapInterval(m_pImpl, params)) return GfxNotAvailable;
  }
  // Caps are filled after GlCreate so the GL limit is in them; presentation intervals are then
  // replaced by those GL supports.
  system->FillCaps(type, &m_Caps);
  if (m_pImpl) m_Caps.presentationIntervals = GlPresentIntervals(m_pImpl);
  ResetStatesToDefault();
  // Only a device that is fully set up gets its first reference; on every failure path above the
  // count stays 0.
  m_dwRefs = 1;
  return GfxOk;
}

uint32_t Device::AddRef() { return ++m_dwRefs; }

uint32_t Device::Release() {
  if (m_dwRefs == 0) return 0;
  uint32_t left = --m_dwRefs;
  if (left == 0) delete this;
  return left;
}

// Called by Init and by Reset. Every render state, stage state, transform, the viewport and the
// stream binding go back to their starting values, and bound textures and the stream buffer are
// released.
void Device::ResetStatesToDefault() {
  for (uint32_t i = 0; i < Idx(RenderState::Count); ++i) m_adwRenderState[i] = 0;
  m_adwRenderState[Idx(RenderState::ZEnable)] = 1;  // a depth buffer is attached
  m_adwRenderState[Idx(RenderState::ZWriteEnable)] = 1;
  m_adwRenderState[Idx(RenderState::ZFunc)] = CmpLessEqual;
  m_adwRenderState[Idx(RenderState::Lighting)] = 1;
  m_adwRenderState[Idx(RenderState::CullMode)] = CullCcw;
  m_adwRenderState[Idx(RenderState::ShadeMode)] = ShadeGouraud;
  m_adwRenderState[Idx(RenderState::AlphaBlendEnable)] = 0;
  m_adwRenderState[Idx(RenderState::SrcBlend)] = BlendOne;
  m_adwRenderState[Idx(RenderState::DestBlend)] = BlendZero;
  m_adwRenderState[Idx(RenderState::AlphaTestEnable)] = 0;
  m_adwRenderState[Idx(RenderState::AlphaRef)] = 0;
  m_adwRenderState[Idx(RenderState::AlphaFunc)] = CmpAlways;
  m_adwRenderState[Idx(RenderState::FogEnable)] = 0;
  m_adwRenderState[Idx(RenderState::FogColor)] = 0;
  m_adwRenderState[Idx(RenderState::FogTableMode)] = FogNone;
  m_adwRenderState[Idx(RenderState::FogVertexMode)] = FogNone;
  // Float states are kept as their bit patterns in the uint32 slots.
  m_adwRenderState[Idx(RenderState::FogStart)] = FloatToStateBits(0.0f);
  m_adwRenderState[Idx(RenderState::FogEnd)] = FloatToStateBits(1.0f);
  m_adwRenderState[Idx(RenderState::FogDensity)] = FloatToStateBits(1.0f);
  m_adwRenderState[Idx(RenderState::TextureFactor)] = 0xffffffffu;
  m_adwRenderState[Idx(RenderState::ColorWriteEnable)] = 0xf;
  for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
    uint32_t* st = m_adwStageState[s];
    // Stage 0 modulates the texture by the current colour and takes alpha from the texture; every
    // later stage is disabled.
    st[Idx(TextureStageState::ColorOp)] = s == 0 ? TopModulate : TopDisable;
    st[Idx(TextureStageState::ColorArg1)] = TaTexture;
    st[Idx(TextureStageState::ColorArg2)] = TaCurrent;
    st[Idx(TextureStageState::AlphaOp)] = s == 0 ? TopSelectArg1 : TopDisable;
    st[Idx(TextureStageState::AlphaArg1)] = TaTexture;
    st[Idx(TextureStageState::AlphaArg2)] = TaCurrent;
    st[Idx(TextureStageState::AddressU)] = TexAddressWrap;
    st[Idx(TextureStageState::AddressV)] = TexAddressWrap;
    st[Idx(TextureStageState::AddressW)] = TexAddressWrap;
    st[Idx(TextureStageState::MagFilter)] = TexFilterPoint;
    st[Idx(TextureStageState::MinFilter)] = TexFilterPoint;
    st[Idx(TextureStageState::MipFilter)] = TexFilterNone;
    st[Idx(TextureStageState::TextureTransformFlags)] = TexTransformDisable;
    // Stage s reads texture coordinate set s.
    st[Idx(TextureStageState::TexCoordIndex)] = s;
    if (m_apTexture[s]) m_apTexture[s]->Release();
    m_apTexture[s] = nullptr;
  }
  for (uint32_t i = 0; i < Idx(TransformState::Count); ++i) MatrixIdentity(&m_aTransform[i]);
  // The viewport covers the whole back buffer, with depth from 0 to 1.
  m_Viewport = Viewport{0, 0, m_Params.backBufferWidth, m_Params.backBufferHeight, 0.0f, 1.0f};
  m_dwFvf = 0;
  if (m_pStream0) {
    VertexBuffer* vb = m_pStream0;
    m_pStream0 = nullptr;
    vb->Release();
  }
  m_dwStream0Stride = 0;
  // Everything is marked dirty so that GL applies all state again.
  if (m_pImpl) GlMarkDirty(m_pImpl, GlDirtyAll);
}

DeviceStatus Device::TestCooperativeLevel() const { return m_Status; }

GfxResult Device::Reset(PresentParams* params) {
  if (!params) return GfxInvalidCall;
  if (m_Status == DeviceStatus::Lost) return GfxDeviceLost;
  // A reset is refused while any Default-pool render target lives. CreateRenderTarget raises this
  // count and Surface::Release lowers it.
  if (m_dwLiveDefaultPool > 0) return GfxInvalidCall;
  // A zero size or an Unknown format means keep the current value. Any other value must equal the
  // current one, as the next check requires.
  if (params->backBufferWidth == 0) params->backBufferWidth = m_Params.backBufferWidth;
  if (params->backBufferHeight == 0) params->backBufferHeight = m_Params.backBufferHeight;
  if (params->backBufferFormat == TextureFormat::Unknown) params->backBufferFormat = m_Params.backBufferFormat;
  if (params->backBufferWidth != m_Params.backBufferWidth ||
      params->backBufferHeight != m_Params.backBufferHeight ||
      params->backBufferFormat != m_Params.backBufferFormat) {
    // The back buffer keeps its size and format for the device's life.
    return GfxInvalidCall;
  }
  m_Params = *params;
  if (m_pImpl) {
    GlSetPresentParams(m_pImpl, m_Params);
    GlApplySwapInterval(m_pImpl, m_Params);
  }
  // A successful reset sets the status back to Ok, ends any open scene and puts all states back to
  // their defaults.
  m_Status = DeviceStatus::Ok;
  m_bInScene = false;
  ResetStatesToDefault();
  return GfxOk;
}

GfxResult Device::Present() {
  if (m_Status != DeviceStatus::Ok) return GfxDeviceLost;
  // While m_dwPresentFailures is above 0, each Present uses one of them up and reports the device
  // lost without presenting.
  if (m_dwPresentFailures > 0) {
    --m_dwPresentFailures;
    return GfxDeviceLost;
  }
  if (m_pImpl && !GlPresent(m_pImpl)) return GfxFail;
  ++m_dwPresents;
  // The frame's counters become the last frame's, and counting starts again from zero.
  m_LastFrame = m_Counters;
  std::memset(&m_Counters, 0, sizeof m_Counters);
  return GfxOk;
}

GfxResult Device::BeginScene() {
  // Only a nesting flag: the draw and clear calls in this file don't check it.
  if (m_bInScene) return GfxInvalidCall;
  m_bInScene = true;
  return GfxOk;
}

GfxResult Device::EndScene() {
  if (!m_bInScene) return GfxInvalidCall;
  m_bInScene = false;
  return GfxOk;
}

GfxResult Device::GetBackBuffer(Surface** out) {
  if (!out) return GfxInvalidCall;
  // The count is raised directly; Surface::Release on the back buffer only counts it back down.
  ++m_BackBuffer.m_dwRefs;
  *out = &m_BackBuffer;
  return GfxOk;
}

GfxResult Device::GetDeviceCaps(DeviceCaps* out) const {
  if (!out) return GfxInvalidCall;
  *out = m_Caps;
  return GfxOk;
}

void Device::OnTextureCreated(Texture* t) {
  // Pushes the texture onto the front of the doubly linked live list and keeps the highest live
  // count seen.
  t->m_pNextLive = m_pLiveTextures;
  t->m_pPrevLive = nullptr;
  if (m_pLiveTextures) m_pLiveTextures->m_pPrevLive = t;
  m_pLiveTextures = t;
  ++m_dwLiveTextures;
  m_dwPeakLiveTextures = std::max(m_dwPeakLiveTextures, m_dwLiveTextures);
}

void Device::OnTextureDestroyed(Texture* t) {
  // Unlinks the texture from wherever it sits; the head check covers the first entry, whose
  // m_pPrevLive is null.
  if (t->m_pPrevLive) {
    t->m_pPrevLive->m_pNextLive = t->m_pNextLive;
  } else if (m_pLiveTextures == t) {
    m_pLiveTextures = t->m_pNextLive;
  }
  if (t->m_pNextLive) t->m_pNextLive->m_pPrevLive = t->m_pPrevLive;
  if (m_dwLiveTextures > 0) --m_dwLiveTextures;
  // The GL name is deleted while the context still exists, and it is cleared so nothing uses it
  // again.
  if (m_pImpl && t->m_Gl.name) GlDeleteTexture(m_pImpl, t->m_Gl.name);
  t->m_Gl.name = 0;
}

void Device::UploadTexture(Texture* t) {
  // Headless textures are only marked clean. Each real upload, in either back end, adds to the
  // frame's count.
  if (!t->m_bDirty) return;
  if (m_pImpl) GlUploadTexture(m_pImpl, t);
  t->m_bDirty = false;
  ++m_Counters.textureUploads;
}

GfxResult Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                TextureFormat format, Pool pool, Texture** out) {
  (void)levels;
  if (!out) return GfxInvalidCall;
  *out = nullptr;
  if (!IsTextureFormat(format)) return GfxInvalidCall;
  // Sides beyond the device's caps are refused before anything is allocated.
  if (width > m_Caps.maxTextureWidth || height > m_Caps.maxTextureHeight) return GfxInvalidCall;
  Texture* t = new Texture();
  t->m_pDevice = this;
  t->m_dwRefs = 1;
  t->m_Pool = pool;
  t->m_dwUsage = usage;
  Surface& s = t->m_Level0;
  s.m_pDevice = this;
  s.m_pTexture = t;
  s.m_dwWidth = width;
  s.m_dwHeight = height;
  s.m_Format = format;
  s.m_Pool = pool;
  s.m_dwUsage = usage;
  if (!AllocatePixels(&s, width, height, format, &s.m_pBits, &s.m_dwPitch)) {
    delete t;
    // A zero side is a bad call. Any other refusal by AllocatePixels, such as a failed allocation,
    // reports out of memory.
    return width == 0 || height == 0 ? GfxInvalidCall : GfxOutOfMemory;
  }
  // A new texture is dirty over its whole area, so its first use uploads all of it.
  t->m_bDirty = true;
  t->m_Gl.dirtyRect = Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  OnTextureCreated(t);
  if (g_pDeviceObserver) g_pDeviceObserver->object(t, ObjectEvent::TextureMade);
  *out = t;
  return GfxOk;
}

GfxResult Device::CreateImageSurface(uint32_t width, uint32_t height, TextureFormat format,
                                     Surface** out) {
  if (!out) return GfxInvalidCall;
  *out = nullptr;
  if (!IsTextureFormat(format)) return GfxInvalidCall;
  // A system-memory surface with one reference. Only AllocatePixels limits its size, not the
  // texture caps.
  Surface* s = new Surface();
  s->m_pDevice = this;
  s->m_dwRefs = 1;
  s->m_dwWidth = width;
  s->m_dwHeight = height;
  s->m_Format = format;
  s->m_Pool = Pool::SystemMem;
  if (!AllocatePixels(s, width, height, format, &s->m_pBits, &s->m_dwPitch)) {
    s->m_dwRefs = 0;
    delete s;
    return width == 0 || height == 0 ? GfxInvalidCall : GfxOutOfMemory;
  }
  if (g_pDeviceObserver) g_pDeviceObserver->object(s, ObjectEvent::SurfaceMade);
  *out = s;
  return GfxOk;
}

GfxResult Device::CreateRenderTarget(uint32_t width, uint32_t height, TextureFormat format,
                                     MultiSample multiSample, bool lockable, Surface** out) {
  (void)lockable;
  if (!out) return GfxInvalidCall;
  *out = nullptr;
  // Multisampling is refused, and lockable is ignored, since every surface here keeps CPU pixels.
  if (multiSample != MultiSample::None) return GfxNotAvailable;
  if (format != TextureFormat::X8R8G8B8 && format != TextureFormat::R5G6B5 &&
      format != TextureFormat::A8R8G8B8) {
    return GfxNotAvailable;
  }
  if (m_Status != DeviceStatus::Ok) return GfxDeviceLost;
  // Built as an image surface, then moved into the Default pool and counted, which blocks Reset
  // until Release brings the count back down.
  GfxResult r = CreateImageSurface(width, height, format, out);
  if (GfxFailed(r)) return r;
  (*out)->m_Pool = Pool::Default;
  (*out)->m_dwUsage = UsageRenderTarget;
  ++m_dwLiveDefaultPool;
  return GfxOk;
}

GfxResult Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                     VertexBuffer** out) {
  (void)usage;
  (void)pool;
  if (!out || length == 0 || length > (64u << 20)) return GfxInvalidCall;
  VertexBuffer* vb = new VertexBuffer();
  vb->m_pDevice = this;
  vb->m_dwRefs = 1;
  vb->m_dwSize = length;
  vb->m_dwFvf = fvf;
  vb->m_pData = static_cast<uint8_t*>(std::calloc(length, 1));
  if (!vb->m_pData) {
    delete vb;
    return GfxOutOfMemory;
  }
  *out = vb;
  return GfxOk;
}

const uint8_t* Device::ReadBackBuffer() {
  // Without GL, the CPU copy is the back buffer and is returned as it stands.
  if (m_pImpl) {
    Surface& bb = m_BackBuffer;
    if (bb.m_Format == TextureFormat::X8R8G8B8) {
      GlReadBack(m_pImpl, bb.m_pBits);
      // The fourth byte is unused in this format; it reads as 0xff.
      for (size_t i = 3, n = static_cast<size_t>(bb.m_dwPitch) * bb.m_dwHeight; i < n; i += 4) {
        bb.m_pBits[i] = 0xff;
      }
    } else {
      // For R5G6B5, GL's pixels are read as 32-bit into a scratch buffer sized for 640x480, then
      // converted pixel by pixel into 2-byte pixels at x*2.
      static uint8_t s_abScratch[640 * 480 * 4];
      if (bb.m_dwWidth * bb.m_dwHeight * 4 <= sizeof s_abScratch) {
        GlReadBack(m_pImpl, s_abScratch);
        for (uint32_t y = 0; y < bb.m_dwHeight; ++y) {
          for (uint32_t x = 0; x < bb.m_dwWidth; ++x) {
            Color c = ReadPixel(s_abScratch + (y * bb.m_dwWidth + x) * 4, TextureFormat::A8R8G8B8);
            WritePixel(bb.m_pBits + y * bb.m_dwPitch + x * 2, bb.m_Format, c);
          }
        }
      }
    }
  }
  return m_BackBuffer.m_pBits;
}

void Device::WriteBackBuffer(const Rect& area) {
  // Headless keeps only the CPU copy, so there is nothing to send.
  if (!m_pImpl) return;
  Surface& bb = m_BackBuffer;
  if (bb.m_Format == TextureFormat::X8R8G8B8) {
    // 32-bit pixels go to GL straight from the CPU copy, starting at the area's top-left corner
    // and stepping by the full pitch.
    GlWriteBack(m_pImpl, area,
                bb.m_pBits + static_cast<size_t>(area.top) * bb.m_dwPitch + area.left * 4u,
                bb.m_dwPitch);
    return;
  }
  // 16-bit areas are first widened into a packed 32-bit scratch buffer with a pitch of w*4. For
  // example, a 100x50 area uses 20,000 bytes.
  static uint8_t s_abScratch[640 * 480 * 4];
  uint32_t w = static_cast<uint32_t>(area.right - area.left);
  uint32_t h = static_cast<uint32_t>(area.bottom - area.top);
  if (w * h * 4 > sizeof s_abScratch) return;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      Color c = ReadPixel(bb.m_pBits + (area.top + y) * bb.m_dwPitch + (area.left + x) * 2u, bb.m_Format);
      WritePixel(s_abScratch + (y * w + x) * 4, TextureFormat::A8R8G8B8, c);
    }
  }
  GlWriteBack(m_pImpl, area, s_abScratch, w * 4);
}

GfxResult Device::CopyRects(Surface* src, const Rect* srcRects, uint32_t count, Surface* dst,
                            const Point* dstPoints) {
  // Source and destination must be different surfaces with the same format, both holding pixels
  // and neither locked.
  if (!src || !dst || src == dst) return GfxInvalidCall;
  if (src->m_Format != dst->m_Format || !src->m_pBits || !dst->m_pBits) return GfxInvalidCall;
  if (src->m_bLocked || dst->m_bLocked) return GfxInvalidCall;
  // The observer hears only copies into the back buffer, before any clipping, and sees a count of
  // 1 when no rects are given.
  if (g_pDeviceObserver && dst->m_bBackBuffer)
    g_pDeviceObserver->copy(CopyWatched{src, srcRects ? count : 1u, srcRects, dstPoints, nullptr, FilterNone, 0});
  Rect whole{0, 0, static_cast<int32_t>(src->m_dwWidth), static_cast<int32_t>(src->m_dwHeight)};
  if (!srcRects) count = 1;
  // Copying out of the back buffer first refreshes its CPU copy from GL.
  if (src->m_bBackBuffer) ReadBackBuffer();
  // A picture copied into the back buffer (the same one every frame, as a
  // scene's background is) goes up to the GPU once and is copied there.
  const bool onGpu = m_pImpl && dst->m_bBackBuffer && !src->m_bBackBuffer && !src->m_pTexture &&
                     src->m_Format == TextureFormat::X8R8G8B8;
  // A new stamp is taken only when the content has changed since the last one (stamp 0), so an
  // unchanged source keeps its stamp from frame to frame.
  if (onGpu && src->m_qwContent == 0) src->m_qwContent = NewContentStamp();
  // A CPU copy changes the destination's pixels, so its stamp is cleared.
  if (!onGpu) dst->m_qwContent = 0;
  uint32_t bpp = FormatBytesPerPixel(src->m_Format);
  for (uint32_t i = 0; i < count; ++i) {
    Rect sr = srcRects ? srcRects[i] : whole;
    // Without destination points, each rect lands where it sat in the source.
    Point dp = dstPoints ? dstPoints[i] : Point{sr.left, sr.top};
    Rect clipped;
    if (!ClipRect(sr, src->m_dwWidth, src->m_dwHeight, &clipped)) continue;
    // Clipping the source shifts the destination by the amount cut off the left or top. For
    // example, a source left of -5 clipped to 0 moves dp.x right by 5.
    dp.x += clipped.left - sr.left;
    dp.y += clipped.top - sr.top;
    Rect dr{dp.x, dp.y, dp.x + (clipped.right - clipped.left), dp.y + (clipped.bottom - clipped.top)};
    Rect dclip;
    if (!ClipRect(dr, dst->m_dwWidth, dst->m_dwHeight, &dclip)) continue;
    // Clipping the destination shifts the source start the same way. For example, dr.left of -3
    // clipped to 0 starts the source 3 pixels further right.
    int32_t sx = clipped.left + (dclip.left - dr.left);
    int32_t sy = clipped.top + (dclip.top - dr.top);
    if (onGpu) {
      const Rect from{sx, sy, sx + (dclip.right - dclip.left), sy + (dclip.bottom - dclip.top)};
      GlCopySurfaceToBack(m_pImpl, src->m_pBits, src->m_dwWidth, src->m_dwHeight, src->m_dwPitch,
                          src->m_qwContent, from, dclip.left, dclip.top);
      continue;
    }
    size_t rowBytes = static_cast<size_t>(dclip.right - dclip.left) * bpp;
    for (int32_t y = dclip.top; y < dclip.bottom; ++y) {
      std::memcpy(dst->m_pBits + static_cast<size_t>(y) * dst->m_dwPitch + dclip.left * bpp,
                  src->m_pBits + static_cast<size_t>(sy + y - dclip.top) * src->m_dwPitch + sx * bpp,
                  rowBytes);
    }
    // Only the clipped area is marked dirty in the texture or written back to GL.
    if (dst->m_pTexture) dst->m_pTexture->MarkDirty(dclip);
    if (dst->m_bBackBuffer) WriteBackBuffer(dclip);
  }
  // One copy is counted per call, however many rects it had.
  ++m_Counters.copies;
  return GfxOk;
}

GfxResult Device::SetRenderState(RenderState state, uint32_t value) {
  uint32_t i = Idx(state);
  if (i >= Idx(RenderState::Count)) return GfxInvalidCall;
  // Every call is counted, but only a real change counts as a change and marks its GL group dirty.
  ++m_Counters.renderStateCalls;
  if (m_adwRenderState[i] == value) return GfxOk;
  ++m_Counters.renderStateChanges;
  m_adwRenderState[i] = value;
  if (m_pImpl) GlMarkDirty(m_pImpl, DirtyGroup(state));
  return GfxOk;
}

GfxResult Device::GetRenderState(RenderState state, uint32_t* out) const {
  uint32_t i = Idx(state);
  if (i >= Idx(RenderState::Count) || !out) return GfxInvalidCall;
  *out = m_adwRenderState[i];
  return GfxOk;
}

uint32_t Device::RenderStateValue(RenderState state) const {
  uint32_t i = Idx(state);
  // An out-of-range state reads as 0 instead of failing.
  return i < Idx(RenderState::Count) ? m_adwRenderState[i] : 0;
}

GfxResult Device::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
  uint32_t i = Idx(state);
  // A stage state change marks the texture environment, texture binding and transform groups dirty
  // together.
  if (stage >= kMaxTextureStages || i >= Idx(TextureStageState::Count)) return GfxInvalidCall;
  ++m_Counters.stageStateCalls;
  if (m_adwStageState[stage][i] == value) return GfxOk;
  ++m_Counters.stageStateChanges;
  m_adwStageState[stage][i] = value;
  if (m_pImpl) GlMarkDirty(m_pImpl, GlDirtyTexEnv | GlDirtyTexture | GlDirtyTransform);
  return GfxOk;
}

GfxResult Device::GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t* out) const {
  uint32_t i = Idx(state);
  if (stage >= kMaxTextureStages || i >= Idx(TextureStageState::Count) || !out) return GfxInvalidCall;
  *out = m_adwStageState[stage][i];
  return GfxOk;
}

uint32_t Device::StageStateValue(uint32_t stage, TextureStageState state) const {
  uint32_t i = Idx(state);
  if (stage >= kMaxTextureStages || i >= Idx(TextureStageState::Count)) return 0;
  return m_adwStageState[stage][i];
}

GfxResult Device::SetTexture(uint32_t stage, Texture* texture) {
  if (stage >= kMaxTextureStages) return GfxInvalidCall;
  ++m_Counters.setTextureCalls;
  // Binding the texture a stage already holds is counted as a call but not as a bind. Otherwise
  // the device takes a reference on the new texture and drops the one it held.
  if (m_apTexture[stage] == texture) return GfxOk;
  ++m_Counters.textureBinds;
  if (texture) texture->AddRef();
  if (m_apTexture[stage]) m_apTexture[stage]->Release();
  m_apTexture[stage] = texture;
  if (m_pImpl) GlMarkDirty(m_pImpl, GlDirtyTexture);
  return GfxOk;
}

Texture* Device::GetTexture(uint32_t stage) const {
  return stage < kMaxTextureStages ? m_apTexture[stage] : nullptr;
}

GfxResult Device::SetTransform(TransformState state, const Matrix* m) {
  uint32_t i = Idx(state);
  if (i >= Idx(TransformState::Count) || !m) return GfxInvalidCall;
  // Transforms have no unchanged-value check: every call stores the matrix and marks GL dirty.
  ++m_Counters.transformCalls;
  m_aTransform[i] = *m;
  if (m_pImpl) GlMarkDirty(m_pImpl, GlDirtyTransform);
  return GfxOk;
}

GfxResult Device::GetTransform(TransformState state, Matrix* out) const {
  uint32_t i = Idx(state);
  if (i >= Idx(TransformState::Count) || !out) return GfxInvalidCall;
  *out = m_aTransform[i];
  return GfxOk;
}

GfxResult Device::SetViewport(const Viewport* vp) {
  if (!vp) return GfxInvalidCall;
  ++m_Counters.viewportCalls;
  // The viewport must be non-empty, lie inside the back buffer and have 0 <= minZ <= maxZ <= 1.
  // The call is counted even when it is refused.
  if (vp->width == 0 || vp->height == 0 || vp->x + vp->width > m_Params.backBufferWidth ||
      vp->y + vp->height > m_Params.backBufferHeight || vp->minZ < 0.0f || vp->maxZ > 1.0f ||
      vp->minZ > vp->maxZ) {
    return GfxInvalidCall;
  }
  m_Viewport = *vp;
  if (m_pImpl) GlMarkDirty(m_pImpl, GlDirtyViewport | GlDirtyTransform);
  return GfxOk;
}

GfxResult Device::GetViewport(Viewport* out) const {
  if (!out) return GfxInvalidCall;
  *out = m_Viewport;
  return GfxOk;
}

GfxResult Device::SetVertexFormat(uint32_t fvf) {
  // Not checked here; the draw calls refuse a format whose vertex size is 0.
  m_dwFvf = fvf;
  return GfxOk;
}

GfxResult Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t stride) {
  // Only stream 0 exists. The device holds a reference on the bound buffer, and DrawPrimitive
  // checks the stride against it.
  if (stream != 0) return GfxInvalidCall;
  if (vb) vb->AddRef();
  if (m_pStream0) m_pStream0->Release();
  m_pStream0 = vb;
  m_dwStream0Stride = stride;
  return GfxOk;
}

GfxResult Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                        uint32_t stencil) {
  if (m_Status != DeviceStatus::Ok) return GfxDeviceLost;
  ++m_Counters.clears;
  // The observer hears the clear as asked, before the viewport or rects apply.
  if (g_pDeviceObserver) g_pDeviceObserver->clear(*this, ClearWatched{count, rects, flags, color, z, stencil});
  if (m_pImpl) {
    // GL handles every flag asked for. The CPU path below fills colour only, so depth and stencil
    // are ignored when headless.
    GlClear(m_pImpl, this, rects ? count : 0, rects, flags, color, z);
    return GfxOk;
  }
  if (!(flags & ClearTarget)) return GfxOk;
  Rect vp{static_cast<int32_t>(m_Viewport.x), static_cast<int32_t>(m_Viewport.y),
          static_cast<int32_t>(m_Viewport.x + m_Viewport.width),
          static_cast<int32_t>(m_Viewport.y + m_Viewport.height)};
  uint32_t n = rects ? count : 1;
  Surface& bb = m_BackBuffer;
  uint32_t bpp = FormatBytesPerPixel(bb.m_Format);
  for (uint32_t i = 0; i < n; ++i) {
    // Each rect is cut to the viewport, and a rect outside it fills nothing. With no rects the
    // whole viewport is filled; for example, 640x480 writes 307,200 pixels.
    Rect r = vp;
    if (rects) {
      r.left = std::max(r.left, rects[i].left);
      r.top = std::max(r.top, rects[i].top);
      r.right = std::min(r.right, rects[i].right);
      r.bottom = std::min(r.bottom, rects[i].bottom);
    }
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        WritePixel(bb.m_pBits + static_cast<size_t>(y) * bb.m_dwPitch + x * bpp, bb.m_Format, color);
      }
    }
  }
  return GfxOk;
}

namespace {

// A list takes 3 vertices per triangle, and a strip or fan takes 2 plus 1 per triangle; for
// example, 4 triangles take 12 or 6. 0 marks a type not handled, which the callers refuse.
uint32_t VertexCount(PrimitiveType type, uint32_t primitives) {
  switch (type) {
    case PrimitiveType::TriangleList: return primitives * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return primitives + 2;
  }
  return 0;
}

}  // namespace

// Null unless a Watching scope has installed its table.
const DeviceObserver* g_pDeviceObserver = nullptr;

GfxResult Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                  uint32_t stride) {
  if (!vertices || primitiveCount == 0) return GfxInvalidCall;
  // The vertex format must have a size, and the stride must cover it.
  if (VertexFormatSize(m_dwFvf) == 0 || stride < VertexFormatSize(m_dwFvf)) return GfxInvalidCall;
  uint32_t n = VertexCount(type, primitiveCount);
  if (n == 0) return GfxInvalidCall;
  // Counting and the observer come before the status check, so draws on a lost device are still
  // counted and watched but draw nothing.
  ++m_Counters.drawCalls;
  m_Counters.primitives += primitiveCount;
  m_Counters.vertices += n;
  if (g_pDeviceObserver)
    g_pDeviceObserver->draw(
        *this, DrawWatched{type, primitiveCount, n, static_cast<const uint8_t*>(vertices), stride, m_dwFvf, nullptr});
  if (m_Status != DeviceStatus::Ok) return GfxOk;
  // Stage 0's texture is uploaded here only when it is dirty.
  if (m_apTexture[0]) UploadTexture(m_apTexture[0]);
  if (m_pImpl) GlDraw(m_pImpl, this, type, static_cast<const uint8_t*>(vertices), n, m_dwFvf, stride);
  return GfxOk;
}

GfxResult Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  if (!m_pStream0 || primitiveCount == 0 || m_dwStream0Stride == 0) return GfxInvalidCall;
  uint32_t n = VertexCount(type, primitiveCount);
  if (n == 0) return GfxInvalidCall;
  // The end of the last vertex must fit in the buffer, worked out in 64 bits so a large start
  // can't wrap. For example, start 10, 3 list triangles and stride 32 need (10+9)*32 = 608 bytes.
  uint64_t end = (static_cast<uint64_t>(startVertex) + n) * m_dwStream0Stride;
  if (end > m_pStream0->m_dwSize) return GfxInvalidCall;
  if (VertexFormatSize(m_dwFvf) == 0 || m_dwStream0Stride < VertexFormatSize(m_dwFvf)) {
    return GfxInvalidCall;
  }
  ++m_Counters.drawCalls;
  m_Counters.primitives += primitiveCount;
  m_Counters.vertices += n;
  if (g_pDeviceObserver) {
    g_pDeviceObserver->draw(*this, DrawWatched{type, primitiveCount, n,
                                               m_pStream0->m_pData + static_cast<size_t>(startVertex) * m_dwStream0Stride,
                                               m_dwStream0Stride, m_dwFvf, nullptr});
  }
  if (m_Status != DeviceStatus::Ok) return GfxOk;
  if (m_apTexture[0]) UploadTexture(m_apTexture[0]);
  if (m_pImpl) {
    GlDraw(m_pImpl, this, type, m_pStream0->m_pData + static_cast<size_t>(startVertex) * m_dwStream0Stride,
           n, m_dwFvf, m_dwStream0Stride);
  }
  return GfxOk;
}

GfxResult Device::DrawTriangleListMixedBlend(uint32_t triangles, const void* vertices, uint32_t stride,
                                             const uint8_t* additive) {
  if (!vertices || !additive || triangles == 0) return GfxInvalidCall;
  if (VertexFormatSize(m_dwFvf) == 0 || stride < VertexFormatSize(m_dwFvf)) return GfxInvalidCall;
  // One pass only when BlendsMixInOnePass holds, the vertices are pre-transformed, and blending is
  // on with a source alpha factor; otherwise the list is split into runs below.
  const bool onePass = BlendsMixInOnePass() && (m_dwFvf & FvfXyzRhw) != 0 &&
                       m_adwRenderState[Idx(RenderState::AlphaBlendEnable)] != 0 &&
                       m_adwRenderState[Idx(RenderState::SrcBlend)] == BlendSrcAlpha;
  if (onePass) {
    ++m_Counters.drawCalls;
    m_Counters.primitives += triangles;
    m_Counters.vertices += triangles * 3;
    if (g_pDeviceObserver) {
      // additive holds one byte per triangle, nonzero for additive, and the observer receives it
      // with the draw.
      g_pDeviceObserver->draw(*this, DrawWatched{PrimitiveType::TriangleList, triangles, triangles * 3,
                                                 static_cast<const uint8_t*>(vertices), stride, m_dwFvf, additive});
    }
    if (m_Status != DeviceStatus::Ok) return GfxOk;
    if (m_apTexture[0]) UploadTexture(m_apTexture[0]);
    if (m_pImpl) {
      GlDrawMixedBlend(m_pImpl, this, static_cast<const uint8_t*>(vertices), triangles * 3, m_dwFvf, stride,
                       additive);
    }
    return GfxOk;
  }
  // Each run of triangles blended alike with its own destination factor.
  const uint32_t dest = m_adwRenderState[Idx(RenderState::DestBlend)];
  const uint8_t* v = static_cast<const uint8_t*>(vertices);
  // For example, flags 1,1,0,1 give three draws: triangles 0-1 with DestBlend One, 2 with
  // InvSrcAlpha, 3 with One. Each run is counted as its own draw call through DrawPrimitiveUP.
  for (uint32_t i = 0; i < triangles;) {
    uint32_t j = i + 1;
    while (j < triangles && (additive[j] != 0) == (additive[i] != 0)) ++j;
    SetRenderState(RenderState::DestBlend, additive[i] != 0 ? BlendOne : BlendInvSrcAlpha);
    DrawPrimitiveUP(PrimitiveType::TriangleList, j - i, v + static_cast<size_t>(i) * 3 * stride, stride);
    i = j;
  }
  // The DestBlend the caller had set is put back when the runs are done.
  SetRenderState(RenderState::DestBlend, dest);
  return GfxOk;
}

void Device::ResetCounters() {
  // Clears both the running counters and the last frame's, unlike Present, which keeps the last
  // frame's.
  std::memset(&m_Counters, 0, sizeof m_Counters);
  std::memset(&m_LastFrame, 0, sizeof m_LastFrame);
}

void Device::ApplyAllStates() {
  // Marks every GL state group dirty so GL applies all of it again; headless has nothing to mark.
  if (m_pImpl) GlMarkDirty(m_pImpl, GlDirtyAll);
}

}  // namespace platform

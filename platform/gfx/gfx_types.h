// Value types of the drawing device: pixel formats, present parameters,
// viewport, capabilities, render and texture-stage states, vertex formats,
// rectangles and colours. Everything here is plain data; the device itself is
// in platform/gfx/device.h.
//
// Conventions the game code relies on (they are those of the original
// drawing API the game was written for):
//  - colours are 32-bit 0xAARRGGBB words, stored little-endian, so in memory
//    a colour reads blue, green, red, alpha;
//  - screen coordinates have their origin at the top-left of the 640x480
//    back buffer, y growing downward, pixel centres at integer coordinates;
//  - matrices are row-vector matrices (v' = v × M), see platform/gfx/math3d.h;
//  - projected depth runs from 0 (near) to 1 (far);
//  - float render states (fog start, end, density) are passed as the bit
//    pattern of the float in the 32-bit state value (FloatToStateBits).
#pragma once
#include <cstdint>
#include <cstring>

namespace platform {

// ---------------------------------------------------------------------------
// Results

enum GfxResult : int32_t {
  GfxOk = 0,
  GfxFail = -1,
  GfxDeviceLost = -2,       // the device is lost and cannot be reset yet
  GfxDeviceNotReset = -3,   // the device is lost and can be reset now
  GfxNotAvailable = -4,     // the format, device type or mode is not supported
  GfxInvalidCall = -5,      // bad arguments or a call in the wrong state
  GfxOutOfMemory = -6,
};

inline bool GfxSucceeded(GfxResult r) { return r >= 0; }
inline bool GfxFailed(GfxResult r) { return r < 0; }

// ---------------------------------------------------------------------------
// Colours and rectangles

using Color = uint32_t;  // 0xAARRGGBB

inline constexpr Color MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xffu) << 24) | ((r & 0xffu) << 16) | ((g & 0xffu) << 8) | (b & 0xffu);
}
inline constexpr uint32_t ColorA(Color c) { return c >> 24; }
inline constexpr uint32_t ColorR(Color c) { return (c >> 16) & 0xffu; }
inline constexpr uint32_t ColorG(Color c) { return (c >> 8) & 0xffu; }
inline constexpr uint32_t ColorB(Color c) { return c & 0xffu; }

// Integer rectangle, right and bottom exclusive.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct Point {
  int32_t x;
  int32_t y;
};

inline uint32_t FloatToStateBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline float StateBitsToFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// ---------------------------------------------------------------------------
// Pixel formats

enum class TextureFormat : uint32_t {
  Unknown = 0,   // "keep the image file's own format" for the image loaders
  A8R8G8B8,      // 32 bpp, colour word layout
  X8R8G8B8,      // 32 bpp, top byte unused (reads as opaque)
  R8G8B8,        // 24 bpp: blue, green, red bytes
  R5G6B5,        // 16 bpp
  X1R5G5B5,      // 16 bpp, top bit unused (reads as opaque)
  A1R5G5B5,      // 16 bpp, top bit alpha
  A4R4G4B4,      // 16 bpp
  D16,           // 16-bit depth (depth buffers only)
};

// Bytes per pixel; 0 for Unknown.
inline constexpr uint32_t FormatBytesPerPixel(TextureFormat f) {
  switch (f) {
    case TextureFormat::A8R8G8B8:
    case TextureFormat::X8R8G8B8: return 4;
    case TextureFormat::R8G8B8: return 3;
    case TextureFormat::R5G6B5:
    case TextureFormat::X1R5G5B5:
    case TextureFormat::A1R5G5B5:
    case TextureFormat::A4R4G4B4:
    case TextureFormat::D16: return 2;
    default: return 0;
  }
}

inline constexpr bool FormatHasAlpha(TextureFormat f) {
  return f == TextureFormat::A8R8G8B8 || f == TextureFormat::A1R5G5B5 ||
         f == TextureFormat::A4R4G4B4;
}

// Where a resource lives. Default-pool resources (render targets) are lost
// with the device and must be released before a Reset; managed and
// system-memory resources survive it.
enum class Pool : uint32_t {
  Default = 0,
  Managed,
  SystemMem,
};

enum class ResourceType : uint32_t {
  Surface = 1,
  Texture,
  VertexBuffer,
};

enum Usage : uint32_t {
  UsageNone = 0,
  UsageRenderTarget = 0x1,
  UsageWriteOnly = 0x8,
};

// Lock flags.
enum LockFlags : uint32_t {
  LockNone = 0,
  LockReadOnly = 0x10,
  LockDiscard = 0x2000,
};

struct LockedRect {
  int32_t pitch;  // bytes from one row to the next
  void* pBits;    // first pixel of the locked rectangle
};

struct SurfaceDesc {
  TextureFormat format;
  ResourceType type;
  uint32_t usage;
  Pool pool;
  uint32_t size;    // bytes
  uint32_t width;
  uint32_t height;
};

// ---------------------------------------------------------------------------
// Image files and the image-loading helpers

enum class ImageFileFormat : uint32_t {
  Bmp = 0,
  Jpg = 1,
  Png = 3,
};

struct ImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t depth;      // 1 for 2D images
  uint32_t mipLevels;  // 1 for the file formats read here
  TextureFormat format;  // the file's own pixel format
  ResourceType resourceType;
  ImageFileFormat imageFileFormat;
};

// Filters of the image-loading and surface-copying helpers.
enum ImageFilter : uint32_t {
  FilterNone = 1,      // no scaling: the source is placed at the top-left,
                       // cropped, and the rest of the destination is
                       // transparent black
  FilterPoint = 2,     // nearest source pixel
  FilterLinear = 3,    // bilinear between the four nearest source pixels
  FilterTriangle = 4,  // area-weighted (each destination pixel averages the
                       // source area it covers)
  FilterBox = 5,       // 2x2 box (exact for halving; else as Triangle)
  FilterDither = 0x80000,  // accepted and ignored
  FilterDefault = 0xffffffffu,  // Triangle
};

// "Take it from the file" for the width, height and level arguments.
constexpr uint32_t kSizeFromFile = 0xffffffffu;  // also: round up to a power of two
constexpr uint32_t kSizeFromFileExact = 0xfffffffeu;  // the file's size as it is

// ---------------------------------------------------------------------------
// Present parameters and the display

enum class SwapEffect : uint32_t {
  Discard = 1,
  Flip,
  Copy,
  CopyVSync,
};

enum PresentInterval : uint32_t {
  PresentIntervalDefault = 0,
  PresentIntervalOne = 1,
  PresentIntervalImmediate = 0x80000000u,
};

enum PresentFlags : uint32_t {
  PresentFlagLockableBackBuffer = 0x1,
};

enum class MultiSample : uint32_t {
  None = 0,
};

struct PresentParams {
  uint32_t backBufferWidth;
  uint32_t backBufferHeight;
  TextureFormat backBufferFormat;
  uint32_t backBufferCount;  // 0 or 1: one back buffer
  MultiSample multiSampleType;
  SwapEffect swapEffect;
  void* pDeviceWindow;       // null: the focus window
  int32_t windowed;          // 0 full screen, 1 windowed
  int32_t enableAutoDepthStencil;
  TextureFormat autoDepthStencilFormat;
  uint32_t flags;            // PresentFlags
  uint32_t fullScreenRefreshRateHz;  // 0: the display's own
  uint32_t presentationInterval;     // PresentInterval
};

struct DisplayMode {
  uint32_t width;
  uint32_t height;
  uint32_t refreshRate;  // Hz, 0 unknown
  TextureFormat format;
};

enum class DeviceType : uint32_t {
  Hal = 1,        // the accelerated device
  Reference = 2,  // the software reference device
};

enum DeviceCreateFlags : uint32_t {
  CreateSoftwareVertexProcessing = 0x20,
  CreateHardwareVertexProcessing = 0x40,
};

// What TestCooperativeLevel reports.
enum class DeviceStatus : uint32_t {
  Ok = 0,
  Lost,       // lost, cannot be reset yet
  NotReset,   // lost, Reset may be called now
};

// ---------------------------------------------------------------------------
// Capabilities. The bit values are this layer's own; FormatDeviceCaps and the
// start-up tests read them by these names.

enum CapsBits : uint32_t { CapsReadScanline = 0x00020000 };
enum Caps2Bits : uint32_t { Caps2CanRenderWindowed = 0x00080000 };
enum DevCapsBits : uint32_t {
  DevCapsTlVertexSystemMemory = 0x00000040,
  DevCapsTlVertexVideoMemory = 0x00000080,
  DevCapsTextureSystemMemory = 0x00000100,
  DevCapsTextureVideoMemory = 0x00000200,
  DevCapsTextureNonLocalVidMem = 0x00001000,
  DevCapsCanBltSysToNonLocal = 0x00020000,
  DevCapsHwTransformAndLight = 0x00010000,
};
enum PrimitiveMiscCapsBits : uint32_t {
  MiscCapsMaskZ = 0x00000002,
  MiscCapsCullNone = 0x00000010,
  MiscCapsCullCw = 0x00000020,
  MiscCapsCullCcw = 0x00000040,
  MiscCapsClipPlaneScaledPoints = 0x00000100,
  MiscCapsClipTlVerts = 0x00000200,
  MiscCapsBlendOp = 0x00000800,
};
enum RasterCapsBits : uint32_t {
  RasterCapsDither = 0x00000001,
  RasterCapsZTest = 0x00000010,
  RasterCapsFogVertex = 0x00000080,
  RasterCapsFogTable = 0x00000100,
  RasterCapsAntialiasEdges = 0x00001000,
  RasterCapsFogRange = 0x00010000,
  RasterCapsAnisotropy = 0x00020000,
  RasterCapsZFog = 0x00200000,
};
enum ShadeCapsBits : uint32_t {
  ShadeCapsColorGouraudRgb = 0x00000008,
  ShadeCapsAlphaGouraudBlend = 0x00004000,
  ShadeCapsFogGouraud = 0x00080000,
};
enum TextureCapsBits : uint32_t {
  TextureCapsAlpha = 0x00000004,
  TextureCapsPow2 = 0x00000002,
  TextureCapsProjected = 0x00000400,
};
enum TextureFilterCapsBits : uint32_t {
  FilterCapsMinLinear = 0x00000200,
  FilterCapsMagLinear = 0x02000000,
};
enum TextureOpCapsBits : uint32_t {
  TexOpCapsSelectArg1 = 0x00000002,
  TexOpCapsSelectArg2 = 0x00000004,
  TexOpCapsModulate = 0x00000008,
  TexOpCapsAdd = 0x00000040,
};

// The largest texture side a device reports, whatever its driver could take:
// a texture then costs at most 2048 x 2048 x 4 bytes here and as much again
// in the driver, whatever size a file declares.
constexpr uint32_t kMaxTextureSide = 2048;

struct DeviceCaps {
  DeviceType deviceType;
  uint32_t caps;                   // CapsBits
  uint32_t caps2;                  // Caps2Bits
  uint32_t presentationIntervals;  // PresentInterval bits
  uint32_t devCaps;                // DevCapsBits
  uint32_t primitiveMiscCaps;      // PrimitiveMiscCapsBits
  uint32_t rasterCaps;             // RasterCapsBits
  uint32_t shadeCaps;              // ShadeCapsBits
  uint32_t textureCaps;            // TextureCapsBits
  uint32_t textureFilterCaps;      // TextureFilterCapsBits
  uint32_t textureOpCaps;          // TextureOpCapsBits
  uint32_t maxTextureWidth;
  uint32_t maxTextureHeight;
  uint32_t maxSimultaneousTextures;
};

// ---------------------------------------------------------------------------
// Viewport: the rectangle of the back buffer that projected geometry maps to.
// It also clips every draw and every Clear.

struct Viewport {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  float minZ;
  float maxZ;
};

// ---------------------------------------------------------------------------
// Render states

enum class RenderState : uint32_t {
  ZEnable = 0,           // 0/1
  ZWriteEnable,          // 0/1
  ZFunc,                 // Compare
  Lighting,              // 0/1 (lighting is never done; 1 is accepted)
  CullMode,              // Cull
  ShadeMode,             // Shade
  AlphaBlendEnable,      // 0/1
  SrcBlend,              // Blend
  DestBlend,             // Blend
  AlphaTestEnable,       // 0/1
  AlphaRef,              // 0..255
  AlphaFunc,             // Compare
  FogEnable,             // 0/1
  FogColor,              // Color (alpha ignored)
  FogTableMode,          // FogMode (pixel fog; only None is drawn)
  FogVertexMode,         // FogMode (Linear is drawn)
  FogStart,              // float bits
  FogEnd,                // float bits
  FogDensity,            // float bits
  RangeFogEnable,        // 0/1
  TextureFactor,         // Color
  EdgeAntialias,         // 0/1 (ignored)
  MultisampleAntialias,  // 0/1 (ignored)
  DitherEnable,          // 0/1 (ignored)
  ColorWriteEnable,      // bits 0-3 red, green, blue, alpha
  Count
};

enum Compare : uint32_t {
  CmpNever = 1,
  CmpLess,
  CmpEqual,
  CmpLessEqual,
  CmpGreater,
  CmpNotEqual,
  CmpGreaterEqual,
  CmpAlways,
};

enum Blend : uint32_t {
  BlendZero = 1,
  BlendOne,
  BlendSrcColor,
  BlendInvSrcColor,
  BlendSrcAlpha,
  BlendInvSrcAlpha,
  BlendDestAlpha,
  BlendInvDestAlpha,
  BlendDestColor,
  BlendInvDestColor,
};

enum Cull : uint32_t {
  CullNone = 1,
  CullCw,   // cull triangles that are clockwise on screen
  CullCcw,  // cull triangles that are counter-clockwise on screen (default)
};

enum Shade : uint32_t {
  ShadeFlat = 1,     // a triangle takes the colour of its first vertex
  ShadeGouraud = 2,
};

enum FogMode : uint32_t {
  FogNone = 0,
  FogExp,
  FogExp2,
  FogLinear,
};

// ---------------------------------------------------------------------------
// Texture-stage states (only stage 0 is used; stage 1 exists and is disabled)

constexpr uint32_t kMaxTextureStages = 2;

enum class TextureStageState : uint32_t {
  ColorOp = 0,            // TextureOp
  ColorArg1,              // TextureArg
  ColorArg2,              // TextureArg
  AlphaOp,                // TextureOp
  AlphaArg1,              // TextureArg
  AlphaArg2,              // TextureArg
  AddressU,               // TextureAddress
  AddressV,               // TextureAddress
  AddressW,               // TextureAddress
  MagFilter,              // TextureFilter
  MinFilter,              // TextureFilter
  MipFilter,              // TextureFilter
  TextureTransformFlags,  // TextureTransform
  TexCoordIndex,          // always 0
  Count
};

enum TextureOp : uint32_t {
  TopDisable = 1,
  TopSelectArg1,
  TopSelectArg2,
  TopModulate,
  TopAdd,
};

enum TextureArg : uint32_t {
  TaDiffuse = 0,
  TaCurrent = 1,   // at stage 0 the diffuse colour
  TaTexture = 2,   // the bound texture; opaque white when none is bound
  TaTFactor = 3,   // the TextureFactor render state
};

enum TextureFilter : uint32_t {
  TexFilterNone = 0,
  TexFilterPoint,
  TexFilterLinear,
};

enum TextureAddress : uint32_t {
  TexAddressWrap = 1,
  TexAddressMirror,
  TexAddressClamp,
};

enum TextureTransform : uint32_t {
  TexTransformDisable = 0,
  TexTransformCount2 = 2,  // (u, v) are transformed by the 2D texture matrix:
                           // u' = u·_11 + v·_21 + _31, v' = u·_12 + v·_22 + _32
};

// ---------------------------------------------------------------------------
// Transforms

enum class TransformState : uint32_t {
  World = 0,
  View,
  Projection,
  Texture0,
  Count
};

// ---------------------------------------------------------------------------
// Vertex formats: a combination of these bits describes the layout of the
// vertices given to the draws, in this order: position (XYZ, 12 bytes, or
// XYZRHW, 16 bytes), diffuse colour (4 bytes, a Color), one (u, v) pair
// (8 bytes).

enum VertexFormatBits : uint32_t {
  FvfXyz = 0x002,
  FvfXyzRhw = 0x004,
  FvfDiffuse = 0x040,
  FvfTex1 = 0x100,
};

// The formats the game draws with.
constexpr uint32_t kFvfScreenTextured = FvfXyzRhw | FvfDiffuse | FvfTex1;  // 28 bytes
constexpr uint32_t kFvfScreenColored = FvfXyzRhw | FvfDiffuse;             // 20 bytes
constexpr uint32_t kFvfWorldColoredTextured = FvfXyz | FvfDiffuse | FvfTex1;  // 24 bytes
constexpr uint32_t kFvfWorldTextured = FvfXyz | FvfTex1;                   // 20 bytes

// Size in bytes of one vertex of a format (0 for a format without position).
inline constexpr uint32_t VertexFormatSize(uint32_t fvf) {
  return ((fvf & FvfXyzRhw) ? 16u : (fvf & FvfXyz) ? 12u : 0u) +
         ((fvf & FvfDiffuse) ? 4u : 0u) + ((fvf & FvfTex1) ? 8u : 0u);
}

enum class PrimitiveType : uint32_t {
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

// Clear flags.
enum ClearFlags : uint32_t {
  ClearTarget = 0x1,
  ClearZBuffer = 0x2,
  ClearStencil = 0x4,
};

}  // namespace platform

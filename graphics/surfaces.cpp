// The sprite manager's full-screen picture slots, the back-buffer capture
// request and texture-to-texture copies.
#include <cmath>
#include <cstdlib>

#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

namespace {

// The picture a slot decodes into first: the file is placed at the top-left
// without scaling, so anything beyond 640 x 1024 is cropped.
constexpr uint32_t kStagingWidth = 640;
constexpr uint32_t kStagingHeight = 1024;

// Every slot entry point checks this first, so indexes into m_apSurfaces, m_apSurfaceCopies and
// m_aSurfaceInfo stay in range.
bool ValidSlot(int slot) { return slot >= 0 && slot < SprtCtrlInf::kSurfaceSlots; }

// Nulls the pointer after releasing it, so a second call does nothing and a null slot entry always
// means that nothing is held.
void ReleaseSurfacePtr(platform::Surface** s) {
  if (*s != nullptr) (*s)->Release();
  *s = nullptr;
}

// A lockable render target of the picture's size in the back-buffer format,
// else an image surface.
platform::Surface* CreateTargetSurface(platform::Device* dev, uint32_t w, uint32_t h, platform::TextureFormat fmt) {
  platform::Surface* s = nullptr;
  if (platform::GfxSucceeded(dev->CreateRenderTarget(w, h, fmt, platform::MultiSample::None, true, &s))) return s;
  // The failed render-target attempt may have written to s, so it is cleared before the
  // image-surface attempt reuses it.
  s = nullptr;
  if (platform::GfxSucceeded(dev->CreateImageSurface(w, h, fmt, &s))) return s;
  return nullptr;
}

// Clips a scaled copy of src (in a surface of sw x sh) to dst (in a surface
// of dw x dh), both ways, keeping the mapping between the two rectangles.
// False when nothing is left.
bool ClipScaledCopy(platform::Rect* src, platform::Rect* dst, int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  // Widths and heights are taken in 64 bits, so right - left cannot overflow even for extreme
  // 32-bit coordinates.
  int64_t sw = static_cast<int64_t>(src->right) - src->left, sh = static_cast<int64_t>(src->bottom) - src->top;
  int64_t dw = static_cast<int64_t>(dst->right) - dst->left, dh = static_cast<int64_t>(dst->bottom) - dst->top;
  // Empty or inverted rectangles leave nothing to copy.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  // Work in destination units along each axis: t in [0, d) of the
  // destination corresponds to s = src0 + t * sw / dw.
  double kx = static_cast<double>(sw) / static_cast<double>(dw);
  double ky = static_cast<double>(sh) / static_cast<double>(dh);
  double t0x = 0.0, t1x = static_cast<double>(dw), t0y = 0.0, t1y = static_cast<double>(dh);
  // Destination bounds.
  t0x = std::fmax(t0x, -static_cast<double>(dst->left));
  t1x = std::fmin(t1x, static_cast<double>(dstW) - dst->left);
  t0y = std::fmax(t0y, -static_cast<double>(dst->top));
  t1y = std::fmin(t1y, static_cast<double>(dstH) - dst->top);
  // Source bounds.
  t0x = std::fmax(t0x, -static_cast<double>(src->left) / kx);
  t1x = std::fmin(t1x, (static_cast<double>(srcW) - src->left) / kx);
  t0y = std::fmax(t0y, -static_cast<double>(src->top) / ky);
  t1y = std::fmin(t1y, (static_cast<double>(srcH) - src->top) / ky);
  // Less than half a destination pixel on either axis would round away to nothing.
  if (t1x - t0x < 0.5 || t1y - t0y < 0.5) return false;
  // When nothing was clipped, both rectangles are left exactly as given, with no rounding.
  if (t0x == 0.0 && t0y == 0.0 && t1x == static_cast<double>(dw) && t1y == static_cast<double>(dh)) return true;
  // Both rectangles are rounded from the same t range, so the source-to-destination mapping holds
  // to within a pixel.
  platform::Rect s2 = {
      static_cast<int32_t>(std::lround(src->left + t0x * kx)), static_cast<int32_t>(std::lround(src->top + t0y * ky)),
      static_cast<int32_t>(std::lround(src->left + t1x * kx)), static_cast<int32_t>(std::lround(src->top + t1y * ky))};
  platform::Rect d2 = {static_cast<int32_t>(std::lround(dst->left + t0x)),
                       static_cast<int32_t>(std::lround(dst->top + t0y)),
                       static_cast<int32_t>(std::lround(dst->left + t1x)),
                       static_cast<int32_t>(std::lround(dst->top + t1y))};
  // Rounding can still shrink a rectangle that passed the half-pixel test to nothing.
  if (s2.right <= s2.left || s2.bottom <= s2.top || d2.right <= d2.left || d2.bottom <= d2.top) return false;
  *src = s2;
  *dst = d2;
  return true;
}

}  // namespace

// Returns 0 on success, otherwise -1 with the slot left empty and its info cleared. The file is
// decoded into a staging picture and then copied twice: into a drawable target and into a system
// copy, which lets CopySurfaceToBackBuffer rebuild the target after ReleaseRenderTargets.
int SprtCtrlInf::LoadSurface(int slot, const char* path) {
  if (!ValidSlot(slot)) return -1;
  if (m_apSurfaces[slot] != nullptr || m_apSurfaceCopies[slot] != nullptr) ReleaseSurface(slot);
  // The buffer is freed with std::free after the decode, on every path from here on.
  uint8_t* file = LoadFile(path, 0);
  if (file == nullptr) {
    g_LogBuffer.PrintfError("%sが読み込めないです。\r\n", path);
    return -1;
  }
  // A missing or non-positive size is passed on as 0.
  const size_t fileSize = LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0;
  platform::Device* dev = g_Supervisor.m_pDevice;
  const platform::TextureFormat fmt = g_Supervisor.m_PresentParams.backBufferFormat;
  platform::Surface* staging = nullptr;
  platform::ImageInfo info{};
  int result = -1;
  // If any step of this chain fails, result stays -1 and the cleanup below still runs.
  if (dev != nullptr && platform::GfxSucceeded(dev->CreateImageSurface(kStagingWidth, kStagingHeight, fmt, &staging)) &&
      platform::GfxSucceeded(platform::LoadSurfaceFromFileInMemory(staging, nullptr, file, fileSize, nullptr,
                                                                   platform::FilterNone, 0, &info)) &&
      info.width > 0 && info.height > 0) {
    m_aSurfaceInfo[slot] = info;
    // Beyond the staging size the picture holds nothing (it was cropped), so
    // the slot never grows larger than that, whatever the file claims.
    uint32_t w = info.width < kStagingWidth ? info.width : kStagingWidth;
    uint32_t h = info.height < kStagingHeight ? info.height : kStagingHeight;
    platform::Surface* target = CreateTargetSurface(dev, w, h, fmt);
    platform::Surface* copy = nullptr;
    if (target != nullptr && platform::GfxSucceeded(dev->CreateImageSurface(w, h, fmt, &copy))) {
      platform::Rect area = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
      if (platform::GfxSucceeded(platform::LoadSurfaceFromSurface(target, nullptr, staging, &area, platform::FilterNone, 0)) &&
          platform::GfxSucceeded(platform::LoadSurfaceFromSurface(copy, nullptr, staging, &area, platform::FilterNone, 0))) {
        m_apSurfaces[slot] = target;
        m_apSurfaceCopies[slot] = copy;
        if (g_pSpriteObserver != nullptr) {
          g_pSpriteObserver->file(SprtFileWatched{target, path, -1, false});
          g_pSpriteObserver->file(SprtFileWatched{copy, path, -1, false});
        }
        // Ownership has passed to the slot, so these locals are nulled to keep the releases below
        // from freeing the stored surfaces.
        target = nullptr;
        copy = nullptr;
        result = 0;
      }
    }
    ReleaseSurfacePtr(&target);
    ReleaseSurfacePtr(&copy);
  }
  ReleaseSurfacePtr(&staging);
  std::free(file);
  if (result != 0) m_aSurfaceInfo[slot] = platform::ImageInfo{};
  return result;
}

void SprtCtrlInf::ReleaseSurface(int slot) {
  if (!ValidSlot(slot)) return;
  ReleaseSurfacePtr(&m_apSurfaces[slot]);
  ReleaseSurfacePtr(&m_apSurfaceCopies[slot]);
}

// Only the drawable targets are released; the system copies stay, so CopySurfaceToBackBuffer can
// recreate each target on its next call.
void SprtCtrlInf::ReleaseRenderTargets() {
  for (int i = 0; i < kSurfaceSlots; ++i) ReleaseSurfacePtr(&m_apSurfaces[i]);
}

// Copies the picture at 1:1 scale, so it needs only the system copy to be present.
void SprtCtrlInf::CopySurfaceToBackBuffer(int slot, int sx, int sy, int dx, int dy) {
  if (!ValidSlot(slot) || m_apSurfaceCopies[slot] == nullptr) return;
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return;
  // Sprites queued before the picture must end up under it.
  FlushBatch();
  platform::Surface* back = nullptr;
  // The back buffer is held from here on and released on every later return.
  if (platform::GfxFailed(dev->GetBackBuffer(&back))) return;
  platform::Surface* copy = m_apSurfaceCopies[slot];
  if (m_apSurfaces[slot] == nullptr) {
    // Released for a device reset: made again from the system copy.
    platform::Surface* target = CreateTargetSurface(dev, copy->Width(), copy->Height(), copy->Format());
    if (target == nullptr ||
        platform::GfxFailed(platform::LoadSurfaceFromSurface(target, nullptr, copy, nullptr, platform::FilterNone, 0))) {
      ReleaseSurfacePtr(&target);
      back->Release();
      return;
    }
    m_apSurfaces[slot] = target;
  }
  platform::Surface* target = m_apSurfaces[slot];
  // From (sx, sy) to the picture's lower-right corner, clipped to both the
  // picture and the back buffer.
  int64_t x0 = sx, y0 = sy, x1 = target->Width(), y1 = target->Height();
  int64_t px = dx, py = dy;
  if (x0 < 0) { px -= x0; x0 = 0; }
  if (y0 < 0) { py -= y0; y0 = 0; }
  if (px < 0) { x0 -= px; px = 0; }
  if (py < 0) { y0 -= py; py = 0; }
  // Example: a picture 640 wide, placed at px = 15 on a 640-wide back buffer, stops at x1 = 625.
  if (x1 - x0 > static_cast<int64_t>(back->Width()) - px) x1 = x0 + static_cast<int64_t>(back->Width()) - px;
  if (y1 - y0 > static_cast<int64_t>(back->Height()) - py) y1 = y0 + static_cast<int64_t>(back->Height()) - py;
  if (x1 > x0 && y1 > y0) {
    platform::Rect rect = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                           static_cast<int32_t>(y1)};
    platform::Point point = {static_cast<int32_t>(px), static_cast<int32_t>(py)};
    dev->CopyRects(target, &rect, 1, back, &point);
  }
  back->Release();
}

// Only one capture can wait at a time: this returns -1 while one is pending. A negative
// textureSlot is stored as no request, so RunPendingCapture then does nothing.
int SprtCtrlInf::RequestCapture(int textureSlot, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
  if (m_nCaptureSlot >= 0) return -1;
  m_nCaptureSlot = textureSlot;
  m_nCaptureSrcX = sx;
  m_nCaptureSrcY = sy;
  m_nCaptureSrcW = sw;
  m_nCaptureSrcH = sh;
  m_nCaptureDstX = dx;
  m_nCaptureDstY = dy;
  m_nCaptureDstW = dw;
  m_nCaptureDstH = dh;
  return 0;
}

// Runs the stored request once and clears it, whether or not anything was copied.
void SprtCtrlInf::RunPendingCapture() {
  if (m_nCaptureSlot < 0) return;
  CaptureBackBuffer(m_nCaptureSlot, m_nCaptureSrcX, m_nCaptureSrcY, m_nCaptureSrcW, m_nCaptureSrcH, m_nCaptureDstX,
                    m_nCaptureDstY, m_nCaptureDstW, m_nCaptureDstH);
  m_nCaptureSlot = -1;
}

// Copies a scaled region of the back buffer into level 0 of the texture. The batch is flushed
// first so that sprites queued so far are in the back buffer before it is read.
void SprtCtrlInf::CaptureBackBuffer(int textureSlot, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
  platform::Texture* texture = GetTexture(textureSlot);
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (texture == nullptr || dev == nullptr) return;
  FlushBatch();
  platform::Surface* back = nullptr;
  if (platform::GfxFailed(dev->GetBackBuffer(&back))) return;
  platform::Surface* level = nullptr;
  if (platform::GfxSucceeded(texture->GetSurfaceLevel(0, &level))) {
    platform::Rect src = {sx, sy, sx + sw, sy + sh};
    platform::Rect dst = {dx, dy, dx + dw, dy + dh};
    // The back buffer bounds the source side and the texture level bounds the destination side.
    if (ClipScaledCopy(&src, &dst, static_cast<int32_t>(back->Width()), static_cast<int32_t>(back->Height()),
                       static_cast<int32_t>(level->Width()), static_cast<int32_t>(level->Height()))) {
      // The copy's result is not checked; the levels are released either way.
      platform::LoadSurfaceFromSurface(level, &dst, back, &src, platform::FilterDefault, 0);
    }
    level->Release();
  }
  back->Release();
}

// A null rectangle means the whole of that texture's level 0; the copy is scaled and clipped like
// a capture.
void SprtCtrlInf::CopyTextureRect(int dstSlot, int srcSlot, const platform::Rect* dstRect, const platform::Rect* srcRect) {
  platform::Texture* dstTexture = GetTexture(dstSlot);
  platform::Texture* srcTexture = GetTexture(srcSlot);
  if (dstTexture == nullptr || srcTexture == nullptr) return;
  // Flushed first so that queued sprites drawn with either texture use its contents from before
  // the copy.
  FlushBatch();
  platform::Surface* dstLevel = nullptr;
  platform::Surface* srcLevel = nullptr;
  // If the first level cannot be had, the second is not requested; the releases below check each
  // pointer for null.
  if (platform::GfxSucceeded(dstTexture->GetSurfaceLevel(0, &dstLevel)) &&
      platform::GfxSucceeded(srcTexture->GetSurfaceLevel(0, &srcLevel))) {
    platform::Rect src = srcRect != nullptr ? *srcRect
                                            : platform::Rect{0, 0, static_cast<int32_t>(srcLevel->Width()),
                                                             static_cast<int32_t>(srcLevel->Height())};
    platform::Rect dst = dstRect != nullptr ? *dstRect
                                            : platform::Rect{0, 0, static_cast<int32_t>(dstLevel->Width()),
                                                             static_cast<int32_t>(dstLevel->Height())};
    if (ClipScaledCopy(&src, &dst, static_cast<int32_t>(srcLevel->Width()), static_cast<int32_t>(srcLevel->Height()),
                       static_cast<int32_t>(dstLevel->Width()), static_cast<int32_t>(dstLevel->Height()))) {
      platform::LoadSurfaceFromSurface(dstLevel, &dst, srcLevel, &src, platform::FilterDefault, 0);
    }
  }
  if (dstLevel != nullptr) dstLevel->Release();
  if (srcLevel != nullptr) srcLevel->Release();
}

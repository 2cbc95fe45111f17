/*
 * Creates the graphics device from the configuration record, applies the program's fixed render
 * and texture-stage states, and brings the device back after a failed present. CreateD3DDevice
 * fills the present parameters from the windowed, colour-depth and timer-pacing settings, then
 * tries hardware and reference devices, easing the refresh rate and presentation interval between
 * rounds. On success it stores the parameters, camera, viewport and caps in g_Supervisor, may set
 * option bits, logs the caps text, and runs InitRenderStates before the deviceCreated hook. The
 * hooks in g_DeviceHooks let other modules react to creation, state reset and Reset; a null hook
 * is skipped.
 */
#include "core/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/supervisor.h"
#include "platform/system/text_codec.h"
#include "platform/system/window.h"

using namespace platform;

namespace {

// Creates into a copy of the parameters, so a failed attempt leaves the caller's set as it was;
// only success copies the attempt back and stores the device in the supervisor. Without a window
// the native handle passed is null.
bool TryCreate(DeviceType type, uint32_t flags, PresentParams* params) {
  Device* device = nullptr;
  void* window = g_Supervisor.m_hWnd ? g_Supervisor.m_hWnd->NativeHandle() : nullptr;
  PresentParams attempt = *params;
  if (GfxFailed(g_Supervisor.m_pD3D->CreateDevice(type, window, flags, &attempt, &device))) return false;
  *params = attempt;
  g_Supervisor.m_pDevice = device;
  return true;
}

}  // namespace

void BuildScreenCamera(Matrix* view, Matrix* projection) {
  // The eye stands back far enough that the 30-degree view spans 480 units
  // at z = 0: 240 / tan(15 degrees), in single precision.
  float halfFov = static_cast<float>(M_PI) / 12.0f;
  // Worked numbers: tan(15°) ≈ 0.26795, so z ≈ -(240 / 0.26795) ≈ -895.7; the eye sits over the
  // screen centre (320, -240), so y grows downward on screen.
  float z = -(240.0f / std::tan(halfFov));
  Vector3 eye(320.0f, -240.0f, z);
  Vector3 at(320.0f, -240.0f, 0.0f);
  Vector3 up(0.0f, 1.0f, 0.0f);
  MatrixLookAtLH(view, &eye, &at, &up);
  // 0.5235988 is the same 30 degrees in radians; 1.3333334 is 640 / 480; depth runs from 100 to
  // 10000.
  MatrixPerspectiveFovLH(projection, 0.5235988f, 1.3333334f, 100.0f, 10000.0f);
}

int CreateD3DDevice() {
  CSupervisor& sv = g_Supervisor;
  ConfigInf& config = sv.m_Config;
  DisplayMode mode = {640, 480, 0, TextureFormat::X8R8G8B8};
  // On failure only the format is forced; the mode's other fields are never read afterwards.
  if (GfxFailed(sv.m_pD3D->GetAdapterDisplayMode(&mode))) mode.format = TextureFormat::X8R8G8B8;

  PresentParams pp;
  std::memset(&pp, 0, sizeof pp);
  // A windowed device takes the desktop's format and no refresh rate of its own.
  if (config.windowed != 0) {
    pp.backBufferFormat = mode.format;
    pp.swapEffect = SwapEffect::Copy;
    pp.windowed = 1;
    pp.fullScreenRefreshRateHz = 0;
    pp.presentationInterval = PresentIntervalDefault;
  } else {
    // Reduced colour wins over any stored depth and records 16-bit; 0xff marks a first start,
    // which picks 32-bit and records 0.
    if (config.options & CONFIG_OPTION_REDUCED_COLOR) {
      pp.backBufferFormat = TextureFormat::R5G6B5;
      config.colorDepth = 1;
    } else if (config.colorDepth == 0xff) {
      pp.backBufferFormat = TextureFormat::X8R8G8B8;
      config.colorDepth = 0;
      g_LogBuffer.Printf("初回起動、画面を 32Bits で初期化しました\r\n");
    } else {
      pp.backBufferFormat = config.colorDepth == 0 ? TextureFormat::X8R8G8B8 : TextureFormat::R5G6B5;
    }
    // Timer pacing asks for immediate presents; otherwise 60 Hz with one present per vertical
    // retrace.
    if (sv.m_bTimerPaced) {
      g_LogBuffer.Printf("VSync非同期可能かどうかを試みます\r\n");
      pp.fullScreenRefreshRateHz = 0;
      pp.swapEffect = SwapEffect::Copy;
      pp.presentationInterval = PresentIntervalImmediate;
    } else {
      g_LogBuffer.Printf("リフレッシュレートを60Hzに変更を試みます\r\n");
      pp.fullScreenRefreshRateHz = 60;
      pp.presentationInterval = PresentIntervalOne;
      // Frames presented again without a new drawing must show the last
      // picture, which a flip does not keep.
      pp.swapEffect = config.frameSkip == 0 ? SwapEffect::Flip : SwapEffect::CopyVSync;
    }
  }
  pp.backBufferWidth = 640;
  pp.backBufferHeight = 480;
  pp.backBufferCount = 0;
  pp.multiSampleType = MultiSample::None;
  pp.pDeviceWindow = nullptr;
  pp.enableAutoDepthStencil = 1;
  pp.autoDepthStencilFormat = TextureFormat::D16;
  pp.flags = PresentFlagLockableBackBuffer;

  // Set before any attempt, so it stays set even when creation fails and 1 is returned.
  sv.m_dwDeviceFlags |= DEVICE_FLAG_CREATED;

  bool reference = false;
  bool refreshRetried = false;
  bool logFailures = false;
  // At most two rounds: a failed round with vsync pacing drops the refresh rate to 0 and retries
  // with failures logged; a failed timer-paced round falls back to vsync with a copy swap. Any
  // other failure releases the Direct3D object and returns 1. With the reference-rasterizer option
  // only the reference device is tried.
  for (;;) {
    if (!(config.options & CONFIG_OPTION_REFERENCE_RASTERIZER)) {
      if (TryCreate(DeviceType::Hal, CreateHardwareVertexProcessing, &pp)) {
        g_LogBuffer.Printf("T&L HAL で動作しま～す\r\n");
        break;
      }
      if (logFailures) g_LogBuffer.Printf("T&L HAL は使用できないようです\r\n");
      if (TryCreate(DeviceType::Hal, CreateSoftwareVertexProcessing, &pp)) {
        g_LogBuffer.Printf("HAL で動作します\r\n");
        break;
      }
      if (logFailures) g_LogBuffer.Printf("HAL も使用できないようです\r\n");
    }
    if (TryCreate(DeviceType::Reference, CreateSoftwareVertexProcessing, &pp)) {
      g_LogBuffer.Printf("REF で動作しますが、重すぎて恐らくゲームになりません...\r\n");
      reference = true;
      break;
    }
    if (!sv.m_bTimerPaced && !refreshRetried) {
      g_LogBuffer.Printf("リフレッシュレートが変更できません\r\n");
      pp.fullScreenRefreshRateHz = 0;
      refreshRetried = true;
      logFailures = true;
      continue;
    }
    if (pp.presentationInterval == PresentIntervalImmediate) {
      g_LogBuffer.Printf("非同期更新も行えません。一番汚いモードに変更します\r\n");
      g_LogBuffer.PrintfError("*** リフレッシュレートを60Hzに変更することを推奨します ***\r\n");
      pp.presentationInterval = PresentIntervalOne;
      pp.swapEffect = SwapEffect::Copy;
      continue;
    }
    g_LogBuffer.PrintfError("Direct3D の初期化に失敗、これではゲームは出来ません\r\n");
    sv.m_pD3D->Release();
    sv.m_pD3D = nullptr;
    return 1;
  }
  // Kept so that RecoverDeviceAfterFailedPresent can Reset with the parameters that actually
  // worked.
  sv.m_PresentParams = pp;

  Device* device = sv.m_pDevice;
  BuildScreenCamera(&sv.m_matView, &sv.m_matProjection);
  device->SetTransform(TransformState::View, &sv.m_matView);
  device->SetTransform(TransformState::Projection, &sv.m_matProjection);
  device->GetViewport(&sv.m_Viewport);
  device->GetDeviceCaps(&sv.m_Caps);

  // Every configuration load already sets this bit, so the check and its log line matter only for
  // a record that skipped SettleOptions.
  if (!(config.options & CONFIG_OPTION_COLOR_ADD_EMULATION) && !(sv.m_Caps.textureOpCaps & TexOpCapsAdd)) {
    g_LogBuffer.Printf("D3DTEXOPCAPS_ADD をサポートしていません、色加算エミュレートモードで動作します\r\n");
    config.options |= CONFIG_OPTION_COLOR_ADD_EMULATION;
  }
  if (sv.m_Caps.maxTextureWidth <= 256) {
    g_LogBuffer.Printf("512 以上のテクスチャをサポートしていません。殆どの絵がボケて表示されます。\r\n");
  }
  static char s_szCaps[kDeviceCapsTextSize];
  FormatDeviceCaps(&sv.m_Caps, s_szCaps);
  g_LogBuffer.Printf("%s", s_szCaps);

  // Checks whether A8R8G8B8 textures work with the chosen back buffer on the hardware device;
  // skipped for a reference device or when reduced colour is already on. The back buffer itself
  // keeps its format.
  if (!(config.options & CONFIG_OPTION_REDUCED_COLOR) && !reference &&
      GfxFailed(sv.m_pD3D->CheckDeviceFormat(DeviceType::Hal, pp.backBufferFormat, 0, ResourceType::Texture,
                                             TextureFormat::A8R8G8B8))) {
    config.options |= CONFIG_OPTION_REDUCED_COLOR;
    g_LogBuffer.Printf("D3DFMT_A8R8G8B8 をサポートしていません、減色モードで動作します\r\n");
  }

  InitRenderStates();
  // The full clear of the new screen: no sprite manager exists yet, so no
  // batch waits to be flushed.
  sv.m_Viewport.x = 0;
  sv.m_Viewport.y = 0;
  sv.m_Viewport.width = 640;
  sv.m_Viewport.height = 480;
  sv.m_Viewport.minZ = 0.0f;
  sv.m_Viewport.maxZ = 1.0f;
  device->SetViewport(&sv.m_Viewport);
  // Opaque black in both buffers before any hook runs.
  ClearBothBuffers(0xff000000u);
  if (g_DeviceHooks.deviceCreated != nullptr) g_DeviceHooks.deviceCreated();
  return 0;
}

// Reads the option bits at each call, so a bit set during creation takes effect here; does nothing
// without a device. RecoverDeviceAfterFailedPresent calls it again after Reset.
void InitRenderStates() {
  Device* d = g_Supervisor.m_pDevice;
  if (!d) return;
  uint32_t options = g_Supervisor.m_Config.options;
  auto on = [options](uint32_t bit) { return (options & bit) != 0; };

  d->SetRenderState(RenderState::ZEnable, on(CONFIG_OPTION_NO_DEPTH_TEST) ? 0 : 1);
  d->SetRenderState(RenderState::Lighting, 0);
  d->SetRenderState(RenderState::CullMode, CullNone);
  d->SetRenderState(RenderState::AlphaBlendEnable, 1);
  d->SetRenderState(RenderState::ShadeMode, on(CONFIG_OPTION_FLAT_SHADING) ? ShadeFlat : ShadeGouraud);
  d->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
  d->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
  d->SetRenderState(RenderState::ZFunc, CmpAlways);
  d->SetRenderState(RenderState::AlphaTestEnable, 1);
  // With the alpha test, pixels whose alpha is below 4 are discarded.
  d->SetRenderState(RenderState::AlphaRef, 4);
  d->SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
  d->SetRenderState(RenderState::FogEnable, on(CONFIG_OPTION_NO_FOG) ? 0 : 1);
  // These states take a float's bit pattern, not its value.
  d->SetRenderState(RenderState::FogDensity, FloatToStateBits(1.0f));
  d->SetRenderState(RenderState::FogTableMode, FogNone);
  d->SetRenderState(RenderState::FogVertexMode, FogLinear);
  d->SetRenderState(RenderState::FogColor, 0xffa0a0a0u);
  d->SetRenderState(RenderState::FogStart, FloatToStateBits(1000.0f));
  d->SetRenderState(RenderState::FogEnd, FloatToStateBits(5000.0f));
  d->SetRenderState(RenderState::EdgeAntialias, 0);
  d->SetRenderState(RenderState::MultisampleAntialias, 0);

  // With texture blending off, SelectArg1 passes the texture alone; otherwise it is modulated by
  // the second argument.
  bool noBlend = on(CONFIG_OPTION_NO_TEXTURE_BLEND);
  // Without vertex buffers sprite colours travel in the vertices, so the diffuse colour is the
  // second argument; otherwise the texture factor is.
  uint32_t arg2 = on(CONFIG_OPTION_NO_VERTEX_BUFFER) ? TaDiffuse : TaTFactor;
  d->SetTextureStageState(0, TextureStageState::AlphaOp, noBlend ? TopSelectArg1 : TopModulate);
  d->SetTextureStageState(0, TextureStageState::AlphaArg1, TaTexture);
  d->SetTextureStageState(0, TextureStageState::AlphaArg2, arg2);
  d->SetTextureStageState(0, TextureStageState::ColorOp, noBlend ? TopSelectArg1 : TopModulate);
  d->SetTextureStageState(0, TextureStageState::ColorArg1, TaTexture);
  d->SetTextureStageState(0, TextureStageState::ColorArg2, arg2);
  d->SetTextureStageState(0, TextureStageState::MipFilter, TexFilterNone);
  d->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterLinear);
  d->SetTextureStageState(0, TextureStageState::MinFilter, TexFilterLinear);
  d->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TexTransformCount2);
  d->SetTextureStageState(0, TextureStageState::AddressW, TexAddressClamp);
  d->SetTextureStageState(0, TextureStageState::AddressU, TexAddressWrap);
  d->SetTextureStageState(0, TextureStageState::AddressV, TexAddressWrap);

  // Runs after every state is set, so any cache of device state is dropped once the real states
  // have changed.
  if (g_DeviceHooks.forgetRenderCaches != nullptr) g_DeviceHooks.forgetRenderCaches();
}

DeviceHooks g_DeviceHooks;

// Returns -1 with no device or when Reset fails; render targets are released first, then the
// states are applied again and the surround redraw counter is set.
int RecoverDeviceAfterFailedPresent() {
  Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return -1;
  if (g_DeviceHooks.releaseRenderTargets != nullptr) g_DeviceHooks.releaseRenderTargets();
  if (GfxFailed(dev->Reset(&g_Supervisor.m_PresentParams))) return -1;
  InitRenderStates();
  g_Supervisor.m_nSurroundRedraw = 2;
  return 0;
}

// Clears and presents twice so that both the front and back buffer hold the colour; a failed
// present triggers recovery, whose result is not checked.
void ClearBothBuffers(Color color) {
  Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, color, 1.0f, 0);
    if (GfxFailed(dev->Present())) RecoverDeviceAfterFailedPresent();
  }
}

// Builds the caps report in UTF-8 in a static buffer twice the output size, then converts it to
// CP932 into text, which must hold kDeviceCapsTextSize bytes.
void FormatDeviceCaps(const DeviceCaps* caps, char* text) {
  struct Line {
    const char* label;     // UTF-8 source text
    const uint32_t* field;  // null: a heading or section line
    uint32_t bit;
  };
  const DeviceCaps& c = *caps;
  const Line before[] = {
      {"現在のビデオカード、及びドライバの能力詳細\r\n", nullptr, 0},
      {"　走査線取得能力 : ", &c.caps, CapsReadScanline},
      {"　ウィンドウモードのレンダリング : ", &c.caps2, Caps2CanRenderWindowed},
      {"　プレゼンテーション間隔（直接）: ", &c.presentationIntervals, PresentIntervalImmediate},
      {"　プレゼンテーション間隔（垂直同期）: ", &c.presentationIntervals, PresentIntervalOne},
      {"　-- デバイス能力 ------------------------------\r\n", nullptr, 0},
      {"　System -> 非ローカルVRAMブリット : ", &c.devCaps, DevCapsCanBltSysToNonLocal},
      {"　ハードウェア T&L : ", &c.devCaps, DevCapsHwTransformAndLight},
      {"　非ローカルVRAMからテクスチャ取得 : ", &c.devCaps, DevCapsTextureNonLocalVidMem},
      {"　システムメモリからテクスチャ取得 : ", &c.devCaps, DevCapsTextureSystemMemory},
      {"　VRAM からテクスチャ取得 : ", &c.devCaps, DevCapsTextureVideoMemory},
      {"　頂点バッファにシステムメモリを使用 : ", &c.devCaps, DevCapsTlVertexSystemMemory},
      {"　頂点バッファにビデオメモリを使用 : ", &c.devCaps, DevCapsTlVertexVideoMemory},
      {"　-- プリミティブ能力 ---------------------------\r\n", nullptr, 0},
      {"　半透明処理 : ", &c.primitiveMiscCaps, MiscCapsBlendOp},
      {"　ポイントのクリッピング処理 : ", &c.primitiveMiscCaps, MiscCapsClipPlaneScaledPoints},
      {"　プリミティブのクリッピング処理 : ", &c.primitiveMiscCaps, MiscCapsClipTlVerts},
      {"　法線クリップ（反時計周り） : ", &c.primitiveMiscCaps, MiscCapsCullCcw},
      {"　法線クリップ（時計周り） : ", &c.primitiveMiscCaps, MiscCapsCullCw},
      {"　法線クリップ無し : ", &c.primitiveMiscCaps, MiscCapsCullNone},
      {"　デプステストON/OFF切り替え : ", &c.primitiveMiscCaps, MiscCapsMaskZ},
      {"　-- ラスタ能力 --------------------------------\r\n", nullptr, 0},
      {"　異方性フィルタリング : ", &c.rasterCaps, RasterCapsAnisotropy},
      {"　アンチエイリアシング : ", &c.rasterCaps, RasterCapsAntialiasEdges},
      {"　ディザ処理 : ", &c.rasterCaps, RasterCapsDither},
      {"　範囲ベースのフォグ : ", &c.rasterCaps, RasterCapsFogRange},
      {"　Zベースのフォグ : ", &c.rasterCaps, RasterCapsZFog},
      {"　テーブルフォグ : ", &c.rasterCaps, RasterCapsFogTable},
      {"　頂点フォグ : ", &c.rasterCaps, RasterCapsFogVertex},
      {"　デプステスト : ", &c.rasterCaps, RasterCapsZTest},
      {"　-- シェーディング能力 -----------------------\r\n", nullptr, 0},
      {"　グーローシェーディング : ", &c.shadeCaps, ShadeCapsColorGouraudRgb},
      {"　α成分のグーローシェーディング : ", &c.shadeCaps, ShadeCapsAlphaGouraudBlend},
      {"　グーローシェーディングでフォグ : ", &c.shadeCaps, ShadeCapsFogGouraud},
      {"　-- テクスチャ能力 ---------------------------\r\n", nullptr, 0},
  };
  const Line after[] = {
      {"　α付きテクスチャ : ", &c.textureCaps, TextureCapsAlpha},
      {"　テクスチャトランスフォーム : ", &c.textureCaps, TextureCapsProjected},
      {"　バイリニア補間（拡大） : ", &c.textureFilterCaps, FilterCapsMagLinear},
      {"　バイリニア補間（縮小） : ", &c.textureFilterCaps, FilterCapsMinLinear},
      {"--------------------------------------------\r\n", nullptr, 0},
  };
  static char s_szUtf8[kDeviceCapsTextSize * 2];
  size_t n = 0;
  // snprintf returns the length it wanted, so n is clamped to the last byte; once full, later
  // appends write only the terminator and n stays put.
  auto append = [&](const char* s) {
    int wrote = std::snprintf(s_szUtf8 + n, sizeof s_szUtf8 - n, "%s", s);
    if (wrote > 0) n = std::min(sizeof s_szUtf8 - 1, n + static_cast<size_t>(wrote));
  };
  auto lines = [&](const Line* list, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      append(list[i].label);
      // A line with a field gets 可 when the bit is set and 不可 otherwise; a heading gets only its
      // label.
      if (list[i].field) append((*list[i].field & list[i].bit) ? "可\r\n" : "不可\r\n");
    }
  };
  lines(before, sizeof before / sizeof before[0]);
  // The texture size line stands between the two tables because it prints numbers, not a bit.
  char size[96];
  std::snprintf(size, sizeof size, "　最大テクスチャサイズ : (%d, %d)\r\n", static_cast<int>(c.maxTextureWidth),
                static_cast<int>(c.maxTextureHeight));
  append(size);
  lines(after, sizeof after / sizeof after[0]);
  // The report is cut to kDeviceCapsTextSize during conversion.
  Utf8ToCp932(s_szUtf8, text, kDeviceCapsTextSize);
}

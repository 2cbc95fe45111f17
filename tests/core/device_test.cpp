// Device set-up against the headless back end: present parameters, the
// creation loop's fallbacks and their log lines, the capability tests and
// report, the default states, recovery by Reset, and the screen camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/log.h"
#include "app/main_window.h"
#include "core/supervisor.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

// Converts the whole log from Cp932 into one static 32768-byte buffer, so each call overwrites the
// last result; returning std::string copies the text out before the next call can overwrite it.
std::string LogUtf8() {
  static char utf8[32768];
  Cp932ToUtf8(g_LogBuffer.Text(), utf8, sizeof utf8);
  return utf8;
}

// The log lines in order, each with its "\r\n".
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::string text = LogUtf8();
  size_t start = 0;
  // Each piece keeps its own "\r\n" (end + 2 - start). Text after the last "\r\n" is dropped, so
  // "a\r\nb" gives only {"a\r\n"}.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end + 2 - start));
  }
  return lines;
}

// The device lines only: the capability report is left out.
std::vector<std::string> DeviceLines() {
  std::vector<std::string> out;
  bool inReport = false;
  for (const std::string& l : LogLines()) {
    // The order of the three statements makes both the heading and the closing dashed line fall
    // out of the result. The heading switches inReport on before the push. The closing line is
    // tested only after the push, and lines after it are kept again.
    if (l == "現在のビデオカード、及びドライバの能力詳細\r\n") inReport = true;
    if (!inReport) out.push_back(l);
    if (inReport && l == "--------------------------------------------\r\n") inReport = false;
  }
  return out;
}

class DeviceSetUp : public ::testing::Test {
 protected:
  // Puts every global the device code reads back to a known start. Tests call Release() and then
  // SetUp() to begin again within one test, so this must work over a used state, not only a fresh
  // one.
  void SetUp() override {
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    // Zeroes the whole config first, so fields not set below, such as frameSkip, start at 0.
    std::memset(&g_Supervisor.m_Config, 0, sizeof g_Supervisor.m_Config);
    g_Supervisor.m_Config.windowed = 0;
    g_Supervisor.m_Config.colorDepth = 0;
    g_Supervisor.m_Config.options = CONFIG_OPTION_COLOR_ADD_EMULATION;  // as every load leaves it
    g_Supervisor.m_bTimerPaced = 0;
    g_Supervisor.m_dwDeviceFlags = 0;
    g_Supervisor.m_hWnd = nullptr;
    g_Supervisor.m_pDevice = nullptr;
    // A new headless graphics system for each start, so the attempt counts and the Sim() settings
    // never carry over from an earlier start.
    g_Supervisor.m_pD3D = GraphicsSystem::Create(GfxBackend::Headless);
    ASSERT_NE(g_Supervisor.m_pD3D, nullptr);
  }

  // TearDown reuses Release, which is why Release must accept pointers that a test or a failed
  // creation has already cleared.
  void TearDown() override { Release(); }

  // The device is released before the graphics system that made it. Both pointers are nulled, so
  // calling Release twice is harmless.
  void Release() {
    if (g_Supervisor.m_pDevice) g_Supervisor.m_pDevice->Release();
    g_Supervisor.m_pDevice = nullptr;
    if (g_Supervisor.m_pD3D) g_Supervisor.m_pD3D->Release();
    g_Supervisor.m_pD3D = nullptr;
  }

  // Returned by reference: the tests change what the simulated adapter allows before calling
  // CreateD3DDevice, and that call reads those settings.
  HeadlessConfig& Sim() { return g_Supervisor.m_pD3D->Headless(); }
};

// The expected log lines, compared whole, "\r\n" included, so a changed terminator fails the test
// as surely as a changed word.
const char kTry60[] = "リフレッシュレートを60Hzに変更を試みます\r\n";
const char kTryImmediate[] = "VSync非同期可能かどうかを試みます\r\n";
const char kTnlHal[] = "T&L HAL で動作しま～す\r\n";
const char kHal[] = "HAL で動作します\r\n";
const char kRef[] = "REF で動作しますが、重すぎて恐らくゲームになりません...\r\n";
const char kNoTnlHal[] = "T&L HAL は使用できないようです\r\n";
const char kNoHal[] = "HAL も使用できないようです\r\n";
const char kNoRefresh[] = "リフレッシュレートが変更できません\r\n";
const char kNoImmediate[] = "非同期更新も行えません。一番汚いモードに変更します\r\n";
const char kRecommend60[] = "*** リフレッシュレートを60Hzに変更することを推奨します ***\r\n";
const char kFailed[] = "Direct3D の初期化に失敗、これではゲームは出来ません\r\n";
const char kFirstStart[] = "初回起動、画面を 32Bits で初期化しました\r\n";

TEST_F(DeviceSetUp, FirstFullScreenStartMakes32BitBackBuffer) {
  // A colour depth of 0xff is the case this test calls a first start. Afterwards the depth is
  // expected to be 0, the back buffer 32-bit, and the first-start line is expected first in the
  // log.
  g_Supervisor.m_Config.colorDepth = 0xff;
  // The quit flag is set beforehand so the test can see device creation clear it.
  g_MainWindow.m_bQuit = 1;
  ASSERT_EQ(CreateD3DDevice(), 0);
  EXPECT_EQ(g_Supervisor.m_Config.colorDepth, 0);
  EXPECT_EQ(g_Supervisor.m_PresentParams.backBufferFormat, TextureFormat::X8R8G8B8);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kFirstStart, kTry60, kTnlHal}));
  EXPECT_EQ(g_MainWindow.m_bQuit, 0);
  EXPECT_TRUE(g_Supervisor.m_dwDeviceFlags & DEVICE_FLAG_CREATED);
  const PresentParams& pp = g_Supervisor.m_PresentParams;
  EXPECT_EQ(pp.backBufferWidth, 640u);
  EXPECT_EQ(pp.backBufferHeight, 480u);
  EXPECT_EQ(pp.fullScreenRefreshRateHz, 60u);
  EXPECT_EQ(pp.presentationInterval, PresentIntervalOne);
  EXPECT_EQ(pp.swapEffect, SwapEffect::Flip);
  EXPECT_EQ(pp.enableAutoDepthStencil, 1);
  EXPECT_EQ(pp.autoDepthStencilFormat, TextureFormat::D16);
  EXPECT_EQ(pp.flags, static_cast<uint32_t>(PresentFlagLockableBackBuffer));
  EXPECT_FALSE(g_LogBuffer.IsFatal());
}

// Each row starts the fixture over. Traced: "reduced colour" sets depth 0 plus the option, and
// still gets R5G6B5 with the depth rewritten to 1. "timer paced" gets the immediate interval with
// refresh 0 and Copy, where plain full screen gets Flip at 60 Hz.
TEST_F(DeviceSetUp, PresentParametersByConfiguration) {
  struct Case {
    const char* name;
    uint8_t windowed, colorDepth, frameSkip;
    int32_t timerPaced;
    uint32_t options;
    TextureFormat format;
    SwapEffect swap;
    uint32_t interval, refresh;
    uint8_t colorDepthAfter;
  } cases[] = {
      {"windowed takes the display format", 1, 1, 0, 0, 0, TextureFormat::R5G6B5, SwapEffect::Copy,
       PresentIntervalDefault, 0, 1},
      {"full screen 16-bit by colour depth", 0, 1, 0, 0, 0, TextureFormat::R5G6B5, SwapEffect::Flip,
       PresentIntervalOne, 60, 1},
      {"reduced colour forces 16-bit", 0, 0, 0, 0, CONFIG_OPTION_REDUCED_COLOR, TextureFormat::R5G6B5,
       SwapEffect::Flip, PresentIntervalOne, 60, 1},
      {"frame skip with vsync copies", 0, 0, 1, 0, 0, TextureFormat::X8R8G8B8, SwapEffect::CopyVSync,
       PresentIntervalOne, 60, 0},
      {"timer paced presents at once", 0, 0, 0, 1, 0, TextureFormat::X8R8G8B8, SwapEffect::Copy,
       PresentIntervalImmediate, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release();
    SetUp();
    // The display mode is made 16-bit so that it differs from the 32-bit full-screen default. Only
    // then does the windowed row show that its back buffer follows the display.
    Sim().displayMode.format = TextureFormat::R5G6B5;
    g_Supervisor.m_Config.windowed = c.windowed;
    g_Supervisor.m_Config.colorDepth = c.colorDepth;
    g_Supervisor.m_Config.frameSkip = c.frameSkip;
    // Uses |= so the colour-add option set by SetUp stays on.
    g_Supervisor.m_Config.options |= c.options;
    g_Supervisor.m_bTimerPaced = c.timerPaced;
    ASSERT_EQ(CreateD3DDevice(), 0);
    const PresentParams& pp = g_Supervisor.m_PresentParams;
    EXPECT_EQ(pp.backBufferFormat, c.format);
    EXPECT_EQ(pp.swapEffect, c.swap);
    EXPECT_EQ(pp.presentationInterval, c.interval);
    EXPECT_EQ(pp.fullScreenRefreshRateHz, c.refresh);
    EXPECT_EQ(pp.windowed, c.windowed);
    EXPECT_EQ(g_Supervisor.m_Config.colorDepth, c.colorDepthAfter);
  }
}

TEST_F(DeviceSetUp, ReferenceOptionTriesOnlyTheReferenceDevice) {
  g_Supervisor.m_Config.options |= CONFIG_OPTION_REFERENCE_RASTERIZER;
  ASSERT_EQ(CreateD3DDevice(), 0);
  GraphicsSystem* gs = g_Supervisor.m_pD3D;
  // Exactly one attempt is made, so the test catches any hardware device tried before the
  // reference one.
  ASSERT_EQ(gs->AttemptCount(), 1);
  EXPECT_EQ(gs->Attempt(0).type, DeviceType::Reference);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTry60, kRef}));
}

// With no hardware vertex processing the HAL line is logged. With no HAL at all the reference line
// is logged after three attempts, one for each device type.
TEST_F(DeviceSetUp, FallsBackThroughTheDeviceTypes) {
  Sim().allowHalHardwareVp = false;
  ASSERT_EQ(CreateD3DDevice(), 0);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTry60, kHal}));
  Release();
  SetUp();
  Sim().allowHalHardwareVp = false;
  Sim().allowHalSoftwareVp = false;
  ASSERT_EQ(CreateD3DDevice(), 0);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTry60, kRef}));
  EXPECT_EQ(g_Supervisor.m_pD3D->AttemptCount(), 3);
}

// Without 60 Hz, creation is expected to log the refusal and still succeed, with the refresh rate
// left at 0.
TEST_F(DeviceSetUp, FullScreenWithout60HzRetriesWithTheDisplayRate) {
  Sim().allowRefreshRate60 = false;
  ASSERT_EQ(CreateD3DDevice(), 0);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTry60, kNoRefresh, kTnlHal}));
  EXPECT_EQ(g_Supervisor.m_PresentParams.fullScreenRefreshRateHz, 0u);
  EXPECT_EQ(g_Supervisor.m_pD3D->AttemptCount(), 4);
  EXPECT_FALSE(g_LogBuffer.IsFatal());
}

// Every device type is refused, and full screen also fails at 60 Hz. The test expects a return of
// 1, a fatal log, and both pointers already nulled by the creation code itself.
TEST_F(DeviceSetUp, FullScreenFailingTwiceEndsWithTheFatalLine) {
  Sim().allowHalHardwareVp = Sim().allowHalSoftwareVp = Sim().allowReference = false;
  EXPECT_EQ(CreateD3DDevice(), 1);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTry60, kNoRefresh, kNoTnlHal, kNoHal, kFailed}));
  EXPECT_TRUE(g_LogBuffer.IsFatal());
  EXPECT_EQ(g_Supervisor.m_pD3D, nullptr);  // released
  EXPECT_EQ(g_Supervisor.m_pDevice, nullptr);
}

// Windowed creation is expected to log no 60 Hz attempt line, yet it still logs the refresh
// refusal before its retry.
TEST_F(DeviceSetUp, WindowedWithoutAnyDeviceLogsEachFailureOfTheRetry) {
  g_Supervisor.m_Config.windowed = 1;
  Sim().allowHalHardwareVp = Sim().allowHalSoftwareVp = Sim().allowReference = false;
  EXPECT_EQ(CreateD3DDevice(), 1);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kNoRefresh, kNoTnlHal, kNoHal, kFailed}));
}

// The immediate interval is refused, so creation falls back to interval one with Copy. The fatal
// flag is expected set even though creation returns 0.
TEST_F(DeviceSetUp, TimerPacedWithoutImmediatePresentationFallsBackToIntervalOne) {
  g_Supervisor.m_bTimerPaced = 1;
  Sim().allowImmediate = false;
  ASSERT_EQ(CreateD3DDevice(), 0);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTryImmediate, kNoImmediate, kRecommend60, kTnlHal}));
  EXPECT_EQ(g_Supervisor.m_PresentParams.presentationInterval, PresentIntervalOne);
  EXPECT_EQ(g_Supervisor.m_PresentParams.swapEffect, SwapEffect::Copy);
  EXPECT_TRUE(g_LogBuffer.IsFatal());  // the recommendation is shown at exit
  // The report tells what this device gives.
  EXPECT_NE(LogUtf8().find("　プレゼンテーション間隔（直接）: 不可\r\n"), std::string::npos);
  // A further failure ends with the fatal line.
  Release();
  // Starts over to check the same fallback when no device can be created afterwards.
  SetUp();
  g_Supervisor.m_bTimerPaced = 1;
  Sim().allowImmediate = false;
  Sim().allowHalHardwareVp = Sim().allowHalSoftwareVp = Sim().allowReference = false;
  EXPECT_EQ(CreateD3DDevice(), 1);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{kTryImmediate, kNoImmediate, kRecommend60, kFailed}));
}

// Options are cleared so the test can see the capability tests turn on colour-add emulation and
// reduced colour. A maximum width of 256 triggers the line that warns about textures of 512 and
// more.
TEST_F(DeviceSetUp, CapabilityTestsSwitchOptionsOn) {
  Sim().supportsA8R8G8B8Texture = false;
  Sim().supportsTexOpAdd = false;
  Sim().maxTextureWidth = 256;
  g_Supervisor.m_Config.options = 0;
  ASSERT_EQ(CreateD3DDevice(), 0);
  std::string log = LogUtf8();
  EXPECT_NE(log.find("D3DTEXOPCAPS_ADD をサポートしていません、色加算エミュレートモードで動作します\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("512 以上のテクスチャをサポートしていません。殆どの絵がボケて表示されます。\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("D3DFMT_A8R8G8B8 をサポートしていません、減色モードで動作します\r\n"), std::string::npos);
  EXPECT_TRUE(g_Supervisor.m_Config.options & CONFIG_OPTION_COLOR_ADD_EMULATION);
  EXPECT_TRUE(g_Supervisor.m_Config.options & CONFIG_OPTION_REDUCED_COLOR);
  // The next full-screen start makes a 16-bit back buffer.
  uint32_t options = g_Supervisor.m_Config.options;
  Release();
  SetUp();
  // SetUp zeroed the config, so the options found by the first run are put back by hand. That lets
  // the second run show their effect: R5G6B5 and a colour depth of 1.
  g_Supervisor.m_Config.options = options;
  ASSERT_EQ(CreateD3DDevice(), 0);
  EXPECT_EQ(g_Supervisor.m_PresentParams.backBufferFormat, TextureFormat::R5G6B5);
  EXPECT_EQ(g_Supervisor.m_Config.colorDepth, 1);
}

TEST_F(DeviceSetUp, CapabilityReportLines) {
  DeviceCaps caps = {};
  caps.presentationIntervals = PresentIntervalOne;
  caps.rasterCaps = RasterCapsZTest;
  caps.maxTextureWidth = 1024;
  caps.maxTextureHeight = 512;
  // Static buffers keep the large text off the stack. The UTF-8 buffer is twice the report's size
  // to leave room for the longer encoding.
  static char text[kDeviceCapsTextSize];
  FormatDeviceCaps(&caps, text);
  static char utf8[kDeviceCapsTextSize * 2];
  Cp932ToUtf8(text, utf8, sizeof utf8);
  std::string report = utf8;
  // An rfind at position 0 that returns 0 means the report starts with the heading and the first
  // capability line.
  EXPECT_EQ(report.rfind("現在のビデオカード、及びドライバの能力詳細\r\n　走査線取得能力 : 不可\r\n", 0), 0u);
  EXPECT_NE(report.find("　プレゼンテーション間隔（直接）: 不可\r\n　プレゼンテーション間隔（垂直同期）: 可\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("　デプステスト : 可\r\n　-- シェーディング能力 -----------------------\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("　-- テクスチャ能力 ---------------------------\r\n　最大テクスチャサイズ : (1024, 512)\r\n"
                        "　α付きテクスチャ : 不可\r\n"),
            std::string::npos);
  const std::string tail = "　バイリニア補間（縮小） : 不可\r\n--------------------------------------------\r\n";
  ASSERT_GE(report.size(), tail.size());
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
  // 1 heading, 5 sections, 33 capabilities, the size line and the closing line.
  size_t lines = 0;
  // Counts the "\r\n" terminators. The expected 41 is 1 heading, 5 sections, 33 capabilities, 1
  // size line and 1 closing line.
  for (size_t p = 0; (p = report.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 41u);
}

// One render state with its expected value in the plain run and in the run with options.
struct StateRow {
  RenderState state;
  uint32_t plain;
  uint32_t withOptions;  // with no depth test, flat shading and no fog
};

TEST_F(DeviceSetUp, DefaultStatesAndResetRestoresThem) {
  const StateRow rows[] = {
      {RenderState::ZEnable, 1, 0},
      {RenderState::Lighting, 0, 0},
      {RenderState::CullMode, CullNone, CullNone},
      {RenderState::AlphaBlendEnable, 1, 1},
      {RenderState::ShadeMode, ShadeGouraud, ShadeFlat},
      {RenderState::SrcBlend, BlendSrcAlpha, BlendSrcAlpha},
      {RenderState::DestBlend, BlendInvSrcAlpha, BlendInvSrcAlpha},
      {RenderState::ZFunc, CmpAlways, CmpAlways},
      {RenderState::AlphaTestEnable, 1, 1},
      {RenderState::AlphaRef, 4, 4},
      {RenderState::AlphaFunc, CmpGreaterEqual, CmpGreaterEqual},
      {RenderState::FogEnable, 1, 0},
      {RenderState::FogDensity, FloatToStateBits(1.0f), FloatToStateBits(1.0f)},
      {RenderState::FogTableMode, FogNone, FogNone},
      {RenderState::FogVertexMode, FogLinear, FogLinear},
      {RenderState::FogColor, 0xffa0a0a0u, 0xffa0a0a0u},
      {RenderState::FogStart, FloatToStateBits(1000.0f), FloatToStateBits(1000.0f)},
      {RenderState::FogEnd, FloatToStateBits(5000.0f), FloatToStateBits(5000.0f)},
  };
  // Round 0 is the plain run and round 1 the run with options. Each round begins with a fresh
  // device.
  for (int withOptions = 0; withOptions < 2; ++withOptions) {
    SCOPED_TRACE(withOptions ? "options" : "plain");
    Release();
    SetUp();
    if (withOptions) {
      g_Supervisor.m_Config.options |= CONFIG_OPTION_NO_DEPTH_TEST | CONFIG_OPTION_FLAT_SHADING |
                                       CONFIG_OPTION_NO_FOG | CONFIG_OPTION_NO_TEXTURE_BLEND |
                                       CONFIG_OPTION_NO_VERTEX_BUFFER;
    }
    ASSERT_EQ(CreateD3DDevice(), 0);
    Device* d = g_Supervisor.m_pDevice;
    // Pass 0 checks the states right after creation. Pass 1 checks them after a loss, a Reset and
    // InitRenderStates, which proves that this sequence restores every value.
    for (int pass = 0; pass < 2; ++pass) {
      for (const StateRow& r : rows) {
        EXPECT_EQ(d->RenderStateValue(r.state), withOptions ? r.withOptions : r.plain)
            << "state " << static_cast<int>(r.state) << " pass " << pass;
      }
      uint32_t op = withOptions ? TopSelectArg1 : TopModulate;
      uint32_t arg2 = withOptions ? TaDiffuse : TaTFactor;
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::ColorOp), op);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::AlphaOp), op);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::ColorArg1), TaTexture);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::ColorArg2), arg2);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::AlphaArg2), arg2);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::MagFilter), TexFilterLinear);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::MinFilter), TexFilterLinear);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::MipFilter), TexFilterNone);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::TextureTransformFlags), TexTransformCount2);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::AddressU), TexAddressWrap);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::AddressV), TexAddressWrap);
      EXPECT_EQ(d->StageStateValue(0, TextureStageState::AddressW), TexAddressClamp);
      // Lose the device: Reset brings back the device defaults, and the
      // recovery applies the game's defaults again.
      d->SimulateLoss(false);
      EXPECT_EQ(d->TestCooperativeLevel(), DeviceStatus::Lost);
      EXPECT_EQ(d->Reset(&g_Supervisor.m_PresentParams), GfxDeviceLost);
      d->SimulateLossEnd();
      EXPECT_EQ(d->TestCooperativeLevel(), DeviceStatus::NotReset);
      ASSERT_EQ(d->Reset(&g_Supervisor.m_PresentParams), GfxOk);
      EXPECT_EQ(d->TestCooperativeLevel(), DeviceStatus::Ok);
      // Alpha test reads 0 after Reset where the game set 1, so Reset really brought back the
      // device's own defaults. InitRenderStates must run before the next pass.
      EXPECT_EQ(d->RenderStateValue(RenderState::AlphaTestEnable), 0u);
      InitRenderStates();
    }
  }
}

TEST_F(DeviceSetUp, ResetRefusedWhileRenderTargetsLive) {
  ASSERT_EQ(CreateD3DDevice(), 0);
  Device* d = g_Supervisor.m_pDevice;
  Surface* target = nullptr;
  // A render target is not kept across Reset. While this one is alive, Reset must return
  // GfxInvalidCall.
  ASSERT_EQ(d->CreateRenderTarget(64, 64, TextureFormat::X8R8G8B8, MultiSample::None, true, &target), GfxOk);
  Texture* managed = nullptr;
  ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &managed), GfxOk);
  d->SimulateLoss(true);
  EXPECT_EQ(d->Present(), GfxDeviceLost);
  EXPECT_EQ(d->Reset(&g_Supervisor.m_PresentParams), GfxInvalidCall);
  target->Release();
  EXPECT_EQ(d->Reset(&g_Supervisor.m_PresentParams), GfxOk);
  // Only the managed texture is left, and releasing it brings the count to 0.
  EXPECT_EQ(d->LiveTextureCount(), 1u);  // managed textures survive
  managed->Release();
  EXPECT_EQ(d->LiveTextureCount(), 0u);
}

TEST(ScreenCamera, MapsTheScreenAreaOneUnitPerPixel) {
  Matrix view, proj;
  BuildScreenCamera(&view, &proj);
  // Only the view's translation is checked here. The projection is checked through the projected
  // points below.
  EXPECT_NEAR(view._43, 895.69214f, 1e-3f);  // eye z ≈ -895.69214, looking down +z
  Viewport vp{0, 0, 640, 480, 0.0f, 1.0f};
  struct Case {
    Vector3 world;
    float x, y;
  } cases[] = {{{0, 0, 0}, 0, 0}, {{640, -480, 0}, 640, 480}, {{320, -240, 0}, 320, 240}, {{100, -50, 0}, 100, 50}};
  for (const Case& c : cases) {
    Vector3 s;
    Vec3Project(&s, &c.world, &vp, &proj, &view, nullptr);
    EXPECT_NEAR(s.x, c.x, 1e-2f);
    EXPECT_NEAR(s.y, c.y, 1e-2f);
    // A depth strictly between 0 and 1 means each point lies between the near and far planes and
    // is not clipped.
    EXPECT_GT(s.z, 0.0f);
    EXPECT_LT(s.z, 1.0f);
  }
}

}  // namespace

// The program's services of the supervisor: every call its loader,
// unloader, scene machine and measurement make into the components, bound
// to the real sound player, MIDI player, sprite manager, device, archive and
// input. Tests install their own table instead.
#include "app/supervisor_services.h"

#include <cstdlib>
#include <new>

#include "app/main_window.h"
#include "audio/midi_player.h"
#include "audio/perf_timer.h"
#include "audio/qwave2.h"
#include "audio/sound_player.h"
#include "core/archive.h"
#include "core/device.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "frontend/music_room.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/start_components.h"
#include "game/replay_manager.h"
#include "game/score_file.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"
#include "platform/sound/midi_out.h"
#include "platform/system/clock.h"
#include "platform/system/events.h"

namespace {

const char kLogoPath[] = "data/title/qz09logo.jpg";
const char kInitMidiPath[] = "bgm/init.mid";
const char kTextAnmPath[] = "data/text.anm";
constexpr int kTextAnmSlot = 0;
constexpr int kTextAnmBase = 1792;
constexpr int kLogoSurfaceSlot = 0;


// ---- The program's services ------------------------------------------------

platform::Device* TheDevice() { return g_Supervisor.m_pDevice; }

int PumpEvents() {
  platform::AppEvent event;
  while (platform::PollEvent(&event)) g_MainWindow.HandleEvent(event);
  return g_MainWindow.m_bQuit != 0;
}

void BeginScene() {
  if (TheDevice() != nullptr) TheDevice()->BeginScene();
}
void EndScene() {
  if (TheDevice() != nullptr) TheDevice()->EndScene();
}
void ClearBlack() {
  if (TheDevice() != nullptr)
    TheDevice()->Clear(0, nullptr, platform::ClearTarget | platform::ClearZBuffer, 0xff000000u, 1.0f, 0);
}
int Present() {
  if (TheDevice() == nullptr) return 0;
  return platform::GfxSucceeded(TheDevice()->Present()) ? 0 : -1;
}
void ResetDevice() {
  if (TheDevice() == nullptr) return;
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseRenderTargets();
  if (platform::GfxSucceeded(TheDevice()->Reset(&g_Supervisor.m_PresentParams))) InitRenderStates();
}
// Managed textures are kept as exact CPU copies and re-sent on demand, so
// there is nothing for the device to discard.
void DiscardResources() {}

int OpenArchive() { return OpenDataArchive(); }
void CloseArchive() { g_ArcFile.Close(); }

int LoadLogo() {
  return g_pSprtCtrlInf != nullptr ? g_pSprtCtrlInf->LoadSurface(kLogoSurfaceSlot, kLogoPath) : -1;
}
void DrawLogo() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->CopySurfaceToBackBuffer(kLogoSurfaceSlot, 0, 0, 0, 0);
}
void ReleaseLogo() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseSurface(kLogoSurfaceSlot);
}

void InitInput() { g_Supervisor.InitDirectInput(); }
void ReleaseInput() { ReleaseDirectInput(); }

int CreateMidiPlayer() {
  // In MIDI music mode the synthesiser loads its soundfont meanwhile, on a
  // thread of its own: the first piece waits only for what is left.
  if (g_Supervisor.m_Config.bgmMode == BGM_MODE_MIDI) platform::PrepareMidiOut();
  g_Supervisor.m_pMidiPlayer = new (std::nothrow) CMidiPlayer();
  return g_Supervisor.m_pMidiPlayer != nullptr ? 0 : -1;
}
void LoadInitMidi() { g_Supervisor.m_pMidiPlayer->LoadFile(MIDI_SLOT_INIT, kInitMidiPath); }
void DestroyMidiPlayer() {
  g_Supervisor.m_pMidiPlayer->Stop();
  delete g_Supervisor.m_pMidiPlayer;
  g_Supervisor.m_pMidiPlayer = nullptr;
}

void LoadSoundEffects() { g_SoundPlayer.LoadSoundEffects(); }

int LoadTextAnm() {
  return g_pSprtCtrlInf != nullptr ? g_pSprtCtrlInf->LoadAnm(kTextAnmSlot, kTextAnmPath, kTextAnmBase) : -1;
}
void ReleaseTextAnm() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseAnm(kTextAnmSlot);
}

int RegisterTextOverlay() { return g_TextOverlay.RegisterChain(); }
void CutTextOverlay() { g_TextOverlay.CutChain(); }

void CreateQuadVertexBuffer() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->CreateQuadVertexBuffer();
}
void ReleaseQuadVertexBuffer() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseQuadVertexBuffer();
}

void CreateTextStaging() { CreateTextStagingSurface(); }
void ReleaseTextStaging() { ReleaseTextStagingSurface(); }

// The empty play statistics, filled from the score file when it has them.
void LoadPlayStats() {
  g_GameManager.PreparePlayStats();
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  g_GameManager.m_bPlayStatsRead = CScoreFile::GetPlayStats(image, &g_GameManager.m_PlayStats) == 1;
  CScoreFile::Free(image);
}

int StartPerfTimer() {
  CPerfCounterTimer* timer = new (std::nothrow) CPerfCounterTimer();
  if (timer == nullptr) return -1;
  g_Supervisor.m_pPerfTimer = timer;
  return timer->Start();
}
void StopPerfTimer() {
  g_Supervisor.m_pPerfTimer->Stop();
  delete g_Supervisor.m_pPerfTimer;
  g_Supervisor.m_pPerfTimer = nullptr;
}

void StopBgm() { g_SoundPlayer.StopBgm(); }
// Ends the replay being recorded or played without saving it.
void ReplayEnd() { CReplayManager::SaveReplay(nullptr, nullptr); }
void FreeRunData() { g_GameManager.FreeRunData(); }

void ResetSpriteFrameState() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ResetFrameState();
}
void StepBgmFade() {
  CSoundStream* stream = g_SoundPlayer.m_pStream.load();
  if (stream == nullptr) return;
  stream->TellReadFailure();
  stream->FadeStep();
}
void UpdateInput() { UpdateInputState(g_GameManager.m_bFrameHeld != 0); }
void FlushBatch() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
}
void SetDeviceRenderState(uint32_t state, uint32_t value) {
  if (TheDevice() != nullptr) TheDevice()->SetRenderState(static_cast<platform::RenderState>(state), value);
}

int CreateTitle(int /*mode*/) { return titleSysInf::Register(); }
int GameStart() { return g_GameManager.Register(); }
// A run that ends without the result screen (back to the title, a retry)
// keeps what it changed in the records: they go into the score file now,
// before the next start reads the file again.
void GameEnd() {
  const int32_t requested = g_Supervisor.m_nNextScene;
  g_GameManager.Unregister();
  const bool runEnds = requested == SCENE_TITLE || requested == SCENE_GAME_TO_TITLE || requested == SCENE_RETRY;
  if (runEnds && !g_GameManager.IsReplay() && !g_GameManager.IsDemo()) ResultSysInf::PersistRunRecords();
}
int CreateResult(int mode) { return ResultSysInf::Create(mode); }
int CreateMusicRoom() { return CMusicRoom::Create(); }
void RunSilentRecords() { ResultSysInf::Create(2); }
void SetRetryStage() { g_GameManager.SetRetryStage(); }

const SupervisorServices kProgramServices = {
    &platform::MillisecondClock,
    &platform::PerfFrequency,
    &PumpEvents,
    &BeginScene,
    &EndScene,
    &ClearBlack,
    &Present,
    &ResetDevice,
    &DiscardResources,
    &OpenArchive,
    &CloseArchive,
    &LoadLogo,
    &DrawLogo,
    &ReleaseLogo,
    &InitInput,
    &ReleaseInput,
    &CreateMidiPlayer,
    &LoadInitMidi,
    &DestroyMidiPlayer,
    &LoadSoundEffects,
    &LoadTextAnm,
    &ReleaseTextAnm,
    &RegisterTextOverlay,
    &CutTextOverlay,
    &CreateQuadVertexBuffer,
    &ReleaseQuadVertexBuffer,
    &CreateTextStaging,
    &ReleaseTextStaging,
    &LoadPlayStats,
    &StartPerfTimer,
    &StopPerfTimer,
    &StopBgm,
    &ReplayEnd,
    &FreeRunData,
    &ResetSpriteFrameState,
    &StepBgmFade,
    &UpdateInput,
    &ClearInputWords,
    &FlushBatch,
    &SetDeviceRenderState,
    &CreateTitle,
    &GameStart,
    &GameEnd,
    &CreateResult,
    &CreateMusicRoom,
    &SetRetryStage,
    &platform::LocalDate,
};

}  // namespace

const SupervisorServices* DefaultSupervisorServices() {
  g_pfnRunSilentRecords = &RunSilentRecords;
  return &kProgramServices;
}

/*
 * Implements the harness. It replaces the supervisor's clock, archive, input, scene-start, title
 * and game-end services with functions that read the current GameHarness, so time moves only when
 * Step advances m_llNow and input is the scripted word. It also builds a fixture archive from
 * generated sprite, MIDI and enemy-script files plus the sample data. Start saves the program's
 * globals, installs a headless device and virtual sound, then registers the supervisor's tasks,
 * and Stop puts the globals back. RunFolder gives a play a temporary working directory.
 */
#include "harness/harness.h"

#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/midi_file.h"
#include "audio/sound_player.h"
#include "core/chain.h"
#include "core/device.h"
#include "core/input.h"
#include "core/log.h"
#include "app/main_window.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "platform/sound/audio.h"
#include "platform/gfx/device.h"
#include "platform/system/text_codec.h"
#include "enemy/ecl_file.h"
#include "sampledata/hud.h"
#include "sampledata/bullets.h"
#include "sampledata/enemies.h"
#include "sampledata/overlay.h"
#include "sampledata/stage.h"
#include "sampledata/player.h"

namespace harness {

GameHarness* GameHarness::s_pCurrent = nullptr;

namespace {

// Milliseconds divides by kFrequency / 1000 = 6000 ticks, so one 100,000-tick frame adds 16 ms,
// and the remainder stays in m_llNow for the next frame.
constexpr int64_t kFrequency = 6000000;  // 100,000 ticks a frame
std::string g_ArchivePath;

// These read GameHarness::Current() without a null check, so they need a harness to be current.
// Sleep returns at once, so frame pacing never waits on real time.
int64_t Counter() { return GameHarness::Current()->m_llNow; }
int64_t Frequency() { return kFrequency; }
uint32_t Milliseconds() { return static_cast<uint32_t>(GameHarness::Current()->m_llNow / (kFrequency / 1000)); }
void Sleep(int64_t) {}
const FrameClock kClock = {&Counter, &Frequency, &Milliseconds, &Sleep};

// Uses the path Start stored. On success the archive's bytes go to the supervisor's version data.
// On failure it returns -1 and leaves the supervisor unchanged.
int OpenArchive() {
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (OpenDataArchiveAt(g_ArchivePath.c_str(), &data, &size) != 0) return -1;
  g_Supervisor.m_pVersionData = data;
  g_Supervisor.m_nVersionDataSize = static_cast<uint32_t>(size);
  return 0;
}

// The scripted word replaces what the keyboard gave, with the repeat rule
// applied to it; during a held frame it joins the word as a press would.
void UpdateInput() {
  // Counts update passes. Step watches this count to know that a frame ran its update.
  GameHarness* h = GameHarness::Current();
  ++h->m_nUpdates;
  // In a held frame the input is not sampled again; the word's bits are ORed into what is already
  // there.
  if (g_GameManager.m_bFrameHeld) {
    g_wInput = static_cast<uint16_t>(g_wInput | h->m_wWord);
    return;
  }
  UpdateInputState(false);
  ApplyInputRepeat(h->m_wWord);
}

// Counts scene starts as draws, whether or not a device exists.
void BeginScene() {
  ++GameHarness::Current()->m_nDraws;
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->BeginScene();
}

// The title stands empty and a test requests the game from it (the front
// end's tests install the real one).
int CreateTitle(int) { return 0; }
// A run's start and end without the score-file writes of the records
// screen's silent run: tests of the game share their directory, and the
// front end's tests, which run in one of their own, install the real ones.
void GameEnd() { g_GameManager.Unregister(); }
void NoSilentRecords() {}

std::vector<uint8_t> MakeTextAnm() {
  AnmEntryDesc e;
  e.textureName = "@text";
  e.nTextureWidth = 512;
  e.nTextureHeight = 512;
  // Sixteen 512 x 32 strips stacked down the texture. Sprite i starts at row i * 32, so sprite 15
  // covers rows 480 to 511, the last rows of the texture.
  for (int i = 0; i < 16; ++i) e.sprites.push_back(AnmSpriteDef{i, 0.0f, static_cast<float>(i * 32), 512.0f, 32.0f});
  return WriteAnmFile({e});
}

std::vector<uint8_t> MakeAsciiAnm() {
  AnmEntryDesc e;
  e.textureName = "@ascii";
  e.nTextureWidth = 256;
  e.nTextureHeight = sampledata::kOverlayTextureHeight;
  // The glyphs of the sample (0x7F included) and the name grid's two cells
  // 128 and 129; 127 and 130-131 stay empty.
  for (int id = 0; id < 252; ++id) {
    // Cells lie on a 16 x 16 grid by id. For example, id 129 sits at x = (129 % 16) * 16 = 16 and
    // y = (129 / 16) * 16 = 128.
    const bool used = id <= 126 || id == 128 || id == 129 || (id >= 132 && id < 142) || (id >= 155 && id < 250);
    if (!used) continue;
    e.sprites.push_back(
        AnmSpriteDef{id, static_cast<float>((id % 16) * 16), static_cast<float>((id / 16) * 16), 16.0f, 16.0f});
  }
  sampledata::AddOverlayParts(&e.sprites, &e.scripts, nullptr, nullptr);
  sampledata::AddHudAsciiParts(&e.sprites, &e.scripts, nullptr);
  return WriteAnmFile({e});
}

std::vector<uint8_t> MakeCaptureAnm() {
  AnmEntryDesc e;
  e.textureName = "@capture";
  e.nTextureWidth = 512;
  e.nTextureHeight = 512;
  // One 384 x 448 sprite at the origin. Its script shows sprite 0 and stops, and opcode -1 ends
  // the script.
  e.sprites.push_back(AnmSpriteDef{0, 0.0f, 0.0f, 384.0f, 448.0f});
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(0)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  e.scripts.push_back(AnmScriptDesc{0, b.Bytes()});
  sampledata::AddHudCaptureParts(&e.sprites, &e.scripts);
  return WriteAnmFile({e});
}

// A single track that holds only a controller event at its start and ends at tick 480.
std::vector<uint8_t> MakeInitMidi() {
  CMidiFileWriter midi(0, 480);
  midi.BeginTrack();
  midi.Controller(0, 0, 121, 0);
  midi.EndOfTrack(480);
  return midi.Finish();
}

// A stage's enemy script file: one sub that ends and one empty timeline.
std::vector<uint8_t> MakeEnemyScript() {
  EclFileDesc desc;
  desc.subs.push_back(EclSubBuilder().Op(ECL_OP_END, 0, {}).Bytes());
  desc.timelines.push_back(EclTimelineBuilder().End().Bytes());
  return WriteEclFile(desc);
}

}  // namespace

// The build-directory macro and the archive-name literal are joined with a '/' between them.
std::string SampleArchivePath() { return std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME; }

std::string LogText() {
  char out[16384];
  platform::Cp932ToUtf8(g_LogBuffer.Text(), out, sizeof out);
  return out;
}

FixtureArchive::FixtureArchive(bool withPlayer) {
  m_Writer.AddDataVersionEntry();
  Add("data/text.anm", MakeTextAnm());
  Add("data/ascii.anm", MakeAsciiAnm());
  Add("data/capture.anm", MakeCaptureAnm());
  Add("bgm/init.mid", MakeInitMidi());
  // The sample's stage backgrounds and spell-card backgrounds of stages 1-3
  // and its bullet sprite file.
  struct StageOut {
    // Adapts the archive to the sink the sampledata makers write to. Fail only prints the message,
    // and construction goes on.
    FixtureArchive* archive;
    void Add(const char* name, const std::vector<uint8_t>& bytes) { archive->Add(name, bytes); }
    void Fail(const char* message) { std::fprintf(stderr, "fixture archive: %s\n", message); }
  } stageOut{this};
  sampledata::MakeStageData(stageOut);
  // The HUD's sprite files and the sample's dialogue files of stages 1-3.
  sampledata::MakeHudData(stageOut, nullptr);
  sampledata::MakeBulletData(stageOut);
  sampledata::MakeEnemyData(stageOut);
  // Stages 1 to 3 each get the minimal enemy script: one sub that ends and an empty timeline.
  for (int stage = 1; stage <= 3; ++stage) Add(EclFileNameForStage(stage), MakeEnemyScript());
  if (withPlayer)
    sampledata::AddPlayerFiles([this](const char* name, const std::vector<uint8_t>& bytes) { Add(name, bytes); });
}

bool FixtureArchive::Add(const char* name, const std::vector<uint8_t>& bytes) {
  // The entry size is narrowed to int32_t for the writer.
  return m_Writer.AddEntry(name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Any nonzero result from the writer becomes -1.
int FixtureArchive::Write(const std::string& path) const { return m_Writer.WriteFile(path.c_str()) == 0 ? 0 : -1; }

// Makes this harness current at once, because the clock and input functions dereference Current().
GameHarness::GameHarness() {
  s_pCurrent = this;
  m_Services = *DefaultSupervisorServices();
  m_Services.openArchive = &OpenArchive;
  m_Services.updateInput = &UpdateInput;
  m_Services.perfFrequency = &Frequency;
  m_Services.milliseconds = &Milliseconds;
  m_Services.beginScene = &BeginScene;
  m_Services.createTitle = &CreateTitle;
  m_Services.gameEnd = &GameEnd;
  m_Components = *DefaultGameComponents();
  m_Components.runSilentRecords = &NoSilentRecords;
  m_Config.windowed = 1;
  m_Config.lives = 2;
  m_Config.bombs = 3;
  m_Config.options = CONFIG_OPTION_NO_DIRECT_INPUT;
}

GameHarness::~GameHarness() {
  Stop();
  if (s_pCurrent == this) s_pCurrent = nullptr;
}

bool GameHarness::Start(const std::string& archivePath) {
  // One program at a time: a second harness would share the chain.
  if (g_FrameChain.m_UpdateHead.next != nullptr || g_FrameChain.m_DrawHead.next != nullptr) return false;
  s_pCurrent = this;
  g_ArchivePath = archivePath;
  // A heap copy of the supervisor that Stop copies back and deletes.
  m_pSavedSupervisor = new CSupervisor(g_Supervisor);
  m_pSavedSprites = g_pSprtCtrlInf;
  // Every later early return leaves m_bStarted true, so Stop (or the destructor) undoes what was
  // done up to that point.
  m_bStarted = true;  // from here on Stop puts everything back
  std::memset(static_cast<void*>(&g_Supervisor), 0, sizeof g_Supervisor);
  g_GameManager.Clear();
  SetGameComponents(&m_Components);
  g_LogBuffer.Reset();
  ClearInputWords();
  g_wGameInput = g_wGameInputPrev = 0;
  // Counter starts at 6,000,000 and Milliseconds at 1000.
  m_llNow = kFrequency;  // one second in: no clock reads 0

  m_pSystem = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
  if (m_pSystem == nullptr) return false;
  g_Supervisor.m_pD3D = m_pSystem;
  platform::PresentParams pp = {};
  pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
  pp.windowed = 1;
  if (m_pSystem->CreateDevice(platform::DeviceType::Hal, nullptr, platform::CreateHardwareVertexProcessing, &pp,
                              &g_Supervisor.m_pDevice) != platform::GfxOk)
    return false;
  g_Supervisor.m_PresentParams = pp;
  g_Supervisor.m_dwDeviceFlags |= DEVICE_FLAG_CREATED;
  g_Supervisor.m_bTimerPaced = 1;
  g_Supervisor.m_Config = m_Config;
  // The states the program's device starts with (blending on, the alpha
  // test): draws are batched and counted as the program's are.
  InitRenderStates();
  g_Supervisor.m_pServices = &m_Services;
  // A fresh sprite table for the run. Stop deletes it only when it differs from the one saved
  // here.
  g_pSprtCtrlInf = new SprtCtrlInf();
  // Saved as an int and cast back to a mode in Stop.
  m_nSavedSoundMode = static_cast<int>(platform::SoundDevice::GetOutputMode());
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
  g_SoundPlayer.InitDirectSound(nullptr);

  // RunFrame reads time through this clock, so frames advance only when Step advances m_llNow.
  g_MainWindow.SetClock(&kClock);
  g_MainWindow.m_bActive = 1;
  g_MainWindow.m_llPerfFrequency = kFrequency;
  g_MainWindow.m_bFrameMarkSet = 0;
  g_MainWindow.m_cUpdates = 0;
  g_FpsCounter = FpsCounterState{};
  return g_Supervisor.RegisterTasks() == 0;
}

void GameHarness::Stop() {
  if (!m_bStarted) return;
  m_bStarted = false;
  // The nodes are released first, so their unloaders run while the device and sound still exist.
  g_FrameChain.ReleaseAll();
  g_SoundPlayer.Release();
  platform::SoundDevice::SetOutputMode(static_cast<platform::SoundOutputMode>(m_nSavedSoundMode));
  if (g_pSprtCtrlInf != m_pSavedSprites) delete g_pSprtCtrlInf;
  g_pSprtCtrlInf = static_cast<SprtCtrlInf*>(m_pSavedSprites);
  // The device is released before the saved supervisor is copied back, because that copy
  // overwrites the device pointer.
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->Release();
  if (m_pSystem != nullptr) m_pSystem->Release();
  m_pSystem = nullptr;
  g_Supervisor = *m_pSavedSupervisor;
  delete m_pSavedSupervisor;
  m_pSavedSupervisor = nullptr;
  g_MainWindow.SetClock(nullptr);
  g_GameManager.FreeRunData();
  g_GameManager.Clear();
  SetGameComponents(nullptr);
  ClearInputWords();
}

int GameHarness::Step(uint16_t word) {
  m_wWord = word;
  // A frame may draw without updating, so frames run until the update count passes its old value.
  // At most 16 frames run; if none of them updated, the step still returns FRAME_GO_ON.
  const int target = m_nUpdates + 1;
  for (int guard = 0; m_nUpdates < target && guard < 16; ++guard) {
    // Each frame adds 6,000,000 / 60 = 100,000 ticks.
    m_llNow += kFrequency / 60;
    const int result = g_MainWindow.RunFrame();
    if (result != FRAME_GO_ON) return result;
  }
  // The dump runs once per step, after the step's update.
  if (m_Dump) m_DumpLines.push_back(m_Dump());
  return FRAME_GO_ON;
}

int GameHarness::Run(int n, uint16_t word) {
  for (int i = 0; i < n; ++i) {
    const int result = Step(word);
    if (result != FRAME_GO_ON) return result;
  }
  return FRAME_GO_ON;
}

int GameHarness::Play(const std::vector<uint16_t>& words) {
  for (uint16_t w : words) {
    const int result = Step(w);
    if (result != FRAME_GO_ON) return result;
  }
  return FRAME_GO_ON;
}

int GameHarness::Tap(uint16_t word) {
  const int result = Step(word);
  // The release step runs only when the press step returned FRAME_GO_ON.
  return result != FRAME_GO_ON ? result : Step(0);
}

int GameHarness::StartGame(int difficulty, int character, int variant) {
  // From boot, one step first brings the program to the title.
  if (g_Supervisor.m_nScene == SCENE_BOOT) {
    const int result = Step();
    if (result != FRAME_GO_ON) return result;
  }
  g_GameManager.m_nDifficulty = difficulty;
  g_GameManager.m_byCharacter = static_cast<uint8_t>(character);
  g_GameManager.m_byShotVariant = static_cast<uint8_t>(variant);
  // The next step runs the update that switches to the game with these settings.
  g_Supervisor.m_nNextScene = SCENE_GAME;
  return Step();
}

namespace {
// Returns 0 whatever remove reports, so the walk goes on over every entry.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}
}  // namespace

RunFolder::RunFolder(const char* name) {
  // mkdtemp replaces the XXXXXX in the string's own buffer.
  std::string tmpl = std::string("/tmp/qz09-") + name + "-XXXXXX";
  char cwd[PATH_MAX];
  // When getcwd or mkdtemp fails, both paths stay empty: nothing is entered and nothing is
  // removed.
  if (getcwd(cwd, sizeof cwd) == nullptr || mkdtemp(&tmpl[0]) == nullptr) return;
  m_Path = tmpl;
  // If chdir fails, m_Path is still set, so Entered is false but the destructor still removes the
  // folder.
  if (chdir(m_Path.c_str()) == 0) m_Previous = cwd;
}

RunFolder::~RunFolder() {
  if (!m_Previous.empty() && chdir(m_Previous.c_str()) != 0) std::perror("chdir");
  // FTW_DEPTH visits a directory's contents before the directory, so each directory is empty when
  // it is removed. FTW_PHYS keeps the walk from following symbolic links, and 16 caps the
  // descriptors nftw keeps open.
  if (!m_Path.empty()) nftw(m_Path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace harness

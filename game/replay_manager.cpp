// The replay manager: recording each stage, saving, validating and playing
// back (the file format: game/replay_file.h).
#include "game/replay_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/build_identity.h"
#include "game/game_manager.h"
#include "game/score_file.h"
#include "game/start_components.h"

// The run's one manager, or null. BeginStage sets it; OnRemove or SaveReplay empties it.
CReplayManager* g_pReplayManager = nullptr;

namespace {

constexpr int kRecordPriority = 16;
constexpr int kFrameStartPriority = 6;
constexpr int kPlayPriority = 5;
constexpr int kSpeedPriority = 17;
constexpr int kDrawPriority = 14;
// Frames between two frame-rate samples, used by both recording and playback.
constexpr int kRateInterval = 30;
constexpr uint8_t kMarker85 = 0x5f;
constexpr uint16_t kValue106 = 17;
constexpr uint32_t kValue212 = 30;
// Written with its terminator into the header's name. Write replaces it only when a name is given.
const char kNoName[] = "NO NAME";

// The replay handed over by the title for the next playback, and its path.
ReplayData* g_pHandedOver = nullptr;
// Compared with the path of the playback that starts, to decide whether the handed-over replay is
// the one it plays.
char g_szHandedOverPath[512];

// Little-endian writers and readers: PutU16(p, 0x1234) stores 0x34, then 0x12.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Slot of a stage number: stage − 1, at most 6; -1 before stage 1.
int SlotOf(int stage) { return stage < 1 ? -1 : std::min(stage - 1, static_cast<int>(REPLAY_STAGES) - 1); }

// Where a playback that cannot go on leaves to: the title without the
// result screen (a demo play to the title as its own end does).
int32_t PlaybackEndScene() { return g_GameManager.IsDemo() ? SCENE_TITLE : SCENE_GAME_TO_TITLE; }

// The recorder and the player act only while the game mode flags mark the run as running, and
// every frame callback checks this first.
bool PlayRunning() { return (g_GameManager.m_dwModeFlags & GAME_MODE_RUNNING) != 0; }

// The configuration as the file stores it, for a byte-for-byte comparison.
std::vector<uint8_t> ConfigBytes(const ConfigInf& c) {
  // Serializing both sides through the file's own writer compares the configurations field by
  // field, exactly as the file would store them.
  ByteWriter w;
  WriteConfigInf(w, c);
  return w.Buffer();
}

// The end of what starts at offset: the next stage record or stream in the
// file, else the file's end.
uint32_t EndOf(const ReplayHeader& h, uint32_t offset, uint32_t fileSize) {
  // Example: stageOffset {100, 300, 0, ...}, streamOffset {500, 520, 0, ...} and size 540 give
  // stage ends 300 and 500 and stream ends 520 and 540. Zero offsets never count, since they are
  // never above the offset.
  uint32_t end = fileSize;
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    if (h.stageOffset[i] > offset && h.stageOffset[i] < end) end = h.stageOffset[i];
    if (h.streamOffset[i] > offset && h.streamOffset[i] < end) end = h.streamOffset[i];
  }
  return end;
}

}  // namespace

// ---- Life of the manager ------------------------------------------------------------

CReplayManager::CReplayManager(int mode, const char* path)
    : m_nFrame(0),
      m_nMode(mode),
      m_szPath{},
      m_Header{},
      m_bHeaderMade(0),
      m_pData(nullptr),
      m_apStageStream{},
      m_apRateStream{},
      m_adwStageEnd{},
      m_adwRateEnd{},
      m_nSlot(-1),
      m_dwFramePos(0),
      m_dwRatePos(0),
      m_wEvents(0),
      m_bStreamFull(0),
      m_bSaveClosed(0),
      m_bSaveDrawn(0),
      m_abSaveDraws{},
      m_bEnded(0),
      m_nSpeedFrame(-1) {
  // Copies at most 511 characters and always terminates. A null path becomes empty.
  std::snprintf(m_szPath, sizeof m_szPath, "%s", path != nullptr ? path : "");
}

CReplayManager::~CReplayManager() {
  // Only the streams and the unpacked file are owned here. OnRemove unlinks the other nodes before
  // it deletes the manager.
  FreeStreams();
  delete m_pData;
}

void CReplayManager::FreeStreams() {
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    std::free(m_apStageStream[i]);
    std::free(m_apRateStream[i]);
    m_apStageStream[i] = nullptr;
    m_apRateStream[i] = nullptr;
    // In playback the ends are offsets into the file and are kept for the whole run. Only
    // recording sizes go back to zero along with their buffers.
    if (m_nMode == REPLAY_MODE_RECORD) m_adwStageEnd[i] = m_adwRateEnd[i] = 0;
  }
}

int CReplayManager::BeginStage(int mode, const char* path) {
  // Both words are cleared so that a stage's first frame has no previous input carried over from
  // before.
  g_wGameInput = 0;
  g_wGameInputPrev = 0;
  // A pause of an earlier stage or run is not this stage's.
  g_GameManager.m_dwPauseMarker = 0;
  // Later stages reuse the run's manager and start directly, without registering again. Their
  // result is dropped and 0 is returned.
  CReplayManager* m = g_pReplayManager;
  if (m != nullptr) {
    if (m->m_nMode == REPLAY_MODE_RECORD)
      BeginStageRecord(m);
    else
      BeginStagePlayback(m);
    return 0;
  }
  // With nothrow, a failed allocation gives -1 with nothing registered.
  m = new (std::nothrow) CReplayManager(mode, path);
  if (m == nullptr) return -1;
  g_pReplayManager = m;
  const bool record = mode == REPLAY_MODE_RECORD;
  // The mode picks the callbacks once. The main node records or plays each frame, and its added
  // and removed hooks start the first stage and tear the manager down.
  m->m_MainNode.SetCallback(record ? &CReplayManager::RecordFrame : &CReplayManager::PlayFrame);
  m->m_MainNode.onAdded = record ? &CReplayManager::BeginStageRecord : &CReplayManager::BeginStagePlayback;
  m->m_MainNode.onRemoved = &CReplayManager::OnRemove;
  m->m_MainNode.argument = m;
  if (g_FrameChain.AddToUpdateChain(&m->m_MainNode, record ? kRecordPriority : kPlayPriority) != 0) {
    // The node stays linked after a failed start: its removal frees the
    // manager and empties the pointer.
    g_FrameChain.RemoveNode(&m->m_MainNode);
    return -1;
  }
  if (record) {
    m->m_FrameStartNode.SetCallback(&CReplayManager::OnFrameStart);
    m->m_FrameStartNode.argument = m;
    // The results of the secondary registrations are not checked. Only the main node decides
    // whether the start succeeded.
    g_FrameChain.AddToUpdateChain(&m->m_FrameStartNode, kFrameStartPriority);
  } else {
    m->m_SpeedNode.SetCallback(&CReplayManager::UpdatePlaybackSpeed);
    m->m_SpeedNode.argument = m;
    g_FrameChain.AddToUpdateChain(&m->m_SpeedNode, kSpeedPriority);
  }
  m->m_DrawNode.SetCallback(&CReplayManager::OnDraw);
  m->m_DrawNode.argument = m;
  g_FrameChain.AddToDrawChain(&m->m_DrawNode, kDrawPriority);
  return 0;
}

int32_t CReplayManager::OnRemove(void* argument) {
  // Runs when the main node leaves the chain, whether after a failed start or through SaveReplay.
  // It unlinks the other three nodes and deletes the manager.
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  g_FrameChain.RemoveNode(&m->m_FrameStartNode);
  g_FrameChain.RemoveNode(&m->m_SpeedNode);
  g_FrameChain.RemoveNode(&m->m_DrawNode);
  // The global is emptied only if it still points here, so a newer manager is left alone.
  if (g_pReplayManager == m) g_pReplayManager = nullptr;
  delete m;
  return 0;
}

// Draws nothing and lets the draw chain go on.
int32_t CReplayManager::OnDraw(void* /*argument*/) { return CHAIN_CONTINUE; }

// ---- Recording ------------------------------------------------------------------------

int32_t CReplayManager::BeginStageRecord(void* argument) {
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  CGameManager& gm = g_GameManager;
  const StgDataInf* rr = gm.m_pRunRecord;
  m->m_nFrame = 0;
  // Stage 3 gives slot 2. Stage 0 gives -1, which stops recording for this stage.
  const int slot = SlotOf(gm.m_nStage);
  // With m_nSlot at -1, RecordFrame and EndStage leave the streams alone.
  if (rr == nullptr || gm.m_pConfig == nullptr || slot < 0) {
    m->m_nSlot = -1;
    return -1;
  }
  // The header is filled once per run, from the settings at the first recorded stage. Check later
  // compares its config with the current one.
  if (!m->m_bHeaderMade) {
    ReplayHeader& h = m->m_Header;
    h = ReplayHeader{};
    std::memcpy(h.magic, kReplayMagic, 4);
    h.version = REPLAY_VERSION;
    h.shotType = gm.m_byShotType;
    h.difficulty = static_cast<uint8_t>(gm.m_nDifficulty);
    h.marker85 = kMarker85;
    h.value106 = kValue106;
    std::memcpy(h.versionText, kBuildVersionText, sizeof h.versionText);
    h.programSize = g_Supervisor.m_dwBuildSize;
    h.programSum = g_Supervisor.m_dwBuildSum;
    // sizeof kNoName includes the terminator, so 8 bytes are copied.
    std::memcpy(h.name, kNoName, sizeof kNoName);
    h.config = *gm.m_pConfig;
    m->m_bHeaderMade = 1;
  } else {
    // Each stage record starts with a 32-bit score word. Its final value is known only now, when
    // the next stage begins, and playback reads it back as the next stage's starting score.
    const int previous = SlotOf(gm.m_nStage - 1);
    if (previous >= 0 && m->m_apStageStream[previous] != nullptr) PutU32(m->m_apStageStream[previous], rr->dwScore);
  }
  // The same slot started again loses its earlier recording.
  std::free(m->m_apStageStream[slot]);
  std::free(m->m_apRateStream[slot]);
  // Both buffers are allocated whole at the stage's start, so RecordFrame never allocates.
  m->m_apStageStream[slot] = static_cast<uint8_t*>(std::malloc(REPLAY_STAGE_STREAM_SIZE));
  m->m_apRateStream[slot] = static_cast<uint8_t*>(std::malloc(REPLAY_STAGE_STREAM_SIZE));
  m->m_adwStageEnd[slot] = m->m_adwRateEnd[slot] = 0;
  // A failed allocation marks the run StreamFull, so Check refuses to save a run that is missing a
  // stage.
  if (m->m_apStageStream[slot] == nullptr || m->m_apRateStream[slot] == nullptr) {
    std::free(m->m_apStageStream[slot]);
    std::free(m->m_apRateStream[slot]);
    m->m_apStageStream[slot] = m->m_apRateStream[slot] = nullptr;
    m->m_nSlot = -1;
    m->m_bStreamFull = 1;
    return -1;
  }
  ReplayStageRecord s{};
  s.totalPoints = rr->dwTotalPoints;
  s.quendle = static_cast<uint32_t>(gm.m_nQuendle);
  s.quendleMax = static_cast<uint32_t>(gm.m_nQuendleMax);
  s.borderGauge = static_cast<uint32_t>(gm.m_nBorderGauge);
  s.totalGraze = rr->dwTotalGraze;
  s.extendIndex = static_cast<uint32_t>(rr->nExtendIndex);
  s.nextExtend = rr->dwNextExtend;
  s.randomState = gm.m_wStageSeed;
  // The float values are truncated through int; for example, a power of 2.9 stores 2.
  s.power = static_cast<uint8_t>(static_cast<int>(rr->fPower));
  s.lives = static_cast<uint8_t>(static_cast<int>(rr->fLives));
  s.bombs = static_cast<uint8_t>(static_cast<int>(rr->fBombs));
  s.rank = static_cast<uint8_t>(gm.m_nRank);
  s.fullPowerChain = static_cast<uint8_t>(gm.m_cFullPowerChain);
  s.cardsCaptured = static_cast<uint8_t>(rr->dwCardsCaptured);
  ByteWriter w;
  WriteReplayStageRecord(w, s);
  uint8_t* stream = m->m_apStageStream[slot];
  // The serialized record fills the stream's first REPLAY_STAGE_RECORD_SIZE bytes, and the frame
  // records follow right after it.
  std::memcpy(stream, w.Data(), REPLAY_STAGE_RECORD_SIZE);
  // The stage's first frame always sees an empty word.
  PutU32(stream + REPLAY_STAGE_RECORD_SIZE, 0);
  // m_dwFramePos points at the last record written. RecordFrame advances before it writes, so the
  // first real frame lands right after the empty one.
  m->m_dwFramePos = REPLAY_STAGE_RECORD_SIZE;
  m->m_adwStageEnd[slot] = REPLAY_STAGE_RECORD_SIZE + REPLAY_FRAME_SIZE;
  // Each stage's rate stream starts again at its first byte.
  m->m_dwRatePos = 0;
  m->m_nSlot = slot;
  return 0;
}

int32_t CReplayManager::OnFrameStart(void* argument) {
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  // Flags are cleared on every pass, so a frame record carries only the events added since this
  // node last ran.
  m->m_wEvents = 0;
  // The pause marker is consumed here, so a pause shows up in exactly one frame's flags.
  if (g_GameManager.m_dwPauseMarker != 0) m->m_wEvents = REPLAY_EVENT_PAUSE;
  g_GameManager.m_dwPauseMarker = 0;
  return CHAIN_CONTINUE;
}

int32_t CReplayManager::RecordFrame(void* argument) {
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  if (!PlayRunning()) return CHAIN_CONTINUE;
  // The game input words change only while the run is running, and the previous word keeps the
  // last frame's input.
  g_wGameInputPrev = g_wGameInput;
  g_wGameInput = g_wInput;
  const CGameManager& gm = g_GameManager;
  // In slow mode the game still receives input, but nothing is recorded and m_nFrame stays put.
  // Check refuses such a run anyway.
  if (gm.m_pConfig != nullptr && gm.m_pConfig->slowMode) return CHAIN_CONTINUE;
  const int slot = m->m_nSlot;
  if (slot < 0 || m->m_bStreamFull) return CHAIN_CONTINUE;
  // Room for this record and the empty one that closes the stage.
  if (m->m_dwFramePos + 3 * REPLAY_FRAME_SIZE > REPLAY_STAGE_STREAM_SIZE) {
    m->m_bStreamFull = 1;
    return CHAIN_CONTINUE;
  }
  uint8_t* stream = m->m_apStageStream[slot];
  // Example: after BeginStageRecord, m_dwFramePos is REPLAY_STAGE_RECORD_SIZE. The first frame
  // writes its input one record further on, and the stage end moves one record past that.
  m->m_dwFramePos += REPLAY_FRAME_SIZE;
  PutU16(stream + m->m_dwFramePos, g_wInput);
  PutU16(stream + m->m_dwFramePos + 2, m->m_wEvents);
  m->m_adwStageEnd[slot] = m->m_dwFramePos + REPLAY_FRAME_SIZE;
  // Samples are taken at frames 0, 30, 60 and so on, while the rate stream has room.
  if (m->m_nFrame % kRateInterval == 0 && m->m_dwRatePos + 2 <= REPLAY_STAGE_STREAM_SIZE) {
    // Clamped to 0..127, the range that playback's 0x7f mask gives back.
    const uint8_t rate = static_cast<uint8_t>(std::clamp<int>(g_Supervisor.m_nShownFps, 0, 127));
    uint8_t* rates = m->m_apRateStream[slot];
    rates[m->m_dwRatePos] = rate;
    // Each sample is written twice and the position moves by one, so the next sample overwrites
    // the copy. Samples a, b and c give the bytes a b c c and an end of 4.
    rates[m->m_dwRatePos + 1] = rate;
    m->m_adwRateEnd[slot] = m->m_dwRatePos + 2;
    m->m_dwRatePos += 1;
  }
  // m_nFrame counts only frames that reached the stream.
  m->m_nFrame += 1;
  return CHAIN_CONTINUE;
}

void CReplayManager::EndStage() {
  CReplayManager* m = g_pReplayManager;
  if (m == nullptr || m->m_nMode != REPLAY_MODE_RECORD) return;
  const int slot = m->m_nSlot;
  if (slot < 0 || m->m_apStageStream[slot] == nullptr) return;
  // Skipped when the closing record would not fit.
  if (m->m_dwFramePos + 2 * REPLAY_FRAME_SIZE > REPLAY_STAGE_STREAM_SIZE) return;
  m->m_dwFramePos += REPLAY_FRAME_SIZE;
  // The closing record is all zeros. It lies inside the stage end, so playback feeds it as a last
  // empty input.
  PutU32(m->m_apStageStream[slot] + m->m_dwFramePos, 0);
  m->m_adwStageEnd[slot] = m->m_dwFramePos + REPLAY_FRAME_SIZE;
}

// ---- Saving ---------------------------------------------------------------------------

ReplaySaveResult CReplayManager::Check() const {
  // The order of the tests decides which reason is reported when several apply.
  if (m_nMode != REPLAY_MODE_RECORD) return ReplaySaveResult::Playback;
  const CGameManager& gm = g_GameManager;
  // Slow mode set in either the config the run started with or the current one makes the run
  // unsaveable.
  if (m_Header.config.slowMode != 0 || (gm.m_pConfig != nullptr && gm.m_pConfig->slowMode != 0))
    return ReplaySaveResult::SlowMode;
  if (gm.m_pRunRecord != nullptr && gm.m_pRunRecord->byContinues != 0) return ReplaySaveResult::Continued;
  // Practice runs, and difficulties from DIFFICULTY_EXTRA up, skip the configuration comparison.
  if (!gm.IsPractice() && gm.m_nDifficulty < DIFFICULTY_EXTRA &&
      ConfigBytes(g_Supervisor.m_Config) != ConfigBytes(m_Header.config))
    return ReplaySaveResult::ConfigChanged;
  if (m_bStreamFull) return ReplaySaveResult::StreamFull;
  // The body as saving would lay it out, the closing record included (in
  // the stream already after a save that was tried).
  const uint32_t closing = m_bSaveClosed ? 0u : static_cast<uint32_t>(REPLAY_FRAME_SIZE);
  // This is the same sum that Write checks: the header bytes beyond the plain part, plus every
  // stage and rate stream at its current size.
  uint64_t body = REPLAY_HEADER_SIZE - REPLAY_PLAIN_SIZE + closing;
  bool any = false;
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    if (m_apStageStream[i] == nullptr) continue;
    any = true;
    body += m_adwStageEnd[i] + m_adwRateEnd[i];
  }
  // A run with no stream at all is reported as NoManager.
  if (!any) return ReplaySaveResult::NoManager;
  if (body > REPLAY_MAX_BODY) return ReplaySaveResult::TooLarge;
  return ReplaySaveResult::Saved;
}

ReplaySaveResult CReplayManager::SaveCheck() {
  return g_pReplayManager != nullptr ? g_pReplayManager->Check() : ReplaySaveResult::NoManager;
}

bool CReplayManager::Write(const char* path, const char* name, int* error) {
  DebugPrint("info : Replay File write %s\r\n", path);
  CGameManager& gm = g_GameManager;
  // Once for the run: a save tried again after a failed write finds the
  // stage closed and its score in.
  if (!m_bSaveClosed) {
    // EndStage adds the closing record. Then the current stage's first word gets the run's final
    // score, as the next stage's start would have written it.
    EndStage();
    if (m_nSlot >= 0 && m_apStageStream[m_nSlot] != nullptr && gm.m_pRunRecord != nullptr)
      PutU32(m_apStageStream[m_nSlot], gm.m_pRunRecord->dwScore);
    m_bSaveClosed = 1;
  }

  // Working on a copy keeps m_Header unchanged, so a retried write lays the file out again from
  // the streams.
  ReplayHeader h = m_Header;
  // The header area is reserved as zeros and filled last, once the offsets are known.
  std::vector<uint8_t> file(REPLAY_HEADER_SIZE, 0);
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    h.stageOffset[i] = 0;
    if (m_apStageStream[i] == nullptr || m_adwStageEnd[i] == 0) continue;
    h.stageOffset[i] = static_cast<uint32_t>(file.size());
    // Stage streams come first in slot order, then all the rate streams. Empty slots get offset 0,
    // which playback reads as no record.
    file.insert(file.end(), m_apStageStream[i], m_apStageStream[i] + m_adwStageEnd[i]);
  }
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    h.streamOffset[i] = 0;
    if (m_apRateStream[i] == nullptr || m_adwRateEnd[i] == 0) continue;
    h.streamOffset[i] = static_cast<uint32_t>(file.size());
    file.insert(file.end(), m_apRateStream[i], m_apRateStream[i] + m_adwRateEnd[i]);
  }
  // A body that is too large fails the write, reported as WriteFailed, with error left at 0.
  if (file.size() - REPLAY_PLAIN_SIZE > REPLAY_MAX_BODY) return false;
  h.shownScore = gm.m_pRunRecord != nullptr ? gm.m_pRunRecord->dwShownScore : 0;
  h.slowRate = ComputeSlowRate();
  if (name != nullptr) {
    std::memset(h.name, 0, sizeof h.name);
    // At most NAME_LENGTH characters plus the terminator go in, and the rest of the field stays
    // zero.
    std::snprintf(h.name, NAME_LENGTH + 1, "%s", name);
    MapToNameGrid(h.name, sizeof h.name);
  }
  GetDateString(h.date);
  if (!m_bSaveDrawn) {
    // The key falls between REPLAY_KEY_BASE and REPLAY_KEY_BASE + 127.
    m_abSaveDraws[0] = static_cast<uint8_t>(REPLAY_KEY_BASE + g_Random.NextBelow(128));
    m_abSaveDraws[1] = static_cast<uint8_t>(g_Random.NextBelow(256));
    m_abSaveDraws[2] = static_cast<uint8_t>(g_Random.NextBelow(256));
    m_bSaveDrawn = 1;
  }
  h.key = m_abSaveDraws[0];
  h.random84 = m_abSaveDraws[1];
  h.random12 = m_abSaveDraws[2];
  h.value212 = kValue212;
  ByteWriter w;
  WriteReplayHeader(w, h);
  // The serialized header overwrites the reserved zeros at the start of the file.
  std::memcpy(file.data(), w.Data(), REPLAY_HEADER_SIZE);
  DebugPrint("info : original size %d\r\n", static_cast<int>(file.size() - REPLAY_PLAIN_SIZE));
  // The body is encoded with the drawn key. An empty result counts as a failure.
  const std::vector<uint8_t> stored = EncodeReplayFile(file, h.key);
  if (stored.empty()) return false;
  // A nonzero result is a failed write, and error carries the errno from WriteWholeFile.
  if (WriteWholeFile(path, stored.data(), static_cast<int32_t>(stored.size()), error) != 0) return false;
  DebugPrint("info : Size %d -> %d\r\n", static_cast<int>(file.size()), static_cast<int>(stored.size()));
  return true;
}

ReplaySaveResult CReplayManager::SaveReplay(const char* path, const char* name, int* error) {
  if (error != nullptr) *error = 0;
  // A replay handed over and never played goes with the run.
  HandOverPlayback(nullptr, nullptr);
  CReplayManager* m = g_pReplayManager;
  if (m == nullptr) return ReplaySaveResult::NoManager;
  ReplaySaveResult result = m->Check();
  // A check that passes but has no path discards the recording as NoPath.
  if (result == ReplaySaveResult::Saved && path == nullptr) result = ReplaySaveResult::NoPath;
  if (result == ReplaySaveResult::Saved && !m->Write(path, name, error)) result = ReplaySaveResult::WriteFailed;
  // A run's replay is never lost to a write that failed: the recording
  // stays for another try, until it is saved or dropped.
  if (result == ReplaySaveResult::WriteFailed) return result;
  // From here on the recording is dropped whatever the result, whether Saved or a refusal.
  m->FreeStreams();
  // The main node's removal removes the others and frees the manager.
  g_FrameChain.RemoveNode(&m->m_MainNode);
  if (g_pReplayManager == m) {
    // Never registered (a start that failed before its node was added).
    g_pReplayManager = nullptr;
    delete m;
  }
  return result;
}

// ---- Validation and playback ------------------------------------------------------------

ReplayData* CReplayManager::ValidateData(uint8_t* bytes, int32_t size) {
  ReplayData* data = nullptr;
  // With no bytes, or a size of 0 or less, the result is null.
  if (bytes != nullptr && size > 0) {
    data = new (std::nothrow) ReplayData();
    // On a decode failure the half-filled ReplayData is deleted.
    if (data != nullptr && !DecodeReplayFile(bytes, static_cast<size_t>(size), &data->bytes, &data->header)) {
      delete data;
      data = nullptr;
    }
    // Lists show the name: only the grid's characters.
    if (data != nullptr) MapToNameGrid(data->header.name, sizeof data->header.name);
  }
  // The bytes are freed in every case. The decoded copy lives in data->bytes.
  std::free(bytes);
  return data;
}

ReplayData* CReplayManager::LoadData(const char* path, int fromDisk) {
  // fromDisk picks the loader, and only the disk loader gets the REPLAY_FILE_MAX_SIZE cap.
  uint8_t* bytes = fromDisk ? LoadDiskFile(path, REPLAY_FILE_MAX_SIZE) : LoadFile(path, 0);
  // LastLoadedFileSize is read right after the load, before another load can change it.
  return ValidateData(bytes, bytes != nullptr ? LastLoadedFileSize : 0);
}

void CReplayManager::HandOverPlayback(ReplayData* data, const char* path) {
  delete g_pHandedOver;
  g_pHandedOver = data;
  // The path is truncated to 511 characters, and a null path stores an empty one.
  std::snprintf(g_szHandedOverPath, sizeof g_szHandedOverPath, "%s", path != nullptr ? path : "");
}

int CReplayManager::HasStageData(int stage) {
  const CReplayManager* m = g_pReplayManager;
  const int slot = SlotOf(stage);
  if (m == nullptr || m->m_nMode != REPLAY_MODE_PLAYBACK || m->m_pData == nullptr || slot < 0) return 0;
  // A zero stage offset means the file has no record for that slot.
  return m->m_Header.stageOffset[slot] != 0 ? 1 : 0;
}

void CReplayManager::EndPlayback() {
  // The flag makes every later PlayFrame request the end again until the scene changes.
  m_bEnded = 1;
  // Requested only from a running game scene with no other request pending
  // (the stage's end, the pause menu); during a scene change the next
  // frame's PlayFrame asks again.
  CSupervisor& sv = g_Supervisor;
  if (sv.m_nScene == SCENE_GAME && sv.m_nNextScene == SCENE_GAME) sv.m_nNextScene = PlaybackEndScene();
}

int32_t CReplayManager::BeginStagePlayback(void* argument) {
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  CGameManager& gm = g_GameManager;
  StgDataInf* rr = gm.m_pRunRecord;
  m->m_nFrame = 0;
  // -1 lets UpdatePlaybackSpeed act on the first frame of the stage.
  m->m_nSpeedFrame = -1;
  m->m_nSlot = -1;
  // Only the first stage loads the file; later stages reuse m_pData.
  if (m->m_pData == nullptr) {
    // A handed-over replay is taken only when its path matches this playback's. Otherwise it is
    // dropped and the file is read again, from the archive for a demo.
    if (g_pHandedOver != nullptr && std::strcmp(g_szHandedOverPath, m->m_szPath) == 0) {
      m->m_pData = g_pHandedOver;
      g_pHandedOver = nullptr;
    } else {
      HandOverPlayback(nullptr, nullptr);
      m->m_pData = LoadData(m->m_szPath, gm.IsDemo() ? 0 : 1);
    }
    if (m->m_pData == nullptr) return -1;
    m->m_Header = m->m_pData->header;
    const uint32_t size = static_cast<uint32_t>(m->m_pData->bytes.size());
    for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
      // The ends are computed once per run from the file's own offsets, using EndOf.
      m->m_adwStageEnd[i] = m->m_Header.stageOffset[i] != 0 ? EndOf(m->m_Header, m->m_Header.stageOffset[i], size) : 0;
      m->m_adwRateEnd[i] =
          m->m_Header.streamOffset[i] != 0 ? EndOf(m->m_Header, m->m_Header.streamOffset[i], size) : 0;
    }
  }
  const int slot = SlotOf(gm.m_nStage);
  const ReplayHeader& h = m->m_Header;
  // A missing slot, stage record, run record or config ends the playback.
  if (slot < 0 || h.stageOffset[slot] == 0 || rr == nullptr || gm.m_pConfig == nullptr) {
    m->EndPlayback();
    return -1;
  }
  const uint8_t* file = m->m_pData->bytes.data();
  // For example, shotType 3 gives character 1 and variant 1.
  gm.m_byCharacter = static_cast<uint8_t>(h.shotType / 2);
  gm.m_byShotVariant = static_cast<uint8_t>(h.shotType % 2);
  gm.m_byShotType = h.shotType;
  gm.m_nDifficulty = h.difficulty;
  // Difficulty 2 gives the mask 4.
  gm.m_dwDifficultyMask = 1u << h.difficulty;
  // Only the record's fixed size is read, starting at the stage's offset.
  ByteReader r(file + h.stageOffset[slot], REPLAY_STAGE_RECORD_SIZE);
  ReplayStageRecord s;
  ReadReplayStageRecord(r, &s);
  rr->dwTotalPoints = s.totalPoints;
  gm.m_nRank = s.rank;
  rr->fLives = static_cast<float>(s.lives);
  gm.SetBombs(static_cast<float>(s.bombs));
  rr->fPower = static_cast<float>(s.power);
  rr->dwTotalGraze = s.totalGraze;
  gm.m_cFullPowerChain = static_cast<int8_t>(s.fullPowerChain);
  gm.m_nQuendle = static_cast<int32_t>(s.quendle);
  gm.m_nQuendleMax = static_cast<int32_t>(s.quendleMax);
  // Clamped first to the int range, then to kBorderGaugeFull. A full gauge starts the border
  // straight away.
  gm.m_nBorderGauge = static_cast<int32_t>(std::min<uint32_t>(s.borderGauge, 0x7fffffffu));
  if (gm.m_nBorderGauge >= kBorderGaugeFull) {
    gm.m_nBorderGauge = kBorderGaugeFull;
    Components().startBorder();
  }
  *gm.m_pConfig = h.config;
  // Restoring the generator's state makes the stage's random draws repeat the recording.
  g_Random.m_wState = s.randomState;
  rr->dwCardsCaptured = s.cardsCaptured;
  rr->nExtendIndex = static_cast<int32_t>(s.extendIndex);
  rr->dwNextExtend = s.nextExtend;
  // The previous stage's record starts with its final score, written when this stage began
  // recording. Slots 1 to 5 take it as their starting score.
  if (slot >= 1 && slot <= 5 && h.stageOffset[slot - 1] != 0) {
    rr->dwScore = rr->dwShownScore = GetU32(file + h.stageOffset[slot - 1]);
  }
  m->m_nSlot = slot;
  // Points at the empty first record, so the stage's first frame reads input 0, as it did when it
  // was recorded.
  m->m_dwFramePos = h.stageOffset[slot] + REPLAY_STAGE_RECORD_SIZE;
  // This is 0 when the file has no rate stream for the slot, and PlayFrame then skips the rate.
  m->m_dwRatePos = h.streamOffset[slot];
  return 0;
}

int32_t CReplayManager::PlayFrame(void* argument) {
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  const CGameManager& gm = g_GameManager;
  // In slow mode neither the input feed nor the frame count runs, as in recording.
  if (!PlayRunning() || (gm.m_pConfig != nullptr && gm.m_pConfig->slowMode)) return CHAIN_CONTINUE;
  g_wGameInputPrev = g_wGameInput;
  uint16_t word = 0;
  const int slot = m->m_nSlot;
  if (m->m_bEnded) {
    m->EndPlayback();
  } else if (slot >= 0 && m->m_pData != nullptr && m->m_dwFramePos + REPLAY_FRAME_SIZE <= m->m_adwStageEnd[slot]) {
    // Only the input half of the record is read; the event word is skipped.
    word = GetU16(m->m_pData->bytes.data() + m->m_dwFramePos);
    m->m_dwFramePos += REPLAY_FRAME_SIZE;
  } else {
    // The stream ran out (or the stage has none): the game gets an empty
    // word and the playback ends.
    m->EndPlayback();
  }
  g_wGameInput = word;
  // The repeat state is rebuilt from the fed word and the previous one.
  RecomputeInputRepeat(g_wGameInput, g_wGameInputPrev);
  // Every 30 frames, while a next byte lies inside the stream, the shown rate takes the byte after
  // the position. With the bytes a b c c, frames 0, 30 and 60 show b, c and c.
  if (m->m_nFrame % kRateInterval == 0 && slot >= 0 && m->m_dwRatePos != 0 &&
      m->m_dwRatePos + 1 < m->m_adwRateEnd[slot]) {
    g_Supervisor.m_nShownFps = static_cast<int16_t>(m->m_pData->bytes[m->m_dwRatePos + 1] & 0x7f);
    m->m_dwRatePos += 1;
  }
  m->m_nFrame += 1;
  return CHAIN_CONTINUE;
}

int32_t CReplayManager::UpdatePlaybackSpeed(void* argument) {
  CReplayManager* m = static_cast<CReplayManager*>(argument);
  if (!PlayRunning()) return CHAIN_CONTINUE;
  // Another pass only after one that played a frame, so a pass that plays
  // none cannot repeat for ever.
  if (m->m_nFrame == m->m_nSpeedFrame) return CHAIN_CONTINUE;
  m->m_nSpeedFrame = m->m_nFrame;
  const GameComponents& c = Components();
  // While a skippable dialogue runs, counts whose remainder by 3 is 0 or 1 ask for another pass
  // and 2 lets the chain go on, so up to three frames play in a row.
  if (c.dialogueRunning() && c.dialogueSkipAllowed() && m->m_nFrame % 3 != 2) return CHAIN_RESTART_PASS;
  // Fast mode without a boss does the same with 5, so up to five frames play in a row.
  if (g_GameManager.m_byReplayMode == REPLAY_SPEED_FAST && !c.bossPresent() && m->m_nFrame % 5 != 4)
    return CHAIN_RESTART_PASS;
  return CHAIN_CONTINUE;
}

// ---- Helpers ---------------------------------------------------------------------------

void GetDateString(char* buffer) {
  int month = 0, day = 0;
  const auto localDate = g_Supervisor.Services().localDate;
  // Without the service, or when it reports failure, the placeholder is copied along with its
  // terminator.
  if (localDate == nullptr || localDate(&month, &day) == 0) {
    std::memcpy(buffer, "--/--", 6);
    return;
  }
  // Taking each value mod 100 keeps two digits, with a leading zero below 10.
  const unsigned m = static_cast<unsigned>(month) % 100u, d = static_cast<unsigned>(day) % 100u;
  buffer[0] = static_cast<char>('0' + m / 10);
  buffer[1] = static_cast<char>('0' + m % 10);
  buffer[2] = '/';
  buffer[3] = static_cast<char>('0' + d / 10);
  buffer[4] = static_cast<char>('0' + d % 10);
  buffer[5] = '\0';
}

float ComputeSlowRate() {
  const float total = g_Supervisor.m_fSlowTotal;
  // This also catches a zero or negative total, and NaN, which all return 0.
  if (!(total > 0.0f)) return 0.0f;
  // The weighted sum over the total is mapped so that 0.5 gives 0 and 1 gives 1. A ratio of 0.75
  // gives an f of 0.5 and a rate of 50.
  float f = (g_Supervisor.m_fSlowWeighted / total - 0.5f) * 2.0f;
  f = std::clamp(f, 0.0f, 1.0f);
  return (1.0f - f) * 100.0f;
}

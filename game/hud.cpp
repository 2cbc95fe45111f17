// The HUD's nodes, its start at every stage, its update (boss bar, sprite
// scripts, bonus texts, the tally) and its draw (tally texts, the dialogue
// box, the play-field overlay with titles, card numbers, wipe and boss bar,
// the side panel and the bonus texts).
#include "game/hud.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sound_player.h"
#include "core/config.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "game/game_manager.h"
#include "game/start_components.h"
#include "game/text_overlay.h"
#include "graphics/colored_rect.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

// The single HUD object; its constructor runs Clear, so every member before the two chain nodes
// starts at zero and m_pData starts null.
CHud g_Hud;

namespace {

constexpr int kUpdatePriority = 13;
constexpr int kDrawPriority = 12;
constexpr int kTitleSound = 14;
constexpr int kTimerTickSound = 29;
constexpr int kCaptureScript = 1829;
constexpr int kWipeScript = 1830;
// Stage 1 uses sprite 1550, stage 2 uses 1552 and stage 3 uses 1554; Init computes it only for
// stages 1 to 3.
constexpr int kPanelPortraitSprite = 1550;  // + 2 × (stage − 1)
constexpr int kBannerSprite = 1196;
constexpr int kDigitSprite = 132;
// The card bonus is drawn in eight digit places, so 99999999 is the largest value
// HudCardBonusShown lets through.
constexpr int kCardBonusDigits = 8;
constexpr int32_t kCardBonusLimit = 99999999;
// Power at or above this draws as a full 128-pixel bar with "MAX" instead of a number.
constexpr int kFullPower = 128;

// The loading and player-face files are picked by the character, which Init clamps to 2. The
// boss-face, title and dialogue files are picked by stage − 1, and only for stages 1 to 3.
const char* const kLoadingFiles[3] = {"data/loading.anm", "data/loading2.anm", "data/loading3.anm"};
const char* const kPlayerFaceFiles[3] = {"data/face_jx00.anm", "data/face_jv00.anm", "data/face_jq00.anm"};
const char* const kBossFaceFiles[3] = {"data/face_01_00.anm", "data/face_02_00.anm", "data/face_03_00.anm"};
const char* const kStageTitleFiles[3] = {"data/std1txt.anm", "data/std2txt.anm", "data/std3txt.anm"};
const char* const kDialogueFiles[3] = {"data/msg1.dat", "data/msg2.dat", "data/msg3.dat"};

// Whether the stage now starting (or the one now ending) is the next stage
// of a running run, decided by Register for the start and the removal.
bool g_bKeepRun = false;

// The stage-clear, banner and capture instances are run and drawn only while this holds.
// DropSprite clears the sprite, the sprite number and the script together, so a dropped instance
// stays out of both.
bool HasSprite(const SprtInf& s) { return s.m_pSprite != nullptr; }

void DropSprite(SprtInf* s) {
  s->m_pSprite = nullptr;
  s->m_nSprite = -1;
  s->m_pScript = nullptr;
}

// Runs the instance's script; true when it ended (or had none).
bool RunEnds(SprtCtrlInf* sm, SprtInf* s) { return sm->RunScript(s) != 0; }

// DrawSidePanel calls this before drawing outside the play field. Pending batched quads are
// flushed first, then the viewport becomes the whole 640×480 screen with depth 0 to 1.
void SetWholeScreenViewport() {
  CSupervisor& sv = g_Supervisor;
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
  sv.m_Viewport.x = 0;
  sv.m_Viewport.y = 0;
  sv.m_Viewport.width = 640;
  sv.m_Viewport.height = 480;
  sv.m_Viewport.minZ = 0.0f;
  sv.m_Viewport.maxZ = 1.0f;
  if (sv.m_pDevice != nullptr) sv.m_pDevice->SetViewport(&sv.m_Viewport);
}

// Draws the instance at (x, y, z) without changing where its script keeps it.
void DrawAt(SprtCtrlInf* sm, SprtInf* s, float x, float y, float z, bool rotated = false) {
  // The script owns m_vPos. Saving and restoring it lets one instance be stamped at many places in
  // a frame, such as the panel tiles and the digits, without moving it for its next script step.
  const platform::Vector3 kept = s->m_vPos;
  s->m_vPos = platform::Vector3{x, y, z};
  if (rotated)
    sm->DrawRotated(s);
  else
    sm->Draw(s);
  s->m_vPos = kept;
}

// Offsets are taken from the script's own position, as with the boss face's faceOffsetX and with
// the wipe tiles, which are placed relative to the play field's origin.
void DrawShifted(SprtCtrlInf* sm, SprtInf* s, float dx, float dy) {
  DrawAt(sm, s, s->m_vPos.x + dx, s->m_vPos.y + dy, s->m_vPos.z);
}

// One multiplication or division of the tally, truncated to a multiple of 10.
int64_t TallyStep(int64_t v) { return v / 10 * 10; }

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647. It is used for every tally
// term shown and for the stage counters copied in StartTally.
int32_t ClampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Indexed directly by the difficulty value. DrawTally prints a line only when that value lies
// between DIFFICULTY_EASY and DIFFICULTY_EXTRA.
const char* const kRankLines[5] = {"Easy Rank    *0.5", "Normal Rank  *1.0", "Hard Rank    *1.2", "Lunatic Rank *1.5",
                                   "Extra Rank   *2.0"};

}  // namespace

// The terms are summed in 64 bits, so int32 inputs cannot overflow. Example: stage 2, graze 100,
// 200 point items and Quendle max 5000 give 2,000,000 + 50,000 + 10,000,000 + 50,000 = 12,100,000.
// Hard makes that 145,200,000 / 10 = 14,520,000, and a lives setting of 3 then halves it to
// 7,260,000.
int64_t ComputeStageClearTotal(const StageClearInputs& in) {
  int64_t total = static_cast<int64_t>(in.stage) * 1000000 + static_cast<int64_t>(in.stageGraze) * 500 +
                  static_cast<int64_t>(in.stagePoints) * 50000 + static_cast<int64_t>(in.quendleMax) * 10;
  // Lives and bombs count only from stage 6 on, the same stage from which DrawTally adds its
  // Player and Bomb lines.
  if (in.stage >= 6)
    total += static_cast<int64_t>(in.lives) * 20000000 + static_cast<int64_t>(in.bombs) * 3000000;
  total = TallyStep(total);
  switch (in.difficulty) {
    // Halving can leave a 5 in the last place, which the step removes: 1,000,010 / 2 = 500,005
    // becomes 500,000.
    case DIFFICULTY_EASY: total = TallyStep(total / 2); break;
    // The factors 1.2 and 1.5 are done in integers as a multiply and then a divide by 10,
    // truncating after each step.
    case DIFFICULTY_HARD: total = TallyStep(TallyStep(total * 12) / 10); break;
    case DIFFICULTY_LUNATIC: total = TallyStep(TallyStep(total * 15) / 10); break;
    case DIFFICULTY_EXTRA: total = TallyStep(total * 2); break;
    default: break;
  }
  // Lives settings 3 and 4 scale the total by 0.5 and 0.2; any other setting leaves it unchanged.
  if (in.livesSetting == 3)
    total = TallyStep(TallyStep(total * 5) / 10);
  else if (in.livesSetting == 4)
    total = TallyStep(TallyStep(total * 2) / 10);
  // Negative inputs can make the sum negative, but the result never goes below 0.
  return std::max<int64_t>(total, 0);
}

// The float count is truncated and then held to 0..8: 10.7 lives give 8 icons and -1 gives none.
int HudIconCount(float count) { return std::clamp(static_cast<int>(count), 0, static_cast<int>(HUD_ICON_LIMIT)); }

// k is held to 0..9, and up to 255 is taken from the lowest byte only. k = 0 gives 0xffffff, k = 4
// gives 0xffff8e (255·4/9 = 113), and k = 9 gives 0xffff00; because that byte starts at 0xff it
// never borrows.
uint32_t HudStarColor(int k) { return 0xffffffu - 255u * static_cast<uint32_t>(std::clamp(k, 0, 9)) / 9u; }

// Keeps the value within the two digits that DrawBossBar's "%.2d" prints.
int HudTimerShown(int32_t seconds) { return std::clamp(seconds, 0, 99); }

// The sum is taken in 64 bits before clamping, so 99,990,000 plus 50,000 shows 99,999,999. A
// negative sum shows 0, and a lost bonus (bonusLive zero) shows 0 whatever the amounts.
int32_t HudCardBonusShown(int32_t bonusLive, int32_t bonus, int32_t extraBonus) {
  if (!bonusLive) return 0;
  return ClampToInt(std::clamp<int64_t>(static_cast<int64_t>(bonus) + extraBonus, 0, kCardBonusLimit));
}

// Both outputs are zeroed first, so an out-of-range card leaves 0 and 0. The shot type is clamped
// to a valid column, and each count is capped at 99 to fit the two digit places drawn.
void HudCardHistory(int32_t card, int shotType, int* captures, int* attempts) {
  *captures = *attempts = 0;
  if (card < 0 || card >= SPELL_CARD_COUNT) return;
  const int shot = std::clamp(shotType, 0, SHOT_TYPE_COUNT - 1);
  *captures = std::min<int>(g_GameManager.m_aSpellCards[card].captures[shot], 99);
  *attempts = std::min<int>(g_GameManager.m_aSpellCards[card].attempts[shot], 99);
}

// Zeroes every byte before m_UpdateNode, so the nodes declared after it keep their links. m_pData
// is zeroed too without being freed, so Register deletes it before calling Clear.
void CHud::Clear() {
  std::memset(static_cast<void*>(this), 0, offsetof(CHud, m_UpdateNode));
}

// ---- Nodes --------------------------------------------------------------------------

int CHud::Register() {
  // The run continues only when the next scene is the next stage and a HudData survives from the
  // stage before. Otherwise the old data is freed, the object cleared and a fresh HudData made.
  // Init reads the flag later.
  g_bKeepRun = g_Supervisor.m_nNextScene == SCENE_NEXT_STAGE && m_pData != nullptr;
  if (!g_bKeepRun) {
    delete m_pData;
    Clear();
    m_pData = new (std::nothrow) HudData();
    if (m_pData == nullptr) return -1;
  }
  // The update node carries the add and remove hooks, so Init and OnRemoved's teardown belong to
  // it; the draw node has only its draw callback.
  m_UpdateNode.SetCallback(&CHud::OnUpdate);
  m_UpdateNode.onAdded = &CHud::OnAdded;
  m_UpdateNode.onRemoved = &CHud::OnRemoved;
  m_UpdateNode.argument = this;
  if (g_FrameChain.AddToUpdateChain(&m_UpdateNode, kUpdatePriority) != 0) return -1;
  m_DrawNode.SetCallback(&CHud::OnDraw);
  m_DrawNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_DrawNode, kDrawPriority);
  return 0;
}

void CHud::Unregister() {
  g_FrameChain.RemoveNode(&m_UpdateNode);
  g_FrameChain.RemoveNode(&m_DrawNode);
}

int32_t CHud::OnAdded(void* argument) { return static_cast<CHud*>(argument)->Init(); }

// Slots 24 and 28 to 31 (stage title, boss face and the slots after) are released every time. The
// front, portrait, loading and player-face files and slots 26 and 27 are kept across a step to the
// next stage. The dialogue file is always freed because each stage loads its own.
int32_t CHud::OnRemoved(void* argument) {
  CHud* hud = static_cast<CHud*>(argument);
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  const bool keep = g_Supervisor.m_nNextScene == SCENE_NEXT_STAGE;
  if (sm != nullptr) {
    for (int slot : {24, 28, 29, 30, 31}) sm->ReleaseAnm(slot);
    if (!keep)
      for (int slot : {21, 23, 25, 26, 27, 22}) sm->ReleaseAnm(slot);
  }
  hud->FreeDialogueFile();
  if (!keep) {
    delete hud->m_pData;
    hud->m_pData = nullptr;
  }
  return 0;
}

// Clears the stage-clear, banner and capture instances and the wipe count, so none of them is run
// or drawn until something starts them again.
void CHud::ResetSprites() {
  HudData* d = m_pData;
  for (int n : {HUD_STAGE_CLEAR_SPRITE, HUD_EXTRA_BANNER_SPRITE, HUD_CAPTURE_SPRITE}) DropSprite(&d->sprites[n]);
  d->wipeCount = 0;
}

// A new run loads the front, loading and player-face files. A next stage instead starts the
// capture script and the wipe between stages. Both paths then load the stage's boss faces, titles
// and dialogue and restart the titles, the boss bar and the texts. Returns -1 at the first load
// that fails.
int CHud::Init() {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  if (sm == nullptr || d == nullptr) return -1;
  const int character = std::min<int>(g_GameManager.m_byCharacter, 2);
  const int stage = g_GameManager.m_nStage;
  const bool keep = g_bKeepRun;

  if (!keep) {
    if (sm->LoadAnm(HUD_FRONT_SLOT, "data/front.anm", HUD_FRONT_BASE) != 0) return -1;
    ResetSprites();
    if (sm->LoadAnm(HUD_LOADING_SLOT, kLoadingFiles[character], HUD_LOADING_BASE) != 0) return -1;
    if (sm->LoadAnm(HUD_PLAYER_FACE_SLOT, kPlayerFaceFiles[character], HUD_PLAYER_FACE_BASE) != 0) return -1;
  } else {
    ResetSprites();
    SprtInf* capture = &d->sprites[HUD_CAPTURE_SPRITE];
    sm->StartScript(capture, kCaptureScript);
    capture->SetInterrupt(1);
    // A capture is requested only when none is pending and the capture script has given the
    // instance a sprite. The 384×448 area at (32, 16) equals the 12 × 14 grid of 32-pixel wipe
    // tiles, and the target is the sprite's rectangle with its float edges truncated.
    if (sm->m_nCaptureSlot < 0 && capture->m_pSprite != nullptr) {
      const AnmSprite* r = capture->m_pSprite;
      sm->RequestCapture(kCaptureAnmSlot, 32, 16, 384, 448, static_cast<int>(r->m_fLeft), static_cast<int>(r->m_fTop),
                         static_cast<int>(r->m_fRight - r->m_fLeft), static_cast<int>(r->m_fBottom - r->m_fTop));
    }
    // Tiles alternate between two scripts in a checkerboard. Example: row 3, column 5 gets script
    // 1830 ((3 + 5) % 2 = 0), m_anVarB[0] = 13, centre (175.5, 111.5) and scroll (0.3125, 0.1875),
    // its offset in units of 512 pixels.
    for (int i = 0; i < HUD_WIPE_ROWS; ++i)
      for (int j = 0; j < HUD_WIPE_COLUMNS; ++j) {
        SprtInf* tile = &d->wipe[i * HUD_WIPE_COLUMNS + j];
        sm->StartScript(tile, kWipeScript + (i + j) % 2);
        tile->m_anVarB[0] = i + 2 * j;
        tile->m_vPos = platform::Vector3{32.0f * j + 15.5f, 32.0f * i + 15.5f, 0.0f};
        tile->m_fScrollU = 32.0f * j / 512.0f;
        tile->m_fScrollV = 32.0f * i / 512.0f;
      }
    // All 168 tiles start running, and Update lowers the count as their scripts end.
    d->wipeCount = HUD_WIPE_TILES;
  }

  // Only stages 1 to 3 have their own files; other stages load no boss faces, titles or dialogue
  // here.
  if (stage >= 1 && stage <= 3) {
    CopyPortraitRect(kPanelPortraitSprite + 2 * (stage - 1));
    if (sm->LoadAnm(HUD_BOSS_FACE_SLOT, kBossFaceFiles[stage - 1], HUD_BOSS_FACE_BASE) != 0) return -1;
    if (sm->LoadAnm(HUD_STAGE_TITLE_SLOT, kStageTitleFiles[stage - 1], HUD_STAGE_TITLE_BASE) != 0) return -1;
    if (LoadDialogueFile(kDialogueFiles[stage - 1]) != 0) return -1;
  }

  // On a next stage the panel instances keep running from the stage before.
  if (!keep)
    for (int i = 0; i < HUD_PANEL_SPRITES; ++i) sm->StartScript(&d->panel[i], HUD_FRONT_BASE + i);

  // The boss bar starts each stage hidden, with an empty life.
  m_bBossBar = 0;
  d->barState = HUD_BAR_HIDDEN;
  m_fBossLifeTarget = 0.0f;
  m_fBossLifeShown = 0.0f;
  sm->StartScript(&d->sprites[0], 1185);
  sm->StartScript(&d->sprites[1], 1187);
  sm->StartScript(&d->sprites[6], 1796);
  sm->StartScript(&d->sprites[7], 1797);
  // The stage's title sprites start again from the file this stage loaded.
  for (int i = 0; i < HUD_STAGE_TITLE_SPRITES; ++i) sm->StartScript(&d->stageTitles[i], HUD_STAGE_TITLE_BASE + i);
  sm->StartScript(&d->sprites[8], 1);
  sm->StartScript(&d->sprites[9], 0);
  sm->StartScript(&d->sprites[14], 2);
  sm->StartScript(&d->sprites[13], 3);
  // Sprites 0 to 7 lose the scripts just started and are hidden, so no title shows until a Show
  // call starts them again. Sprites 8, 9, 13 and 14 keep their scripts.
  for (int i = 0; i <= 7; ++i) {
    d->sprites[i].m_pScript = nullptr;
    d->sprites[i].Hide();
  }
  for (int i : {6, 7}) d->sprites[i].m_bGlyphWidth = d->sprites[i].m_bGlyphHeight = 15;
  // At a stage start no dialogue runs and no tally shows, and all three bonus texts are reset.
  d->dialogue.scriptIndex = DIALOGUE_NONE;
  d->dialogue.current = nullptr;
  d->tallyState = HUD_TALLY_NONE;
  d->tallyTotal = 0;
  for (BonusText& b : d->bonus) b = BonusText{};

  // Every row is marked. A nonzero m_nSurroundRedraw makes DrawSidePanel redraw the whole frame
  // and mark the rows again.
  for (int row = 0; row < HUD_ROW_COUNT; ++row) MarkRow(row);
  g_Supervisor.m_nSurroundRedraw = 16;
  return 0;
}

// ---- Update --------------------------------------------------------------------------

int32_t CHud::OnUpdate(void* argument) {
  CHud* hud = static_cast<CHud*>(argument);
  HudData* d = hud->m_pData;
  // While frozen nothing advances, including m_nFrame and the dialogue.
  if (g_GameManager.m_bFreeze || d == nullptr) return CHAIN_CONTINUE;
  // The HudData request is turned into the supervisor's next-scene request once and then cleared.
  if (d->nextStageRequest) {
    g_Supervisor.m_nNextScene = SCENE_NEXT_STAGE;
    d->nextStageRequest = 0;
  }
  hud->Update();
  d->RunDialogue();
  hud->m_nFrame += 1;
  // m_nFrame counts updates since the object was last cleared, which Register does only at a new
  // run.
  if (g_GameManager.m_nStage == 6 && hud->m_nFrame == 300) g_Supervisor.PlayBgm(0);
  return CHAIN_CONTINUE;
}

// Outside dialogue the boss bar moves through hidden, appearing, shown and leaving. A wanted bar
// sends interrupt 1 to its label, panel[11], becomes shown once that script stops, and fades in by
// 4 a frame (0, 4, …, 252, then 255 on the 64th frame). An unwanted bar sends interrupt 2, fades
// out, and turns hidden once the leaving script stops. During dialogue the bar and its life stay
// as they are.
void CHud::Update() {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  if (sm == nullptr) return;
  SprtInf* bar = &d->panel[11];

  if (!IsDialogueRunning()) {
    if (m_bBossBar) {
      if (d->barState == HUD_BAR_HIDDEN) {
        bar->SetInterrupt(1);
        d->barState = HUD_BAR_APPEARING;
        m_dwBossBarAlpha = 0;
      } else {
        if (bar->m_dwFlags & SprtFlags::Stopped) d->barState = HUD_BAR_SHOWN;
        m_dwBossBarAlpha = m_dwBossBarAlpha >= 252 ? 255 : m_dwBossBarAlpha + 4;
      }
    } else {
      m_dwBossBarAlpha = m_dwBossBarAlpha <= 4 ? 0 : m_dwBossBarAlpha - 4;
      if (d->barState == HUD_BAR_APPEARING || d->barState == HUD_BAR_SHOWN) {
        bar->SetInterrupt(2);
        d->barState = HUD_BAR_LEAVING;
      } else if (d->barState == HUD_BAR_LEAVING && (bar->m_dwFlags & SprtFlags::Stopped)) {
        // The label's leaving animation has come to its stop.
        d->barState = HUD_BAR_HIDDEN;
        m_fBossLifeShown = 0.0f;
        m_dwBossBarAlpha = 0;
      }
    }
    // The shown life follows the target only while shown or leaving, rising 0.01 a frame and
    // falling 0.02 without overshoot. Filling from 0 to 1 takes 100 frames and emptying takes 50.
    if (d->barState >= HUD_BAR_SHOWN) {
      if (m_fBossLifeShown < m_fBossLifeTarget)
        m_fBossLifeShown = std::min(m_fBossLifeShown + 0.01f, m_fBossLifeTarget);
      else if (m_fBossLifeShown > m_fBossLifeTarget)
        m_fBossLifeShown = std::max(m_fBossLifeShown - 0.02f, m_fBossLifeTarget);
    }
  }

  for (SprtInf& s : d->panel) sm->RunScript(&s);
  for (SprtInf& s : d->stageTitles) sm->RunScript(&s);
  for (int n : {0, 2, 4, 6, 1, 3, 5, 7, 8, 9, 14}) sm->RunScript(&d->sprites[n]);
  // Sprites 10 and 12 run only while the stage-clear sprite is live, and each is dropped when its
  // own script ends.
  if (HasSprite(d->sprites[HUD_STAGE_CLEAR_SPRITE])) {
    for (int n : {HUD_STAGE_CLEAR_SPRITE, HUD_CAPTURE_SPRITE}) {
      SprtInf* s = &d->sprites[n];
      if (HasSprite(*s) && RunEnds(sm, s)) DropSprite(s);
    }
  }
  // The count is rebuilt each frame from the tiles whose script still runs; at 0 the wipe is
  // neither run nor drawn again.
  if (d->wipeCount != 0) {
    int running = 0;
    for (SprtInf& tile : d->wipe)
      if (!RunEnds(sm, &tile)) ++running;
    d->wipeCount = running;
  }

  // Texts 0 and 1 slide from x 416 to 104 over their first 30 ticks, reaching 260 at tick 15; text
  // 2 stays in place. Each is hidden once its timer reaches 250, 180 or 280.
  for (int i = 0; i < 3; ++i) {
    BonusText& b = d->bonus[i];
    if (!b.shown) continue;
    if (i != 2) {
      if (b.timer.current < 30)
        b.x = 416.0f - 312.0f * (static_cast<float>(b.timer.current) + b.timer.fraction) / 30.0f;
      else
        b.x = 104.0f;
    }
    const int32_t end = i == 0 ? 250 : i == 1 ? 180 : 280;
    if (b.timer.current >= end) b.shown = 0;
    b.timer.Tick();
  }

  // The tally is paid once, in the first update after StartTally. Lives and bombs are truncated
  // from the run record, and a missing configuration counts as lives setting 0. A tenth of the
  // total goes into the score, capped at kScoreLimit, so 7,260,000 adds 726,000.
  if (d->tallyState == HUD_TALLY_PENDING) {
    StgDataInf* rr = g_GameManager.m_pRunRecord;
    StageClearInputs in{};
    in.stage = g_GameManager.m_nStage;
    in.stageGraze = d->tallyGraze;
    in.stagePoints = d->tallyPoints;
    in.quendleMax = d->tallyQuendleMax;
    if (rr != nullptr) {
      in.lives = static_cast<int32_t>(rr->fLives);
      in.bombs = static_cast<int32_t>(rr->fBombs);
    }
    in.difficulty = g_GameManager.m_nDifficulty;
    in.livesSetting = g_GameManager.m_pConfig != nullptr ? g_GameManager.m_pConfig->lives : 0;
    d->tallyTotal = ComputeStageClearTotal(in);
    if (rr != nullptr) {
      const int64_t score = static_cast<int64_t>(rr->dwScore) + d->tallyTotal / 10;
      rr->dwScore = static_cast<uint32_t>(std::min<int64_t>(score, kScoreLimit));
    }
    d->tallyState = HUD_TALLY_SHOWN;
  }
}

// Copies its inputs now, so later changes to the stage counters do not alter the tally, which the
// next update pays.
void CHud::StartTally() {
  HudData* d = m_pData;
  StgDataInf* rr = g_GameManager.m_pRunRecord;
  if (d == nullptr) return;
  d->tallyPower = rr != nullptr ? static_cast<int32_t>(rr->fPower) : 0;
  d->tallyPoints = rr != nullptr ? ClampToInt(rr->dwStagePoints) : 0;
  d->tallyQuendleMax = g_GameManager.m_nQuendleMax;
  d->tallyGraze = rr != nullptr ? ClampToInt(rr->dwStageGraze) : 0;
  d->tallyState = HUD_TALLY_PENDING;
}

// ---- Titles and texts ------------------------------------------------------------------

void CHud::ShowPlayerSpellTitle(int portraitSprite, const char* title) {
  // Restarts the portrait with the given sprite, both banners and text sprite 6, prints the title
  // (empty when null) and sends interrupt 1 to sprite 8. Setting m_nSurroundRedraw to 2 makes
  // DrawSidePanel redraw the whole frame.
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  if (sm == nullptr || d == nullptr) return;
  sm->StartScript(&d->sprites[0], 1185);
  sm->SetSprite(&d->sprites[0], portraitSprite);
  sm->StartScript(&d->sprites[2], 1188);
  sm->SetSprite(&d->sprites[2], kBannerSprite);
  sm->StartScript(&d->sprites[4], 1190);
  sm->SetSprite(&d->sprites[4], kBannerSprite);
  sm->StartScript(&d->sprites[6], 1796);
  d->sprites[6].m_bGlyphWidth = d->sprites[6].m_bGlyphHeight = 15;
  sm->PrintToSprt(&d->sprites[6], 0xf0f0ffu, 0, "%s", title != nullptr ? title : "");
  d->sprites[8].SetInterrupt(1);
  g_SoundPlayer.PlaySoundEffect(kTitleSound);
  g_Supervisor.m_nSurroundRedraw = 2;
}

// A negative face keeps the face already shown. A wide face is shifted left when drawn: by 288 if
// wider than 256, by 112 if wider than 128, so a 200-pixel face moves 112.
void CHud::ShowEnemySpellTitle(int face, const char* title) {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  if (sm == nullptr || d == nullptr) return;
  if (face >= 0) {
    SprtInf* s = &d->sprites[1];
    sm->StartScript(s, 1187);
    sm->SetSprite(s, HUD_BOSS_FACE_BASE + face);
    d->faceOffsetX = 0.0f;
    if (s->m_pSprite != nullptr) {
      if (s->m_pSprite->m_fWidth > 256.0f)
        d->faceOffsetX = -288.0f;
      else if (s->m_pSprite->m_fWidth > 128.0f)
        d->faceOffsetX = -112.0f;
    }
  }
  sm->StartScript(&d->sprites[3], 1189);
  sm->SetSprite(&d->sprites[3], kBannerSprite);
  sm->StartScript(&d->sprites[5], 1191);
  sm->SetSprite(&d->sprites[5], kBannerSprite);
  sm->StartScript(&d->sprites[7], 1797);
  d->sprites[7].m_bGlyphWidth = d->sprites[7].m_bGlyphHeight = 15;
  sm->PrintToSprtRight(&d->sprites[7], 0xfff0f0u, 0, "%s", title != nullptr ? title : "");
  d->sprites[9].SetInterrupt(1);
  d->sprites[14].SetInterrupt(1);
  g_SoundPlayer.PlaySoundEffect(kTitleSound);
  g_Supervisor.m_nSurroundRedraw = 2;
}

// Sends interrupt 1 to the text and 2 to sprite 8, where Show sent sprite 8 a 1; the enemy side
// below does the same with sprites 7, 9 and 14.
void CHud::EndPlayerSpellTitle() {
  if (m_pData == nullptr) return;
  m_pData->sprites[6].SetInterrupt(1);
  m_pData->sprites[8].SetInterrupt(2);
}

void CHud::EndEnemySpellTitle() {
  if (m_pData == nullptr) return;
  m_pData->sprites[7].SetInterrupt(1);
  m_pData->sprites[9].SetInterrupt(2);
  m_pData->sprites[14].SetInterrupt(2);
}

// Calling again while the text is shown restarts the slide from x 416.
void CHud::ShowPointBonus(int32_t value) {
  if (m_pData == nullptr) return;
  BonusText& b = m_pData->bonus[0];
  b.x = 416.0f;
  b.y = 48.0f;
  b.z = 0.0f;
  b.shown = 1;
  b.timer.Start(0);
  b.value = value;
  g_Supervisor.m_nSurroundRedraw = 2;
}

// kind is stored in shown. Kind 0 hides the text, and a kind DrawBonusTexts does not know draws
// nothing but still counts down.
void CHud::ShowMessage(int32_t value, int kind) {
  if (m_pData == nullptr) return;
  BonusText& b = m_pData->bonus[1];
  b.x = 416.0f;
  b.y = 168.0f;
  b.z = 0.0f;
  b.shown = kind;
  b.timer.Start(0);
  b.value = value;
  g_Supervisor.m_nSurroundRedraw = 2;
}

// No position is set because DrawBonusTexts draws this text at a fixed place.
void CHud::ShowSpellCardBonus(int32_t value) {
  if (m_pData == nullptr) return;
  BonusText& b = m_pData->bonus[2];
  b.shown = 1;
  b.timer.Start(0);
  b.value = value;
  g_Supervisor.m_nSurroundRedraw = 2;
}

// Returns 1 once the stage-clear sprite exists and its script has stopped.
int CHud::IsStageClearShown() const {
  if (m_pData == nullptr) return 0;
  const SprtInf& s = m_pData->sprites[HUD_STAGE_CLEAR_SPRITE];
  return HasSprite(s) && (s.m_dwFlags & SprtFlags::Stopped) != 0 ? 1 : 0;
}

// ---- Draw ---------------------------------------------------------------------------------

int32_t CHud::OnDraw(void* argument) {
  // Nothing draws without the sprite manager or the per-run data; the sprite manager's draw
  // offsets are zeroed before any part draws.
  CHud* hud = static_cast<CHud*>(argument);
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  if (sm == nullptr || hud->m_pData == nullptr) return CHAIN_CONTINUE;
  sm->m_fDrawOffsetX = 0.0f;
  sm->m_fDrawOffsetY = 0.0f;
  hud->DrawTally();
  hud->m_pData->DrawDialogue();
  hud->DrawPlayfieldOverlay();
  hud->DrawSidePanel();
  hud->DrawBonusTexts();
  return CHAIN_CONTINUE;
}

// The lines are rebuilt from the inputs StartTally copied, and only the total comes from
// ComputeStageClearTotal. The Player line has one fewer space to leave room for a ninth digit,
// since five lives already give 100,000,000.
void CHud::DrawTally() {
  HudData* d = m_pData;
  if (d->tallyState == HUD_TALLY_NONE) return;
  CTextOverlay& t = g_TextOverlay;
  const CGameManager& gm = g_GameManager;
  const int stage = gm.m_nStage;
  const float x = 144.0f;
  float y = 128.0f;
  t.SetColor(0xffffff40u);
  t.Printf(x, y, 0.0f, stage < 6 ? "Stage Clear" : "All Clear!");
  y += 32.0f;
  t.SetColor(0xffffffffu);
  t.Printf(x, y, 0.0f, "Clear  = %8d", ClampToInt(static_cast<int64_t>(stage) * 1000000));
  y += 16.0f;
  t.SetColor(0xffe0e0ffu);
  t.Printf(x, y, 0.0f, "Point  = %8d", ClampToInt(static_cast<int64_t>(d->tallyPoints) * 50000));
  y += 16.0f;
  t.SetColor(0xffd0d0ffu);
  t.Printf(x, y, 0.0f, "Graze  = %8d", ClampToInt(static_cast<int64_t>(d->tallyGraze) * 500));
  y += 16.0f;
  t.Printf(x, y, 0.0f, "Quendle = %8d", ClampToInt(static_cast<int64_t>(d->tallyQuendleMax) * 10));
  if (stage >= 6 && gm.m_pRunRecord != nullptr) {
    t.SetColor(0xffffff80u);
    y += 16.0f;
    t.Printf(x, y, 0.0f, "Player =%9d", ClampToInt(static_cast<int64_t>(gm.m_pRunRecord->fLives) * 20000000));
    y += 16.0f;
    t.Printf(x, y, 0.0f, "Bomb   = %8d", ClampToInt(static_cast<int64_t>(gm.m_pRunRecord->fBombs) * 3000000));
  }
  y += 32.0f;
  t.SetColor(0xffff8080u);
  if (gm.m_nDifficulty >= DIFFICULTY_EASY && gm.m_nDifficulty <= DIFFICULTY_EXTRA)
    t.Printf(x, y, 0.0f, "%s", kRankLines[gm.m_nDifficulty]);
  y += 16.0f;
  // The penalty line shows only below Extra, outside practice, and only for lives settings 3 and
  // 4.
  if (gm.m_nDifficulty < DIFFICULTY_EXTRA && !gm.IsPractice() && gm.m_pConfig != nullptr) {
    if (gm.m_pConfig->lives == 3) {
      t.Printf(x, y, 0.0f, "Player Penalty*0.5");
      y += 16.0f;
    } else if (gm.m_pConfig->lives == 4) {
      t.Printf(x, y, 0.0f, "Player Penalty*0.2");
      y += 16.0f;
    }
  }
  t.SetColor(0xffffffffu);
  t.Printf(x, y, 0.0f, "Total  = %8d", ClampToInt(d->tallyTotal));
}

void CHud::DrawPlayfieldOverlay() {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  SprtInf* s = d->sprites;
  for (SprtInf& title : d->stageTitles) sm->DrawRotated(&title);
  if (s[0].IsVisible()) {
    sm->Draw(&s[0]);
    sm->Draw(&s[2]);
    sm->DrawRotated(&s[4]);
  }
  if (s[1].IsVisible()) {
    DrawShifted(sm, &s[1], d->faceOffsetX, 0.0f);
    sm->Draw(&s[3]);
    sm->DrawRotated(&s[5]);
  }
  if (s[6].IsVisible()) {
    DrawAt(sm, &s[8], s[6].m_vPos.x, s[6].m_vPos.y, s[6].m_vPos.z);
    sm->DrawRotated(&s[6]);
  }
  if (s[7].IsVisible()) {
    DrawAt(sm, &s[9], s[7].m_vPos.x, s[7].m_vPos.y, s[7].m_vPos.z);
    sm->DrawRotated(&s[7]);
    sm->Draw(&s[14]);
    // The card's bonus and its history for this shot type.
    const SpellCardState& card = g_EnemyManager.m_spell;
    const int32_t bonus = HudCardBonusShown(card.m_bBonusLive, card.m_nBonus, card.m_nExtraBonus);
    SprtInf* digit = &s[13];
    float x = s[14].m_vPos.x - 40.0f;
    const float y = s[14].m_vPos.y, z = s[14].m_vPos.z;
    bool leading = true;
    // Places run from 10,000,000 down to 1. Leading zeros are skipped but the units digit always
    // draws, so 52,000 fills the last five of eight 7-pixel places starting 40 pixels left of
    // sprite 14. A digit whose sprite cannot be set is left out but still takes its place.
    for (int32_t place = 10000000, k = 0; k < kCardBonusDigits; place /= 10, ++k) {
      const int value = bonus / place % 10;
      if (value != 0 || place == 1) leading = false;
      if (!leading && sm->SetSprite(digit, kDigitSprite + value) == 0) DrawAt(sm, digit, x, y, z);
      x += 7.0f;
    }
    int captures = 0, attempts = 0;
    HudCardHistory(card.m_nCard, g_GameManager.m_byShotType, &captures, &attempts);
    // The history starts 25 pixels past the last bonus place. Each count is two places wide and
    // draws its tens digit only from 10 up, so a 3 draws one digit in the right-hand place.
    x += 32.0f - 7.0f;
    for (int count : {captures, attempts}) {
      if (count >= 10 && sm->SetSprite(digit, kDigitSprite + count / 10) == 0) DrawAt(sm, digit, x, y, z);
      if (sm->SetSprite(digit, kDigitSprite + count % 10) == 0) DrawAt(sm, digit, x + 7.0f, y, z);
      x += 16.0f + 7.0f;
    }
  }
  // The capture and the extra banner draw only together with the stage-clear sprite, and the
  // banner always at (304, 448).
  if (HasSprite(s[HUD_STAGE_CLEAR_SPRITE])) {
    sm->Draw(&s[HUD_STAGE_CLEAR_SPRITE]);
    if (HasSprite(s[HUD_CAPTURE_SPRITE])) sm->Draw(&s[HUD_CAPTURE_SPRITE]);
    if (HasSprite(s[HUD_EXTRA_BANNER_SPRITE])) DrawAt(sm, &s[HUD_EXTRA_BANNER_SPRITE], 304.0f, 448.0f, 0.0f);
  }
  if (d->wipeCount != 0) {
    const float ox = g_GameManager.m_rcPlayField.x, oy = g_GameManager.m_rcPlayField.y;
    for (SprtInf& tile : d->wipe) {
      DrawShifted(sm, &tile, ox, oy);
      sm->m_pWorldQuadSprite = nullptr;
    }
  }
  DrawBossBar();
}

void CHud::DrawBossBar() {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  if (IsDialogueRunning()) return;
  if (!m_bBossBar && d->barState == HUD_BAR_HIDDEN) return;
  const uint32_t alpha = std::min<uint32_t>(m_dwBossBarAlpha, 255) << 24;
  const float life = std::clamp(m_fBossLifeShown, 0.0f, 1.0f);
  const float right = 64.0f + 320.0f * life;
  DrawGradientRect(ColoredRect{64.0f, 19.0f, right, 23.0f}, alpha | 0xffffffu, alpha | 0xffffffu, alpha | 0x202060u,
                   alpha | 0x202060u);
  for (int i = 0; i < HUD_SEGMENTS; ++i) {
    if (m_afSegmentEnd[i] == 0.0f || !(m_afSegmentStart[i] < life)) continue;
    const float end = std::min(m_afSegmentEnd[i], life);
    const uint32_t top = alpha | (m_adwSegmentColor[i] & 0xffffffu);
    const uint32_t bottom = alpha | ((m_adwSegmentColor[i] >> 2) & 0x3f3f3fu);
    DrawGradientRect(ColoredRect{64.0f + 320.0f * m_afSegmentStart[i], 19.0f, 64.0f + 320.0f * end, 23.0f}, top, top,
                     bottom, bottom);
  }
  sm->Draw(&d->panel[11]);
  // n stars share 26 pixels from x 35, each leaving a gap on its right. With 4 stars the second
  // runs from 41.5 to 46; with zero stars the loop draws none and never divides.
  const int n = m_nBossStars;
  const float gap = n < 6 ? 2.0f : 1.0f;
  for (int k = 0; k < n; ++k) {
    const float left = 35.0f + 26.0f * k / n;
    const float starRight = 35.0f + 26.0f * (k + 1) / n - gap;
    const uint32_t top = alpha | HudStarColor(k);
    DrawGradientRect(ColoredRect{left, 19.0f, starRight, 23.0f}, top, top, alpha | 0x202020u, alpha | 0x202020u);
  }
  // Timers of 20 and up, 10 to 19, 5 to 9 and below 5 each get their own colour. Below 10 the tick
  // sound plays each time the raw timer differs from the value seen at the last draw.
  const int timer = HudTimerShown(m_nBossTimer);
  uint32_t colour = 0xff4040u;
  if (timer >= 20)
    colour = 0xa0d0ffu;
  else if (timer >= 10)
    colour = 0xa080ffu;
  else if (timer >= 5)
    colour = 0xe080c0u;
  g_TextOverlay.SetColor(alpha | colour);
  g_TextOverlay.Printf(384.0f, 16.0f, 0.0f, "%.2d", timer);
  g_TextOverlay.SetColor(0xffffffffu);
  if (timer < 10 && m_nBossTimer != m_nBossTimerShown) g_SoundPlayer.PlaySoundEffect(kTimerTickSound);
  m_nBossTimerShown = m_nBossTimer;
}

void CHud::DrawSidePanel() {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  HudData* d = m_pData;
  CSupervisor& sv = g_Supervisor;
  const StgDataInf* rr = g_GameManager.m_pRunRecord;
  SetWholeScreenViewport();
  SprtInf* tile = &d->panel[12];
  SprtInf* strip = &d->panel[13];
  const bool everyFrame = sv.HasOption(CONFIG_OPTION_NO_SURROUND_ITEMS) != 0;

  // The whole surround is redrawn when the option asks for it, while the tile's script is live, or
  // while m_nSurroundRedraw is nonzero. That means 15 tiles down the left edge, 7 × 14 tiles on
  // the right, strips along the top and bottom, then panel sprites 0 to 8, after which every row
  // is marked.
  if (sv.HasOption(CONFIG_OPTION_REDRAW_SURROUND) || tile->m_pScript != nullptr || sv.m_nSurroundRedraw != 0) {
    for (int y = 0; y <= 448; y += 32) DrawAt(sm, tile, 0.0f, static_cast<float>(y), 0.49f);
    for (int x = 416; x <= 608; x += 32)
      for (int y = 16; y <= 432; y += 32) DrawAt(sm, tile, static_cast<float>(x), static_cast<float>(y), 0.49f);
    for (int x = 0; x <= 512; x += 128) {
      DrawAt(sm, strip, static_cast<float>(x), 0.0f, 0.49f);
      DrawAt(sm, strip, static_cast<float>(x), 464.0f, 0.49f);
    }
    for (int i = 0; i <= 8; ++i) {
      if (i == 1)
        sm->DrawRotated(&d->panel[i]);
      else
        sm->Draw(&d->panel[i]);
    }
    for (int row = 0; row < HUD_ROW_COUNT; ++row) MarkRow(row);
  }

  // Blanking: the strip over each row about to be drawn again. The rows
  // drawn every frame (hiscore, score and, with option bit 4, the graze,
  // point-item and power rows) are blanked every frame so their digits do
  // not pile up.
  const bool lives = RowCounter(HUD_ROW_LIVES) != 0, bombs = RowCounter(HUD_ROW_BOMBS) != 0;
  const bool power = everyFrame || RowCounter(HUD_ROW_POWER) != 0;
  const bool graze = everyFrame || RowCounter(HUD_ROW_GRAZE) != 0;
  const bool points = everyFrame || RowCounter(HUD_ROW_POINTS) != 0;
  // The score rows and the bottom strip are blanked on every draw. A counter of 2 from MarkRow
  // gets its row blanked and redrawn on this draw and the next.
  DrawAt(sm, strip, 496.0f, 48.0f, 0.49f);
  DrawAt(sm, strip, 496.0f, 64.0f, 0.49f);
  if (lives) DrawAt(sm, strip, 496.0f, 96.0f, 0.48f);
  if (bombs) DrawAt(sm, strip, 496.0f, 112.0f, 0.48f);
  if (power) DrawAt(sm, strip, 496.0f, 144.0f, 0.48f);
  if (graze) DrawAt(sm, strip, 496.0f, 160.0f, 0.48f);
  if (points) DrawAt(sm, strip, 496.0f, 176.0f, 0.48f);
  DrawAt(sm, strip, 512.0f, 464.0f, 0.49f);
  // Up to 8 icons are placed 16 pixels apart from x 496, so the eighth starts at 608.
  if (rr != nullptr) {
    const int nLives = HudIconCount(rr->fLives);
    const int nBombs = HudIconCount(rr->fBombs);
    if (lives)
      for (int i = 0; i < nLives; ++i) DrawAt(sm, &d->panel[9], 496.0f + 16.0f * i, 96.0f, 0.46f);
    if (bombs)
      for (int i = 0; i < nBombs; ++i) DrawAt(sm, &d->panel[10], 496.0f + 16.0f * i, 112.0f, 0.46f);
  }
  for (int x : {32, 160, 288}) DrawAt(sm, strip, static_cast<float>(x), 464.0f, 0.49f);

  if (rr != nullptr) {
    CTextOverlay& t = g_TextOverlay;
    t.SetColor(0xffffffffu);
    const uint32_t values[2] = {rr->dwHiScore, rr->dwShownScore};
    const uint8_t digits[2] = {rr->byHiScoreDigit, rr->byContinues};
    // Below 100,000,000 a value takes 8 digits and its one-digit suffix sits at 608. Larger values
    // take 9 digits at 0.9 width, capped at kScoreLimit, with the suffix at 496 + 113.4, which is
    // nine 14-pixel advances at 0.9.
    for (int k = 0; k < 2; ++k) {
      const float y = k == 0 ? 48.0f : 64.0f;
      if (values[k] < 100000000u) {
        t.Printf(496.0f, y, 0.0f, "%.8d", static_cast<int>(values[k]));
        t.Printf(608.0f, y, 0.0f, "%1d", digits[k]);
      } else {
        t.SetTextScale(0.9f, 1.0f);
        t.Printf(496.0f, y, 0.0f, "%.9d", static_cast<int>(std::min(values[k], kScoreLimit)));
        t.Printf(496.0f + 113.4f, y, 0.0f, "%1d", digits[k]);
        t.SetTextScale(1.0f, 1.0f);
      }
    }
    // Capped at INT32_MAX so the %d text matches the unsigned counter up to that value.
    if (graze) t.Printf(496.0f, 160.0f, 0.0f, "%d", static_cast<int>(std::min<uint32_t>(rr->dwTotalGraze, INT32_MAX)));
    if (points)
      t.Printf(496.0f, 176.0f, 0.0f, "%d/%d", static_cast<int>(std::min<uint32_t>(rr->dwTotalPoints, INT32_MAX)),
               static_cast<int>(std::min<uint32_t>(rr->dwNextExtend, INT32_MAX)));
    if (power) {
      // p is the power held to 0..128 and also the bar's width in pixels. A power of 64 draws from
      // 496 to 560 with "64", and 128 or more draws the full bar with "MAX".
      const int p = std::clamp(static_cast<int>(rr->fPower), 0, kFullPower);
      if (p > 0)
        DrawGradientRect(ColoredRect{496.0f, 144.0f, 496.0f + p, 160.0f}, 0xe0e0e0ffu, 0x80e0e0ffu, 0xe0e0e0ffu,
                         0x80e0e0ffu);
      if (p >= kFullPower)
        t.Printf(496.0f, 144.0f, 0.0f, "MAX");
      else
        t.Printf(496.0f, 144.0f, 0.0f, "%d", p);
    }
  }
  // Every counter but the point items' falls.
  for (int row : {HUD_ROW_LIVES, HUD_ROW_BOMBS, HUD_ROW_POWER, HUD_ROW_GRAZE}) {
    const int n = RowCounter(row);
    if (n != 0) {
      // Shifting by 2 × row selects the row's two bits. A counter at 2 becomes 1 and then 0, after
      // which the row is left alone until marked again; the points row is never lowered here.
      const uint32_t shift = 2u * static_cast<uint32_t>(row);
      m_dwRowRedraw = (m_dwRowRedraw & ~(3u << shift)) | (static_cast<uint32_t>(n - 1) << shift);
    }
  }
}

// The overlay's viewport flag is switched to the play field and restored at the end. Message kinds
// 2 and 4 narrow the text to 0.9 with an 11-pixel advance, and scale 1 with advance 14 are
// restored right after the switch.
void CHud::DrawBonusTexts() {
  HudData* d = m_pData;
  CTextOverlay& t = g_TextOverlay;
  const int32_t kept = t.m_bPlayfieldViewport;
  t.m_bPlayfieldViewport = 1;
  const BonusText& point = d->bonus[0];
  if (point.shown) {
    t.SetColor(0xffffff80u);
    t.Printf(point.x, point.y, point.z, "BONUS %8d", point.value);
  }
  const BonusText& msg = d->bonus[1];
  switch (msg.shown) {
    case HUD_MESSAGE_FULL_POWER:
      t.SetColor(0xffc0b0ffu);
      t.Printf(msg.x, msg.y, msg.z, "Full Power Mode!");
      break;
    case HUD_MESSAGE_BORDER:
      t.SetColor(0xffe0b0ffu);
      t.SetTextScale(0.9f, 1.0f);
      t.m_nGlyphAdvance = 11;
      t.Printf(msg.x, msg.y, msg.z, "Supernatural Border!!");
      break;
    case HUD_MESSAGE_QUENDLE_MAX:
      t.SetColor(0xffc0b0ffu);
      t.Printf(msg.x, msg.y, msg.z, "QuendlePoint Max!");
      break;
    case HUD_MESSAGE_BORDER_BONUS:
      t.SetColor(0xffe0b0ffu);
      t.SetTextScale(0.9f, 1.0f);
      t.m_nGlyphAdvance = 11;
      t.Printf(msg.x, msg.y, msg.z, "Border Bonus %7d", msg.value);
      break;
    default: break;
  }
  t.SetTextScale(1.0f, 1.0f);
  t.m_nGlyphAdvance = 14;
  const BonusText& card = d->bonus[2];
  if (card.shown) {
    t.SetColor(0xffff0000u);
    t.Printf(88.0f, 80.0f, 0.0f, "Spell Card Bonus!");
    char digits[16];
    // The bonus is centred at double size, 32 pixels per character: "+1000000" has 8 characters,
    // so x = (384 − 256) / 2 + 32 = 96.
    const int n = std::snprintf(digits, sizeof digits, "+%d", card.value);
    t.SetColor(0xffff8080u);
    t.SetTextScale(2.0f, 2.0f);
    t.Printf((384.0f - 32.0f * n) / 2.0f + 32.0f, 96.0f, 0.0f, "%s", digits);
    t.SetTextScale(1.0f, 1.0f);
  }
  t.SetColor(0xffffffffu);
  t.m_bPlayfieldViewport = kept;
}

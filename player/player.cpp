// The player's nodes, its load and unload per stage, the per-frame order,
// movement with the focused slow mode, the option formations, respawning and
// the state timers, and drawing.
#include "player/player.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "audio/sound_player.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/start_components.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "player/player_internal.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "enemy/enemy.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"

CPlayer g_Player;

// Row 0 is loaded into s_aShotFiles[0], which NormalFile returns, and row 1 into s_aShotFiles[1].
// The column is the game manager's shot type, with 0 used for any value out of range.
const char* const PlayerShotFileNames[2][SHOT_TYPE_COUNT] = {
    {"data/ply00a.sht", "data/ply00b.sht", "data/ply01a.sht", "data/ply01b.sht", "data/ply02a.sht",
     "data/ply02b.sht"},
    {"data/ply00as.sht", "data/ply00bs.sht", "data/ply01as.sht", "data/ply01bs.sht", "data/ply02as.sht",
     "data/ply02bs.sht"},
};
// Indexed by the game manager's character; OnAdded uses entry 0 for a value of 3 or more.
const char* const PlayerAnmFileNames[3] = {"data/player00.anm", "data/player01.anm", "data/player02.anm"};

namespace {

// The two shot files of the running stage; the player points at them.
ShotFile s_aShotFiles[2];

// Setup puts the player here on every stage load, whatever the previous position was.
constexpr float kStartX = 192.0f, kStartY = 384.0f;  // field width / 2, field height - 64
// Depth that Setup stores in the z of m_vPos and of both option positions.
constexpr float kSpriteDepth = 0.49f;
// Unfocused distance of each option to either side of the player; the focused formation closes
// this to 8.
constexpr float kOptionSpacing = 24.0f;
// Length of a formation change: the interpolation factor reaches 1 after this many timer frames,
// so 4 frames in gives 0.5.
constexpr int32_t kFormationFrames = 8;
constexpr int kFocusEffect = 24;
// Length of the respawn fade in UpdateRespawn; frame 15 gives alpha 15 * 255 / 30 = 127.
constexpr int32_t kRespawnFrames = 30;
// State-timer value given on leaving the respawn; UpdateStateTimers counts it down.
constexpr int32_t kStageInvulnerability = 240;
// UpdateRespawn resets the countdown to this on every respawn frame, and UpdateStateTimers cancels
// every bullet while it is nonzero. Cancelling therefore lasts through the respawn and 59 frames
// past it.
constexpr int32_t kCancelFrames = 60;

}  // namespace

namespace player_detail {

// May be null; every helper below then does nothing or answers 0.
SprtCtrlInf* Sprites() { return g_pSprtCtrlInf; }

// The script number is stored even without a sprite manager, so the sprite still records which
// script it was meant to run.
void StartScript(SprtInf* s, int n) {
  s->m_nScript = static_cast<int16_t>(n);
  if (SprtCtrlInf* m = Sprites()) m->StartScript(s, n);
}

int RunScript(SprtInf* s) {
  SprtCtrlInf* m = Sprites();
  return m != nullptr ? m->RunScript(s) : 0;
}

void PlaySound(int id) {
  if (id >= 0) g_SoundPlayer.PlaySoundEffect(id);
}

// Positions are play-field coordinates, and the play-field origin is added here, so x 192 becomes
// origin x + 192. Draw passes rotated only for the options.
void DrawAt(SprtInf* s, float x, float y, float z, bool rotated) {
  SprtCtrlInf* m = Sprites();
  if (m == nullptr) return;
  s->m_vPos = platform::Vector3(g_GameManager.m_rcPlayField.x + x, g_GameManager.m_rcPlayField.y + y, z);
  if (rotated)
    m->DrawRotated(s);
  else
    m->Draw(s);
}

// Both axes jump to from at once, then run to to over frames with curve 0. ScaleDirty is set
// because the scale was written directly.
void StartScaleInterp(SprtInf* s, float from, float to, int32_t frames) {
  s->m_fScaleX = s->m_fScaleY = from;
  s->m_afScaleFrom[0] = s->m_afScaleFrom[1] = from;
  s->m_afScaleTo[0] = s->m_afScaleTo[1] = to;
  s->m_aInterpClock[SPRT_INTERP_SCALE].Start(0);
  s->m_aInterpDuration[SPRT_INTERP_SCALE].Start(frames);
  s->m_abInterpCurve[SPRT_INTERP_SCALE] = 0;
  s->m_dwFlags |= SprtFlags::ScaleDirty;
}

// Fades alpha only. The start is the alpha byte now in the colour, so a fade begun during another
// fade starts where the sprite is.
void StartAlphaInterp(SprtInf* s, int to, int32_t frames, int curve) {
  s->m_abColorFrom[3] = static_cast<uint8_t>(s->m_dwColor >> 24);
  s->m_abColorTo[3] = static_cast<uint8_t>(to);
  s->m_aInterpClock[SPRT_INTERP_ALPHA].Start(0);
  s->m_aInterpDuration[SPRT_INTERP_ALPHA].Start(frames);
  s->m_abInterpCurve[SPRT_INTERP_ALPHA] = static_cast<uint8_t>(curve);
}

// Deactivates the effect and nulls the caller's pointer, so a second call only clears an already
// null pointer.
void EndEffect(CEffect** e) {
  if (*e != nullptr) (*e)->active = 0;
  *e = nullptr;
}

float GameSpeed() { return g_Supervisor.m_fGameSpeed; }

// False when no dialogue hook is set, so shooting is then never held back.
bool DialogueRunning() {
  const GameComponents& c = Components();
  return c.dialogueRunning != nullptr && c.dialogueRunning() != 0;
}

// Does nothing while the HUD hook is unset; ShowMessage below behaves the same way.
void MarkRow(int row) {
  const GameComponents& c = Components();
  if (c.hudMarkRow != nullptr) c.hudMarkRow(row);
}

void ShowMessage(int message) {
  const GameComponents& c = Components();
  if (c.hudShowMessage != nullptr) c.hudShowMessage(message);
}

}  // namespace player_detail

using namespace player_detail;

// The focused value comes from its own header field; it is not scaled from the unfocused one.
float PlayerStraightSpeed(const ShotFileHeader& h, bool focused) {
  return focused ? h.straightSpeedFocused : h.straightSpeed;
}
float PlayerDiagonalSpeed(const ShotFileHeader& h, bool focused) {
  return focused ? h.diagonalSpeedFocused : h.diagonalSpeed;
}

// ---- Nodes ------------------------------------------------------------------------

void CPlayer::Clear() {
  // Zeroes every byte before m_UpdateNode. The frame-chain nodes are declared last so their links
  // survive, and any field placed after them would not be reset.
  std::memset(static_cast<void*>(this), 0, offsetof(CPlayer, m_UpdateNode));
  m_StateTimer.Start(0);
}

// Clear runs first, so everything from the previous stage is gone before the nodes go back into
// the chain.
int CPlayer::Register() {
  Clear();
  m_UpdateNode.SetCallback(&CPlayer::OnUpdate);
  m_UpdateNode.onAdded = &CPlayer::OnAdded;
  m_UpdateNode.onRemoved = &CPlayer::OnRemoved;
  // Each static callback receives this pointer back as its argument.
  m_UpdateNode.argument = this;
  // Only the update node's add is checked. When it fails, -1 is returned and neither draw node is
  // added.
  if (g_FrameChain.AddToUpdateChain(&m_UpdateNode, PLAYER_UPDATE_PRIORITY) != 0) return -1;
  m_DrawNode.SetCallback(&CPlayer::OnDraw);
  m_DrawNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_DrawNode, PLAYER_DRAW_PRIORITY);
  m_SparkDrawNode.SetCallback(&CPlayer::OnDrawHitSparks);
  m_SparkDrawNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_SparkDrawNode, PLAYER_SPARK_DRAW_PRIORITY);
  return 0;
}

void CPlayer::Unregister() {
  g_FrameChain.RemoveNode(&m_UpdateNode);
  g_FrameChain.RemoveNode(&m_DrawNode);
  g_FrameChain.RemoveNode(&m_SparkDrawNode);
}

// dest is emptied first, so a missing or refused file leaves it blank rather than half read.
int CPlayer::LoadShotFile(ShotFile* dest, const char* name) {
  *dest = ShotFile{};
  uint8_t* bytes = LoadFile(name, 0);
  if (bytes == nullptr) return -1;
  // A negative last-loaded size is read as 0 bytes.
  const size_t size = LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0;
  ShotFileError error = ShotFileError::None;
  const bool ok = ReadShotFile(bytes, size, dest, &error);
  // The loaded bytes are released on both paths before the result is checked.
  std::free(bytes);
  if (!ok) {
    g_LogBuffer.Printf("error : %s : %s\r\n", name, ShotFileErrorName(error));
    return -1;
  }
  return 0;
}

// The shot files are loaded on every add. The character's sprite file is loaded only when the next
// scene is not the next stage, because OnRemoved keeps it loaded across that change. Any failure
// returns -1 before Setup runs, possibly with the first shot file already in place.
int32_t CPlayer::OnAdded(void* argument) {
  CPlayer* p = static_cast<CPlayer*>(argument);
  CGameManager& gm = g_GameManager;
  // Shot types of SHOT_TYPE_COUNT or more are read as 0; Setup indexes BombHandlerTable with this
  // same value.
  const int shotType = gm.m_byShotType < SHOT_TYPE_COUNT ? gm.m_byShotType : 0;
  for (int i = 0; i < 2; ++i) {
    if (LoadShotFile(&s_aShotFiles[i], PlayerShotFileNames[i][shotType]) != 0) return -1;
    p->m_apShotFiles[i] = &s_aShotFiles[i];
  }
  // Moving on to the next stage keeps the character's sprite file from the stage before.
  const bool keepsGame = g_Supervisor.m_nNextScene == SCENE_NEXT_STAGE;
  if (!keepsGame) {
    const int character = gm.m_byCharacter < 3 ? gm.m_byCharacter : 0;
    SprtCtrlInf* m = Sprites();
    if (m == nullptr || m->LoadAnm(PLAYER_SPRITE_SLOT, PlayerAnmFileNames[character], PLAYER_SCRIPT_BASE) != 0)
      return -1;
  }
  // newScene is true exactly when the sprite file was just loaded; it only decides whether the
  // indicator mode is set to 1.
  p->Setup(shotType, !keepsGame);
  return 0;
}

void CPlayer::Setup(int shotType, bool newScene) {
  // Box sizes and the deathbomb window come from the unfocused file's header.
  const ShotFileHeader& h = NormalFile()->header;
  StartScript(&m_Sprite, PLAYER_SCRIPT_BODY);
  m_vPos = platform::Vector3(kStartX, kStartY, kSpriteDepth);
  m_avOptionPos[0].z = m_avOptionPos[1].z = kSpriteDepth;
  // A width of 0 switches each damage box off.
  for (BombDamageBox& b : m_aDamageBoxes) b.size.x = 0.0f;
  // Boxes are stored as half sizes: a side of 4 gives a box reaching 2 either side of the
  // position, with a fixed depth of 5 each way.
  m_vHitHalf = platform::Vector3(h.hitBoxSide / 2.0f, h.hitBoxSide / 2.0f, 5.0f);
  m_vGrazeHalf = platform::Vector3(h.grazeBoxSide / 2.0f, h.grazeBoxSide / 2.0f, 5.0f);
  m_vItemHalf = platform::Vector3(12.0f, 12.0f, 5.0f);
  m_nCancelKind = CANCEL_KIND_STAR;
  // -999 marks no target.
  m_vHomingTarget = m_vAimTarget = platform::Vector3(-999.0f, -999.0f, 0.0f);
  m_nDirection = 0;
  // The state timer starts at 120, already past the 30-frame fade. The first UpdateRespawn
  // therefore ends the respawn at once: full size, opaque, 240 frames of invulnerability and the
  // bullet-cancel countdown set.
  m_byState = PLAYER_RESPAWNING;
  m_StateTimer.Start(120);
  m_byFormation = FORMATION_UNFOCUSED;
  StartScript(&m_aOptions[0], PLAYER_SCRIPT_LEFT_OPTION);
  StartScript(&m_aOptions[1], PLAYER_SCRIPT_RIGHT_OPTION);
  // Freeing through FreeShot also makes laser slots drop the shots they carry.
  for (PlayerBullet& s : m_aShots) FreeShot(&s);
  // -1 keeps the firing cycle stopped until the shot key starts it.
  m_ShotTimer.Start(-1);
  const BombHandlers& handlers = BombHandlerTable[shotType];
  m_Bomb.calc = handlers.calc;
  m_Bomb.draw = handlers.draw;
  m_Bomb.calcFocused = handlers.calcFocused;
  m_Bomb.drawFocused = handlers.drawFocused;
  m_Bomb.running = 0;
  // Straight up, since y grows downward.
  m_fAimAngle = -kPi / 2.0f;
  m_fSpeedMulX = m_fSpeedMulY = 1.0f;
  // UpdateRespawn zeroes this window and later restores it from the same header field.
  m_nBombWindow = h.deathbombWindow;
  if (newScene) g_TextOverlay.SetIndicatorMode(1);
  // The three overlay markers get interrupt 2 on every load, whether or not the scene is new.
  for (int i = 0; i < 3; ++i) g_TextOverlay.m_aMarkers[i].SetInterrupt(2);
  CGameManager& gm = g_GameManager;
  // A gauge already at or over full when the stage loads is clamped to full, and the border starts
  // right away.
  if (gm.m_nBorderGauge >= kBorderGaugeFull) {
    gm.m_nBorderGauge = kBorderGaugeFull;
    StartBorder();
  }
}

// The sprite file and overlay are kept only when moving on to the next stage, matching OnAdded.
// The shot files and the player's pointers to them are emptied in every case.
int32_t CPlayer::OnRemoved(void* argument) {
  CPlayer* p = static_cast<CPlayer*>(argument);
  if (g_Supervisor.m_nNextScene != SCENE_NEXT_STAGE) {
    if (SprtCtrlInf* m = Sprites()) m->ReleaseAnm(PLAYER_SPRITE_SLOT);
    g_TextOverlay.SetIndicatorMode(99);
    for (int i = 0; i < 3; ++i) g_TextOverlay.m_aMarkers[i].SetInterrupt(99);
  }
  for (int i = 0; i < 2; ++i) {
    s_aShotFiles[i] = ShotFile{};
    p->m_apShotFiles[i] = nullptr;
  }
  return 0;
}

int32_t CPlayer::OnUpdate(void* argument) {
  CPlayer* p = static_cast<CPlayer*>(argument);
  // A frozen game skips the whole player update, timers included, yet lets the rest of the chain
  // run.
  if (g_GameManager.m_bFreeze) return CHAIN_CONTINUE;
  p->Frame();
  return CHAIN_CONTINUE;
}

// The bomb is stepped before the state timers, so UpdateStateTimers sees this frame's
// m_Bomb.running. When UpdateDying returns 1, the respawn starts in the same frame. Only the
// normal, invulnerable and border states move and steer the aim.
void CPlayer::Frame() {
  UpdateCancelAreas();
  UpdateBomb();
  if (m_byState == PLAYER_DYING) {
    if (UpdateDying() == 1) UpdateRespawn();
  } else if (m_byState == PLAYER_RESPAWNING) {
    UpdateRespawn();
  }
  UpdateStateTimers();
  if (m_byState == PLAYER_NORMAL || m_byState == PLAYER_INVULNERABLE || m_byState == PLAYER_BORDER) Move();
  RunScript(&m_Sprite);
  if (m_byFormation != FORMATION_HIDDEN) {
    RunScript(&m_aOptions[0]);
    RunScript(&m_aOptions[1]);
  }
  UpdateBullets();
  UpdateShotTimer();
  UpdateHudFade();
}

// ---- Movement -------------------------------------------------------------------

int PlayerDirection(uint16_t input) {
  // Codes are 1 up, 2 down, 3 left, 4 right, 5 up-left, 6 up-right, 7 down-left, 8 down-right and
  // 0 none. Holding up, left and right gives 6; up and down together count as up.
  const bool up = input & INPUT_UP, down = input & INPUT_DOWN;
  const bool left = input & INPUT_LEFT, right = input & INPUT_RIGHT;
  if (up) return right ? 6 : left ? 5 : 1;
  if (down) return right ? 8 : left ? 7 : 2;
  if (right) return 4;
  if (left) return 3;
  return 0;
}

// Each diagonal axis uses the file's diagonal speed rather than the straight one. The animation
// script changes only when the sign of the horizontal velocity changes.
void CPlayer::Move() {
  const uint16_t input = g_wGameInput;
  m_nDirection = PlayerDirection(input);
  m_bFocused = (input & INPUT_FOCUS) != 0;
  const ShotFileHeader& h = NormalFile()->header;
  const float s = PlayerStraightSpeed(h, m_bFocused);
  const float d = PlayerDiagonalSpeed(h, m_bFocused);
  float vx = 0.0f, vy = 0.0f;
  switch (m_nDirection) {
    case 1: vy = -s; break;
    case 2: vy = s; break;
    case 3: vx = -s; break;
    case 4: vx = s; break;
    case 5: vx = -d; vy = -d; break;
    case 6: vx = d; vy = -d; break;
    case 7: vx = -d; vy = d; break;
    case 8: vx = d; vy = d; break;
    default: break;
  }
  // The comparison is with last frame's sign. Going straight from right to left starts only the
  // left script with no right-end script, and left to right likewise starts only the right script.
  if (vx < 0.0f && m_fPrevVelX >= 0.0f)
    StartScript(&m_Sprite, PLAYER_SCRIPT_LEFT_START);
  else if (vx == 0.0f && m_fPrevVelX < 0.0f)
    StartScript(&m_Sprite, PLAYER_SCRIPT_LEFT_END);
  else if (vx > 0.0f && m_fPrevVelX <= 0.0f)
    StartScript(&m_Sprite, PLAYER_SCRIPT_RIGHT_START);
  else if (vx == 0.0f && m_fPrevVelX > 0.0f)
    StartScript(&m_Sprite, PLAYER_SCRIPT_RIGHT_END);
  // Stored before the multipliers, so the next frame compares the signs of the raw velocity.
  m_fPrevVelX = vx;
  m_fPrevVelY = vy;

  const float speed = GameSpeed();
  // The file speed is scaled by the per-axis multiplier, which Setup and UpdateRespawn set to 1,
  // and by the game speed. Speed 4, multiplier 0.5 and game speed 1 move 2 units a frame.
  m_fStepX = vx * m_fSpeedMulX * speed;
  m_fStepY = vy * m_fSpeedMulY * speed;
  m_vPos.x += m_fStepX;
  m_vPos.y += m_fStepY;
  // The position is clamped with both edges allowed. Only then are the boxes rebuilt, so they stay
  // centred on the clamped position.
  const FloatRect& area = g_GameManager.m_rcPlayerArea;
  if (m_vPos.x < area.x) m_vPos.x = area.x;
  if (m_vPos.x > area.x + area.width) m_vPos.x = area.x + area.width;
  if (m_vPos.y < area.y) m_vPos.y = area.y;
  if (m_vPos.y > area.y + area.height) m_vPos.y = area.y + area.height;
  UpdateBoxes();

  m_avOptionPos[0].x = m_avOptionPos[1].x = m_vPos.x;
  m_avOptionPos[0].y = m_avOptionPos[1].y = m_vPos.y;
  UpdateFormation();

  // Holding shot starts the firing cycle unless a dialogue runs. Only unfocused firing steers the
  // aim, which leans with the horizontal step: a step of 4 turns it by pi/50 a frame, kept within
  // 0.2 pi either side of straight up.
  if ((input & INPUT_SHOT) && !DialogueRunning()) {
    StartShotTimer();
    if ((input & INPUT_FOCUS) == 0) {
      const float up = -kPi / 2.0f;
      if (m_fStepX != 0.0f) {
        m_fAimAngle += m_fStepX * kPi / 200.0f;
        if (m_fAimAngle < -0.7f * kPi) m_fAimAngle = -0.7f * kPi;
        if (m_fAimAngle > -0.3f * kPi) m_fAimAngle = -0.3f * kPi;
      } else {
        // Within pi/100 it snaps; straight up it stays.
        if (std::fabs(m_fAimAngle - up) < kPi / 100.0f)
          m_fAimAngle = up;
        else if (m_fAimAngle < up)
          m_fAimAngle += kPi / 50.0f * speed;
        else
          m_fAimAngle -= kPi / 50.0f * speed;
      }
    }
  }
}

// Each box is the position plus and minus its half size; at (192, 384) the item box spans x 180 to
// 204 and y 372 to 396.
void CPlayer::UpdateBoxes() {
  m_vHitMin = m_vPos - m_vHitHalf;
  m_vHitMax = m_vPos + m_vHitHalf;
  m_vGrazeMin = m_vPos - m_vGrazeHalf;
  m_vGrazeMax = m_vPos + m_vGrazeHalf;
  m_vItemMin = m_vPos - m_vItemHalf;
  m_vItemMax = m_vPos + m_vItemHalf;
}

// ---- Option formations ------------------------------------------------------------

void CPlayer::SpawnFocusEffect() {
  // The pointer is kept so that ReleaseFocusEffect can end the same effect later.
  m_pFocusEffect = g_EffectManager.SpawnEffectInSlot(kFocusEffect, m_vPos, EFFECT_SLOT_PLAYER_MARK, 0xffffffffu);
}

void CPlayer::ReleaseFocusEffect() {
  // Only interrupts the effect's sprite; the pointer is left as it is.
  if (m_pFocusEffect != nullptr) m_pFocusEffect->sprite.SetInterrupt(1);
}

// Shot type 5 has its own formation. Otherwise x is how far each option sits to either side and y
// how far both sit below the player, with negative meaning above. A focus change switches state
// and, through again, handles the new state in the same frame.
void CPlayer::UpdateFormation() {
  if (g_GameManager.m_byShotType == 5) {
    UpdateAimedFormation();
    return;
  }
  float x = 0.0f, y = 0.0f;
  const bool focused = m_bFocused != 0;
  // The fraction keeps the motion smooth when the game speed advances the timer in part frames.
  auto t = [this] { return (static_cast<float>(m_OptionTimer.current) + m_OptionTimer.fraction) / kFormationFrames; };
  // Mirrors the timer for a reversal, so turning back at frame 6 of 8 continues from frame 2.
  auto restart = [this] { m_OptionTimer.Start(kFormationFrames - m_OptionTimer.current); };
  int formation = m_byFormation;
  // No chain of changes needs more than two passes; three is a cap.
  for (int pass = 0; pass < 3; ++pass) {
    bool again = false;
    switch (formation) {
      case FORMATION_HIDDEN:
        m_OptionTimer.Start(0);
        break;
      case FORMATION_UNFOCUSED:
        m_OptionTimer.Start(0);
        x = kOptionSpacing;
        if (focused) {
          formation = FORMATION_TO_FOCUSED;
          SpawnFocusEffect();
          again = true;
        }
        break;
      case FORMATION_TO_FOCUSED: {
        m_OptionTimer.Tick();
        const float tt = t();
        // At t 0.5 the options sit 20 to the side and 16 up; at t 1 they reach the focused 8 to
        // the side and 32 up.
        x = 24.0f - 16.0f * tt * tt;
        y = (1.0f - tt) * 32.0f - 32.0f;
        // Finishing and letting go of focus in the same frame ends in the reverse transition, not
        // the focused state.
        if (m_OptionTimer.current >= kFormationFrames) formation = FORMATION_FOCUSED;
        if (!focused) {
          formation = FORMATION_TO_UNFOCUSED;
          restart();
          ReleaseFocusEffect();
          again = true;
        }
        break;
      }
      case FORMATION_FOCUSED:
        m_OptionTimer.Start(0);
        x = 8.0f;
        y = -32.0f;
        if (!focused) {
          formation = FORMATION_TO_UNFOCUSED;
          ReleaseFocusEffect();
          again = true;
        }
        break;
      case FORMATION_TO_UNFOCUSED: {
        m_OptionTimer.Tick();
        const float tt = t();
        // Runs the other way: at t 0 the options are 8 to the side and 32 up, and at t 1 they are
        // back at 24 and level with the player.
        x = 24.0f - 16.0f * (1.0f - tt * tt);
        y = 32.0f * tt - 32.0f;
        if (m_OptionTimer.current >= kFormationFrames) formation = FORMATION_UNFOCUSED;
        if (focused) {
          formation = FORMATION_TO_FOCUSED;
          restart();
          SpawnFocusEffect();
          again = true;
        }
        break;
      }
      default: break;
    }
    if (!again) break;
  }
  m_byFormation = static_cast<uint8_t>(formation);
  m_avOptionPos[0].x = m_vPos.x - x;
  m_avOptionPos[0].y = m_vPos.y + y;
  m_avOptionPos[1].x = m_vPos.x + x;
  m_avOptionPos[1].y = m_vPos.y + y;
}

// Shot type 5: the options turn with the aim angle.
void CPlayer::UpdateAimedFormation() {
  // s is a vector of length 24 at right angles to the aim; r and l are 24 long at pi/14 either
  // side of the aim. At aim -pi/2 the unfocused options sit at x -24 and +24 level with the
  // player, and the focused ones at about (-5.3, -23.4) and (5.3, -23.4).
  const float a = m_fAimAngle;
  const float sx = 24.0f * std::cos(a + kPi / 2.0f), sy = 24.0f * std::sin(a + kPi / 2.0f);
  const float rx = 24.0f * std::cos(a + kPi / 14.0f), ry = 24.0f * std::sin(a + kPi / 14.0f);
  const float lx = 24.0f * std::cos(a - kPi / 14.0f), ly = 24.0f * std::sin(a - kPi / 14.0f);
  const bool focused = m_bFocused != 0;
  // Offsets of the left and right option from the player.
  float leftX = 0.0f, leftY = 0.0f, rightX = 0.0f, rightY = 0.0f;
  // Moves the right option from s toward r and the left option from -s toward l as t goes from 0
  // to 1.
  auto between = [&](float t) {
    rightX = sx + (rx - sx) * t;
    rightY = sy + (ry - sy) * t;
    leftX = (lx + sx) * t - sx;
    leftY = (ly + sy) * t - sy;
  };
  auto timerT = [this] {
    return (static_cast<float>(m_OptionTimer.current) + m_OptionTimer.fraction) / kFormationFrames;
  };
  int formation = m_byFormation;
  for (int pass = 0; pass < 3; ++pass) {
    bool again = false;
    switch (formation) {
      case FORMATION_HIDDEN:
        m_OptionTimer.Start(0);
        leftX = leftY = rightX = rightY = 0.0f;
        break;
      case FORMATION_UNFOCUSED:
        m_OptionTimer.Start(0);
        leftX = -sx;
        leftY = -sy;
        rightX = sx;
        rightY = sy;
        if (focused) {
          formation = FORMATION_TO_FOCUSED;
          SpawnFocusEffect();
          again = true;
        }
        break;
      case FORMATION_TO_FOCUSED:
        // Unlike UpdateFormation, the focus check comes before the tick, so the frame that
        // reverses does not advance the old transition.
        if (!focused) {
          formation = FORMATION_TO_UNFOCUSED;
          m_OptionTimer.Start(kFormationFrames - m_OptionTimer.current);
          ReleaseFocusEffect();
          again = true;
          break;
        }
        m_OptionTimer.Tick();
        between(timerT());
        if (m_OptionTimer.current >= kFormationFrames) formation = FORMATION_FOCUSED;
        break;
      case FORMATION_FOCUSED:
        m_OptionTimer.Start(0);
        if (!focused) {
          formation = FORMATION_TO_UNFOCUSED;
          ReleaseFocusEffect();
          again = true;
          break;
        }
        rightX = rx;
        rightY = ry;
        leftX = lx;
        leftY = ly;
        break;
      case FORMATION_TO_UNFOCUSED:
        if (focused) {
          formation = FORMATION_TO_FOCUSED;
          m_OptionTimer.Start(kFormationFrames - m_OptionTimer.current);
          SpawnFocusEffect();
          again = true;
          break;
        }
        m_OptionTimer.Tick();
        // The timer counts up as usual, but the offsets run from focused back to unfocused.
        between(1.0f - timerT());
        if (m_OptionTimer.current >= kFormationFrames) formation = FORMATION_UNFOCUSED;
        break;
      default: break;
    }
    if (!again) break;
  }
  m_byFormation = static_cast<uint8_t>(formation);
  // Offsets are added to both options here, not mirrored as in UpdateFormation.
  m_avOptionPos[0].x = m_vPos.x + leftX;
  m_avOptionPos[0].y = m_vPos.y + leftY;
  m_avOptionPos[1].x = m_vPos.x + rightX;
  m_avOptionPos[1].y = m_vPos.y + rightY;
}

// ---- Respawn and state timers --------------------------------------------------------

void CPlayer::UpdateRespawn() {
  // t runs from 1 at frame 0 to 0 at frame 30. At frame 15 the sprite is 0.5 wide, twice as tall
  // and at alpha 127, drawn additively.
  const int32_t c = m_StateTimer.current;
  const float t = 1.0f - (static_cast<float>(c) + m_StateTimer.fraction) / kRespawnFrames;
  m_nCancelCountdown = kCancelFrames;
  m_Sprite.m_fScaleY = 2.0f * t + 1.0f;
  m_Sprite.m_fScaleX = 1.0f - t;
  m_Sprite.m_dwFlags |= SprtFlags::Additive | SprtFlags::ScaleDirty;
  m_fSpeedMulX = m_fSpeedMulY = 1.0f;
  const int32_t alpha = c * 255 / kRespawnFrames;
  m_Sprite.m_dwColor = (static_cast<uint32_t>(alpha & 0xff) << 24) | 0xffffffu;
  // No deathbomb is possible while respawning; the window returns with the invulnerability.
  m_nBombWindow = 0;
  if (c >= kRespawnFrames) {
    m_byState = PLAYER_INVULNERABLE;
    m_Sprite.m_fScaleX = m_Sprite.m_fScaleY = 1.0f;
    m_Sprite.m_dwColor = 0xffffffffu;
    m_Sprite.m_dwFlags &= ~SprtFlags::Additive;
    m_StateTimer.Start(kStageInvulnerability);
    m_nBombWindow = NormalFile()->header.deathbombWindow;
  }
}

void CPlayer::UpdateStateTimers() {
  if (m_nCancelCountdown != 0) {
    --m_nCancelCountdown;
    g_BulletManager.CancelAllBullets(0);
  }
  switch (m_byState) {
    case PLAYER_INVULNERABLE:
      if (m_pInvulnEffect != nullptr) m_pInvulnEffect->position = m_vPos;
      // Counts the invulnerable frames down; the timer counts up in the other states handled by
      // the default case.
      m_StateTimer.Sub(1);
      // A bomb keeps the player invulnerable to its last frame, however
      // short its own invulnerability.
      if (m_StateTimer.current <= 0 && !m_Bomb.running) {
        EndEffect(&m_pInvulnEffect);
        m_byState = PLAYER_NORMAL;
        m_StateTimer.Start(0);
        m_Sprite.m_dwColor = 0xffffffffu;
      } else {
        // Blinks dark for 2 of every 8 frames, for example at timer values 16 and 17.
        m_Sprite.m_dwColor = m_StateTimer.current % 8 < 2 ? 0xff404040u : 0xffffffffu;
      }
      break;
    case PLAYER_BORDER: UpdateBorder(); break;
    // Normal, respawning and dying count up, and UpdateRespawn reads this count as its fade frame.
    default: m_StateTimer.Tick(); break;
  }
}

void CPlayer::UpdateHudFade() {
  // Targets are wiped at the end of each player frame, so a target counts only if it is set again
  // before the next Frame.
  m_vHomingTarget = platform::Vector3(-999.0f, -999.0f, 0.0f);
  m_vAimTarget = platform::Vector3(-999.0f, -999.0f, 0.0f);
  m_nTargetChosen = 0;
  const int m = g_TextOverlay.GetIndicatorMode();
  // Entering the lower-left corner switches the indicator to mode 2, but leaving needs x over 160.
  // At exactly x 160 with y 400 or more, the mode is left as it is.
  if (m_vPos.y >= 400.0f && m_vPos.x < 160.0f && m != 2) {
    g_TextOverlay.SetIndicatorMode(2);
  } else if (m == 2 && (m_vPos.y < 400.0f || m_vPos.x > 160.0f)) {
    g_TextOverlay.SetIndicatorMode(3);
  }
}

// Gives the angle from (x, y) toward the player. A point on the player gives pi/2, which is
// straight down since y grows downward.
float CPlayer::AngleToPlayer(float x, float y) const {
  const float dx = m_vPos.x - x, dy = m_vPos.y - y;
  if (dx == 0.0f && dy == 0.0f) return kPi / 2.0f;
  return std::atan2(dy, dx);
}

// ---- Drawing -------------------------------------------------------------------------

int32_t CPlayer::OnDraw(void* argument) {
  static_cast<CPlayer*>(argument)->Draw();
  return CHAIN_CONTINUE;
}

int32_t CPlayer::OnDrawHitSparks(void* argument) {
  static_cast<CPlayer*>(argument)->DrawHitSparks();
  return CHAIN_CONTINUE;
}

// Shots and a running bomb are drawn even while the continue menu is up; only the player and
// options are skipped then.
void CPlayer::Draw() {
  DrawBullets();
  if (m_Bomb.running) {
    // The handler is chosen by the bomb's own focused flag, not by the current focus key.
    BombHandler draw = m_Bomb.focused ? m_Bomb.drawFocused : m_Bomb.draw;
    if (draw != nullptr) draw(this);
  }
  if (g_GameManager.m_byContinueMenu) return;
  DrawAt(&m_Sprite, m_vPos.x, m_vPos.y, 0.0f, false);
  // Options are not drawn while respawning or dying, the same states in which Frame does not move
  // the player.
  if (m_byFormation != FORMATION_HIDDEN &&
      (m_byState == PLAYER_NORMAL || m_byState == PLAYER_INVULNERABLE || m_byState == PLAYER_BORDER)) {
    for (int i = 0; i < 2; ++i) DrawAt(&m_aOptions[i], m_avOptionPos[i].x, m_avOptionPos[i].y, 0.0f, true);
  }
}

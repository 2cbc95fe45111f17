// The bombs: the per-frame bomb step (border break by the bomb key, the
// pending border, cooldown, the running bomb, the start), the calc frame the
// twelve bombs share, the invulnerability ring, the gauge drain, the stage
// tint, and each bomb's start, frame and draw.
#include <cmath>

#include "core/angle.h"
#include "core/input.h"
#include "core/random.h"
#include "game/game_manager.h"
#include "game/run_record.h"
#include "game/start_components.h"
#include "graphics/screen_effect.h"
#include "graphics/sprite_manager.h"
#include "platform/system/text_codec.h"
#include "player/player.h"
#include "player/player_internal.h"
#include "game/replay_manager.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "stage/effect_manager.h"
#include "enemy/enemy.h"
#include "stage/stage_bg.h"

using namespace player_detail;

namespace {

// Fully opaque white, used as the colour of several spawned effects.
constexpr platform::Color kWhite = 0xffffffffu;
// Effect index that StartBombRing spawns into the bomb-ring slot.
constexpr int kRingEffect = 25;

// Screen shake lasting the given number of frames, with the from and to values passed through and
// the last argument fixed at 0.
void Shake(int frames, int from, int to) { CScreenEffect::Create(SCREEN_EFFECT_SHAKE, frames, from, to, 0); }

// Turns an angle and a length into a flat vector with z set to 0. The bombs use it to rebuild a
// projectile's velocity from its angle and speed.
platform::Vector3 Polar3(float angle, float length) {
  Vec2 v;
  PolarToVector(v, angle, length);
  return platform::Vector3(v.x, v.y, 0.0f);
}

float Length2(float x, float y) { return std::sqrt(x * x + y * y); }

// The sprite's declared height times its y scale: a beam's length.
float SpriteLength(const SprtInf& s) {
  // A missing sprite gives 0, so a beam placed from this length collapses onto the player.
  return s.m_pSprite != nullptr ? s.m_pSprite->m_fHeight * s.m_fScaleY : 0.0f;
}

// Drawn at base + the offset its script gave it (its own position).
void DrawWithOffset(SprtInf* s, const platform::Vector3& base, bool rotated) {
  // The script's offset is read before DrawAt and written back after it. Whatever the draw leaves
  // in m_vPos therefore never becomes the next frame's offset.
  const platform::Vector3 offset = s->m_vPos;
  DrawAt(s, base.x + offset.x, base.y + offset.y, 0.0f, rotated);
  s->m_vPos = offset;
}

// Drawn rotated at a play-field position with a scale, both restored.
void DrawScaled(SprtInf* s, float x, float y, float z, float scale) {
  // Lets one sprite be drawn several times per frame at different places and sizes. The scale is
  // marked dirty when it is set. Position and scale are put back after the draw, so the script's
  // own values carry on.
  const platform::Vector3 keep = s->m_vPos;
  const float sx = s->m_fScaleX, sy = s->m_fScaleY;
  s->m_fScaleX = s->m_fScaleY = scale;
  s->m_dwFlags |= SprtFlags::ScaleDirty;
  DrawAt(s, x, y, z, true);
  s->m_fScaleX = sx;
  s->m_fScaleY = sy;
  s->m_vPos = keep;
}

// Each call advances the shared g_Random sequence.
float RandomFloat() { return g_Random.NextFloat01(); }

}  // namespace

// Titles and fixed values of the twelve bombs.
const BombInfo BombTable[SHOT_TYPE_COUNT][2] = {
    {{1185, 140, 200, 4000, 0.20f, 1.0f, "巡る八つの灯"}, {1185, 300, 360, 5000, 0.22f, 0.6f, "追いすがる七つの灯"}},
    {{1185, 140, 200, 3000, 0.17f, 1.0f, "四方を裂く光の帯"}, {1185, 190, 250, 3000, 0.17f, 0.4f, "踏みとどまる光の壁"}},
    {{1187, 200, 250, 8000, 0.30f, 1.0f, "八方に散る星"}, {1186, 260, 310, 9000, 0.33f, 0.4f, "降りて昇る星屑"}},
    {{1185, 300, 300, 8000, 0.35f, 0.4f, "三条の回り灯"}, {1186, 340, 390, 10000, 0.41f, 0.2f, "空を衝く光の柱"}},
    {{1185, 160, 210, 6000, 0.28f, 1.0f, "渦を巻く銀の刃"}, {1185, 250, 290, 6500, 0.29f, 0.3f, "止まりて狙う銀の刃"}},
    {{1187, 160, 260, 5500, 0.26f, 2.0f, "凍りつく弾の海"}, {1187, 300, 420, 6000, 0.29f, 1.5f, "引き合う双子の灯"}},
};

// One row per shot type, holding the unfocused calc and draw followed by the focused calc and
// draw.
const BombHandlers BombHandlerTable[SHOT_TYPE_COUNT] = {
    {&CPlayer::CalcBomb0, &CPlayer::DrawBomb0, &CPlayer::CalcBomb0Focused, &CPlayer::DrawBomb0Focused},
    {&CPlayer::CalcBomb1, &CPlayer::DrawBomb1, &CPlayer::CalcBomb1Focused, &CPlayer::DrawBomb1Focused},
    {&CPlayer::CalcBomb2, &CPlayer::DrawBomb2, &CPlayer::CalcBomb2Focused, &CPlayer::DrawBomb2Focused},
    {&CPlayer::CalcBomb3, &CPlayer::DrawBomb3, &CPlayer::CalcBomb3Focused, &CPlayer::DrawBomb3Focused},
    {&CPlayer::CalcBomb4, &CPlayer::DrawBomb4, &CPlayer::CalcBomb4Focused, &CPlayer::DrawBomb4Focused},
    {&CPlayer::CalcBomb5, &CPlayer::DrawBomb5, &CPlayer::CalcBomb5Focused, &CPlayer::DrawBomb5Focused},
};

const BombInfo& CPlayer::CurrentBombInfo() const {
  // A shot type outside the table falls back to row 0. The column comes from m_Bomb.focused, which
  // UpdateBomb fixes when the bomb starts, so changing focus mid-bomb does not change the values
  // read.
  const int type = g_GameManager.m_byShotType < SHOT_TYPE_COUNT ? g_GameManager.m_byShotType : 0;
  return BombTable[type][m_Bomb.focused ? 1 : 0];
}

// ---- The bomb step -----------------------------------------------------------------

void CPlayer::UpdateBomb() {
  CGameManager& gm = g_GameManager;
  const bool key = (g_wGameInput & INPUT_BOMB) != 0;
  // Once a dying player's death has been counted nothing saves it: the key
  // leaves a pending border alone.
  const bool deathCounted = m_byState == PLAYER_DYING && m_nBombWindow == 0;
  // The bomb key breaks an active or pending border instead of bombing, but only while no bomb
  // runs. Returning here means this press neither starts a bomb nor ticks the cooldown this frame.
  // A pending border is not started on this frame either.
  if (m_byBorderState != BORDER_NONE && !m_Bomb.running && key && !deathCounted) {
    BreakBorder();
    m_bBombRunningForItems = 0;
    g_ItemManager.CollectAll();
    return;
  }
  // Reached only when the key did not break the border, so a pending border starts on the first
  // frame it is left alone.
  if (m_byBorderState == BORDER_PENDING) StartBorder();
  if (m_nBombCooldown > 0) --m_nBombCooldown;
  // While a bomb runs, the gauge is charged m_Bomb.drain only on frames BombNewFrame reports as
  // new, but the calc handler runs on every call. The handler follows the focus state captured at
  // start.
  if (m_Bomb.running) {
    if (BombNewFrame()) {
      gm.LowerQuendle(m_Bomb.drain);
      MarkRow(HUD_ROW_POINTS);
    }
    BombHandler calc = m_Bomb.focused ? m_Bomb.calcFocused : m_Bomb.calc;
    if (calc != nullptr) calc(this);
    return;
  }
  StgDataInf* rr = gm.m_pRunRecord;
  // A bomb starts only when all of these hold: a run record exists, no dialogue runs, the bomb
  // window is open, at least one whole bomb remains, there is no cooldown, and the key is down.
  // fBombs is truncated, so 0.9 counts as no bomb.
  if (rr != nullptr && !DialogueRunning() && m_nBombWindow != 0 && static_cast<int>(rr->fBombs) > 0 &&
      m_nBombCooldown == 0 && key) {
    // The replay event is written before any state changes.
    AddReplayEvent(REPLAY_EVENT_BOMB);
    gm.AddBombsUsed(1.0f);
    gm.AddBombs(-1.0f);
    MarkRow(HUD_ROW_BOMBS);
    // Focus is captured once here and picks both the table column and the handler for the whole
    // bomb.
    m_Bomb.focused = m_bFocused;
    m_Bomb.running = 1;
    m_bBombRunningForItems = 1;
    // 999 is a placeholder that keeps RunBomb's end test from firing on the call below. RunBomb
    // replaces it with the table's duration on the bomb's first new frame.
    m_Bomb.timer.Start(0);
    m_Bomb.duration = 999;
    BombHandler calc = m_Bomb.focused ? m_Bomb.calcFocused : m_Bomb.calc;
    // The handler runs at once, so the bomb's first frame falls on the press frame.
    if (calc != nullptr) calc(this);
    // Using a bomb clears the current spell's bonus, records the spell state at that moment and
    // lowers rank by 200.
    g_EnemyManager.m_spell.m_nBonus = 0;
    g_EnemyManager.m_spell.m_bBonusLive = 0;
    gm.LowerRank(200);
    g_EnemyManager.m_spell.m_nBombMark = g_EnemyManager.m_spell.m_nState;
    const int32_t window = NormalFile()->header.deathbombWindow;
    // Widens the bomb window by 6 frames, capped at the file header's deathbombWindow. With a cap
    // of 8, a window of 5 becomes 8 and a window of 1 becomes 7.
    m_nBombWindow = m_nBombWindow + 6 > window ? window : m_nBombWindow + 6;
    return;
  }
  // No bomb runs and none started, so the items flag goes back to 0.
  m_bBombRunningForItems = 0;
}

// ---- The calc frame every bomb shares -----------------------------------------------------

namespace {

// The hooks one bomb hands to RunBomb. start runs once on the bomb's first new frame. step runs on
// every later call, and on the first call too when stepOnFirstFrame is set. end, when not null,
// runs once when the timer reaches the duration.
struct BombSteps {
  void (*start)(CPlayer*);
  void (*step)(CPlayer*);
  bool stepOnFirstFrame;
  void (*end)(CPlayer*);  // null: none
};

// The frame all twelve bombs share, entered through each bomb's calc handler on every call that
// UpdateBomb makes while the bomb runs.
void RunBomb(CPlayer* p, const BombSteps& steps) {
  BombState& b = p->m_Bomb;
  const BombInfo& info = p->CurrentBombInfo();
  const GameComponents& c = Components();
  // The end test comes before any step, so the last call that steps is at duration - 1, and the
  // timer is not ticked once the bomb ends. The speed multipliers are reset only if the bomb had
  // changed them.
  if (b.timer.current >= b.duration) {
    if (c.hudEndPlayerSpellTitle != nullptr) c.hudEndPlayerSpellTitle();
    b.running = 0;
    if (info.speed != 1.0f) p->m_fSpeedMulX = p->m_fSpeedMulY = 1.0f;
    if (steps.end != nullptr) steps.end(p);
    return;
  }
  // A timer of 0 on a new frame marks the first frame. At fractional game speed, a later call
  // still at 0 is not treated as first.
  const bool first = b.timer.current == 0 && p->BombNewFrame();
  if (first) {
    g_ItemManager.CollectAll();
    if (c.hudShowPlayerSpellTitle != nullptr) {
      // The titles are written here in UTF-8; the HUD prints Shift-JIS.
      char title[128];
      platform::Utf8ToCp932(info.title, title, sizeof title);
      c.hudShowPlayerSpellTitle(info.banner, title);
    }
    // The order matters here. The duration must be set before SetBombGaugeDrain divides by it, and
    // the state timer and the ring take the same invulnerability count.
    b.duration = info.duration;
    p->m_StateTimer.Start(info.invulnerability);
    p->StartBombRing(info.invulnerability);
    steps.start(p);
    p->SetBombGaugeDrain(info.drainMinimum, info.drainFraction);
    p->m_fSpeedMulX = p->m_fSpeedMulY = info.speed;
  }
  // Bombs whose step skips the first frame begin acting one call after start.
  if (!first || steps.stepOnFirstFrame) steps.step(p);
  // The state is forced to invulnerable on every call, not only the first. Any change made
  // elsewhere between calls is overwritten until the bomb ends.
  p->m_byState = PLAYER_INVULNERABLE;
  // previous keeps the value from before Tick, so the next call can compare current with previous.
  b.timer.previous = b.timer.current;
  b.timer.Tick();
}

}  // namespace

// Replaces any running invulnerability effect with a ring. The ring shrinks from its spawned scale
// to 0.0625 over the invulnerability frames and spins opposite to its default direction. It keeps
// its alpha while its colour becomes 0xff4040. The frame count is also stored in the sprite's
// first A variable.
void CPlayer::StartBombRing(int invulnerability) {
  EndEffect(&m_pInvulnEffect);
  CEffect* e = g_EffectManager.SpawnEffectInSlot(kRingEffect, m_vPos, EFFECT_SLOT_BOMB_RING, kWhite);
  StartScaleInterp(&e->sprite, e->sprite.m_fScaleX, 0.0625f, invulnerability);
  e->sprite.m_anVarA[0] = invulnerability;
  e->sprite.m_vAngularVelocity.z = -e->sprite.m_vAngularVelocity.z;
  e->sprite.m_dwColor = (e->sprite.m_dwColor & 0xff000000u) | 0x00ff4040u;
  m_pInvulnEffect = e;
}

void CPlayer::SetBombGaugeDrain(int minimum, float fraction) {
  // Per-frame gauge drain is the larger of gauge × fraction / duration and minimum / duration,
  // each cut down to a multiple of 10. A zero duration is treated as 1. With a gauge of 50000,
  // fraction 0.2 and duration 200, the first term is 10000 / 200 = 50. The minimum 4000 gives 4000
  // / 200 = 20. The drain is 50.
  const int32_t duration = m_Bomb.duration > 0 ? m_Bomb.duration : 1;
  int32_t a = static_cast<int32_t>(static_cast<float>(g_GameManager.m_nQuendle) * fraction) / duration;
  a -= a % 10;
  int32_t b = minimum / duration;
  b -= b % 10;
  m_Bomb.drain = a > b ? a : b;
}

void CPlayer::TintStageForBomb() {
  const int32_t c = m_Bomb.timer.current;
  const int32_t d = m_Bomb.duration;
  // The grey fades from 128 at frame 0 to 48 at frame 60, holds at 48, and rises back over the
  // last 60 frames. At c = 30 the grey is 128 - 30 × 80 / 60 = 88. With d = 200 and c = 199 it is
  // 127. If the bomb is shorter than 120 frames, the fade-in branch wins where the two overlap.
  int32_t g = 48;
  if (c < 60)
    g = 128 - c * 80 / 60;
  else if (c >= d - 60)
    g = 128 - (d - c) * 80 / 60;
  // The grey goes into all three colour channels, with alpha 0x80.
  const uint32_t grey = static_cast<uint32_t>(g) & 0xff;
  g_StageBg.RequestTint((0x80u << 24) | (grey << 16) | (grey << 8) | grey);
  // Every draw handler calls this on every frame, so the colour multiply is switched off and the
  // tint hold renewed each frame the bomb is drawn.
  if (SprtCtrlInf* m = Sprites()) {
    m->m_nColorMulEnabled = 0;
    m->m_dwColorMul = SPRT_COLOR_MUL_NEUTRAL;
  }
  g_StageBg.m_nTintHold = 1;
}

namespace {

// Shorthands of the bombs' common values.
void Circle(CPlayer* p, const platform::Vector3& at, float radius, float growth, int frames) {
  p->AddCancelCircle(at, radius, growth, frames, CANCEL_KIND_STAR);
}

void AllOff(CPlayer* p, int n) {
  // Clears only the first n slots; slots above n keep their state.
  for (int i = 0; i < n; ++i) p->m_Bomb.projectiles[i].state = 0;
}

void RunSprites(BombProjectile& o, int n) {
  for (int k = 0; k < n; ++k) RunScript(&o.sprites[k]);
}

void Interrupt(BombProjectile& o, int n) {
  for (int k = 0; k < n; ++k) o.sprites[k].SetInterrupt(1);
}

void MoveBy(BombProjectile& o, float speed) {
  // The velocity is scaled by game speed, so a frame at half speed moves half as far.
  o.position.x += o.velocity.x * speed;
  o.position.y += o.velocity.y * speed;
  o.position.z += o.velocity.z * speed;
}

// Whole frames since the bomb's first frame.
int Frame(const CPlayer* p) { return p->m_Bomb.timer.current; }

}  // namespace

// ---- 0U: orbs thrown out and back --------------------------------------------------------

namespace {

// Start shared by both orb bombs. It records the origin, whose x later picks the unfocused bomb's
// fan direction, and clears count slots.
void OrbsStart(CPlayer* p, int count) {
  g_EffectManager.SpawnEffect(12, p->m_vPos, 1, PLAYER_RED);
  Circle(p, p->m_vPos, 32.0f, 8.0f, 16);
  p->m_vBombOrigin = p->m_vPos;
  AllOff(p, count);
}

void OrbLaunch(CPlayer* p, BombProjectile& o, int k) {
  // Resets the slot's damage total, so the focused orb's burst test counts from zero.
  o.state = 1;
  o.counter = 0;
  o.position = p->m_vPos;
  p->m_aDamageBoxes[k].total = 0;
  for (int s = 0; s < 4; ++s) StartScript(&o.sprites[s], 1157 + s);
  PlaySound(13);
}

// State 2 is the burst: the orb's four scripts are interrupted, and the step counts it out over 30
// new frames.
void OrbBurst(BombProjectile& o) {
  g_EffectManager.SpawnEffect(6, o.position, 8, kWhite);
  g_EffectManager.SpawnEffect(12, o.position, 1, PLAYER_RED);
  o.state = 2;
  Interrupt(o, 4);
  PlaySound(15);
  Shake(16, 8, 0);
}

// Moves and animates only the live slots from first to last inclusive.
void OrbsMoveAndRun(CPlayer* p, int first, int last) {
  const float speed = GameSpeed();
  for (int k = first; k <= last; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    if (o.state == 0) continue;
    MoveBy(o, speed);
    RunSprites(o, 4);
  }
}

void Bomb0Start(CPlayer* p) { OrbsStart(p, 32); }

void Bomb0Step(CPlayer* p) {
  const int f = Frame(p);
  const bool fresh = p->BombNewFrame();
  // One orb is launched every 6 frames from frame 12 to frame 54, which makes 8 in all. k = (f -
  // 8) / 6 gives 0 at frame 12, 1 at frame 18 and 7 at frame 54.
  if (fresh && f >= 12 && f <= 54 && (f - 12) % 6 == 0) {
    const int k = (f - 8) / 6;
    BombProjectile& o = p->m_Bomb.projectiles[k];
    OrbLaunch(p, o, k);
    o.speed = 15.0f;
    const float step = static_cast<float>(k) * 2.0f * kPi / 8.0f;
    // The orbs fan out π/4 apart, mirrored by side. For k = 2, the angle is 0 when the origin is
    // left of x = 192, and -π otherwise.
    o.angle = p->m_vBombOrigin.x < 192.0f ? step - kPi / 2.0f : -step - kPi / 2.0f;
  }
  for (int k = 0; k < 8; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    if (o.state == 1) {
      // Speed falls by 0.4 per call, so the orb slows, reverses and flies back. At game speed 1 it
      // takes 63 calls to fall from 15 below -10 and burst. Damage and the cancel circle come only
      // on new frames.
      o.speed -= 0.4f * GameSpeed();
      o.velocity = Polar3(o.angle, o.speed);
      if (fresh) {
        p->SetDamageBox(k, o.position, 48.0f, 48.0f, 8);
        Circle(p, o.position, 128.0f, 0.0f, 0);
      }
      if (o.speed < -10.0f) {
        OrbBurst(o);
        // On bursting, the orb stops and a 256-pixel box and a growing cancel circle replace the
        // 48-pixel one.
        p->SetDamageBox(k, o.position, 256.0f, 256.0f, 280);
        Circle(p, o.position, 64.0f, 4.2666667f, 30);
        o.velocity = platform::Vector3(0.0f, 0.0f, 0.0f);
      }
    } else if (o.state == 2 && fresh) {
      p->SetDamageBox(k, o.position, 256.0f, 256.0f, 2);
      if (++o.counter >= 30) o.state = 0;
    }
  }
  OrbsMoveAndRun(p, 0, 7);
}

void DrawOrbs(CPlayer* p, int first, int last) {
  p->TintStageForBomb();
  for (int k = first; k <= last; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    if (o.state == 0) continue;
    for (int s = 0; s < 4; ++s) DrawWithOffset(&o.sprites[s], o.position, false);
  }
}

// ---- 0F: homing orbs ------------------------------------------------------------------

void Bomb0FStart(CPlayer* p) { OrbsStart(p, 8); }

void Bomb0FStep(CPlayer* p) {
  const int f = Frame(p);
  const bool fresh = p->BombNewFrame();
  // Checks fall at frames 64, 80, …, 176, where h = (f - 60) / 16 runs from 0 to 7. h = 0 at frame
  // 64 is skipped, so 7 orbs fly, in slots 1 to 7.
  if (fresh && f >= 64 && f <= 176 && (f - 64) % 16 == 0) {
    const int h = (f - 60) / 16;
    if (h >= 1 && h <= 7) {
      BombProjectile& o = p->m_Bomb.projectiles[h];
      OrbLaunch(p, o, h);
      o.speed = 8.0f;
      o.angle = RandomFloat() * 2.0f * kPi - kPi;
      o.velocity = Polar3(o.angle, 8.0f);
    }
  }
  for (int k = 1; k <= 7; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    // Steering, damage and the burst count happen only on new frames; other calls just move the
    // orbs.
    if (!fresh) continue;
    if (o.state == 1) {
      // The homing target is used when its x is above -100; otherwise the orb chases the player.
      const platform::Vector3 target = p->m_vHomingTarget.x > -100.0f ? p->m_vHomingTarget : p->m_vPos;
      const float dx = target.x - o.position.x, dy = target.y - o.position.y;
      const float reach = o.speed / 8.0f;
      // kk scales the offset to the target down to a step of length speed / 8, and it is never
      // below 1. With speed 8 and the target 200 px away, kk is 200 and a unit vector toward the
      // target is added. When the target lies within the reach, the whole offset is added.
      float kk = reach > 0.0f ? Length2(dx, dy) / reach : 1.0f;
      if (!(kk >= 1.0f)) kk = 1.0f;
      const float nx = o.velocity.x + dx / kk, ny = o.velocity.y + dy / kk;
      const float length = Length2(nx, ny);
      // The new speed is clamped to the range 1 to 10, keeping the direction. A zero-length result
      // keeps the old velocity.
      float s = length < 1.0f ? 1.0f : length > 10.0f ? 10.0f : length;
      o.speed = s;
      if (length > 0.0f) o.velocity = platform::Vector3(nx * s / length, ny * s / length, 0.0f);
      p->SetDamageBox(k, o.position, 48.0f, 48.0f, 8);
      Circle(p, o.position, 128.0f, 0.0f, 0);
      // The orb bursts once its damage total reaches 100, or in the bomb's last 30 frames. After
      // bursting it keeps drifting at an eighth of its velocity.
      if (p->m_aDamageBoxes[k].total >= 100 || f >= p->m_Bomb.duration - 30) {
        OrbBurst(o);
        p->SetDamageBox(k, o.position, 256.0f, 256.0f, 320);
        Circle(p, o.position, 32.0f, 6.6666667f, 15);
        o.velocity = platform::Vector3(o.velocity.x / 8.0f, o.velocity.y / 8.0f, o.velocity.z / 8.0f);
      }
    } else if (o.state == 2) {
      if (++o.counter >= 30) o.state = 0;
    }
  }
  OrbsMoveAndRun(p, 1, 7);
}

// ---- 1U: four field-wide beams ------------------------------------------------------------

void Bomb1Start(CPlayer* p) {
  // Two vertical beams sit at the player's x and the field's vertical centre. Two horizontal beams
  // sit at the field's horizontal centre and the player's y. Each beam has its own depth.
  const platform::Vector3 at[4] = {
      {p->m_vPos.x, 224.0f, 0.42f}, {192.0f, p->m_vPos.y, 0.415f}, {p->m_vPos.x, 224.0f, 0.41f},
      {192.0f, p->m_vPos.y, 0.405f}};
  for (int k = 0; k < 4; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    StartScript(&o.sprites[0], 1161 + k);
    o.position = at[k];
  }
  PlaySound(6);
  Shake(60, 2, 6);
}

void Bomb1Step(CPlayer* p) {
  if (p->BombAtFrame(60)) Shake(80, 20, 0);
  const float sizes[4][2] = {{62.0f, 448.0f}, {384.0f, 62.0f}, {62.0f, 448.0f}, {384.0f, 62.0f}};
  BulletCancelArea* rects[4];
  // Four cancel rects are added on every call at the player's position. Only on the damaging
  // frames below are they moved onto their beams.
  for (int k = 0; k < 4; ++k) rects[k] = p->AddCancelRect(p->m_vPos, sizes[k][0], sizes[k][1], CANCEL_KIND_STAR);
  // Damage lands on new odd frames only, which is every second frame.
  const bool oddFrame = p->BombNewFrame() && Frame(p) % 2 != 0;
  for (int k = 0; k < 4; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    RunScript(&o.sprites[0]);
    if (!oddFrame) continue;
    // A beam's hit position is its base plus the offset its script has moved it by. The damage box
    // takes the rect's size and the beam's depth.
    const platform::Vector3 at = o.position + o.sprites[0].m_vPos;
    rects[k]->x = at.x;
    rects[k]->y = at.y;
    p->SetDamageBox(k, at, rects[k]->width, rects[k]->height, 16);
    p->m_aDamageBoxes[k].position.z = o.position.z;
  }
}

// ---- 1F: a barrier at the start point ----------------------------------------------------

void Bomb1FStart(CPlayer* p) {
  BombProjectile& o = p->m_Bomb.projectiles[0];
  for (int s = 0; s < 3; ++s) StartScript(&o.sprites[s], 1165 + s);
  PlaySound(6);
  Shake(60, 2, 6);
  p->m_vBombOrigin = p->m_vPos;
  // A cancel circle at the start point, radius 192, growing 0.384 per frame for 210 frames.
  Circle(p, p->m_vPos, 192.0f, 0.384f, 210);
}

void Bomb1FStep(CPlayer* p) {
  if (p->BombAtFrame(60)) Shake(80, 20, 0);
  BombProjectile& o = p->m_Bomb.projectiles[0];
  RunSprites(o, 3);
  // The damage box follows the barrier's first sprite offset from the start point on every call.
  p->SetDamageBox(0, p->m_vBombOrigin + o.sprites[0].m_vPos, 256.0f, 256.0f, 15);
}

// ---- 2U: eight stars outward ----------------------------------------------------------------

void Bomb2Start(CPlayer* p) {
  for (int i = 0; i < 8; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    // The 8 stars cycle through three scripts, 1029 to 1031, and leave at speed 2, π/4 apart.
    StartScript(&o.sprites[0], 1029 + i % 3);
    o.position = p->m_vPos;
    o.velocity = Polar3(static_cast<float>(i) * 2.0f * kPi / 8.0f, 2.0f);
  }
  PlaySound(6);
  Shake(120, 4, 1);
}

void Bomb2Step(CPlayer* p) {
  const float speed = GameSpeed();
  // Hits land on new frames where f % 3 != 0, which is two frames in three.
  const bool hit = p->BombNewFrame() && Frame(p) % 3 != 0;
  for (int i = 0; i < 8; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    MoveBy(o, speed);
    if (hit) {
      Circle(p, o.position, 96.0f, 0.0f, 0);
      p->SetDamageBox(i, o.position, 128.0f, 128.0f, 8);
    }
    RunScript(&o.sprites[0]);
  }
}

// ---- 2F: rising stars ------------------------------------------------------------------------

void Bomb2FStart(CPlayer* p) { AllOff(p, 24); }

// A random angle within π/16 either side of -π/2.
float DownwardAngle() { return RandomFloat() * (kPi / 8.0f) - kPi / 2.0f - kPi / 16.0f; }

void Bomb2FStep(CPlayer* p) {
  const int f = Frame(p);
  // One star is launched every 6 new frames, at frames 0 to 138, so star a = f / 6 fills slots 0
  // to 23.
  if (p->BombNewFrame() && f % 6 == 0 && f / 6 < 24) {
    const int a = f / 6;
    BombProjectile& o = p->m_Bomb.projectiles[a];
    StartScript(&o.sprites[0], 1029 + a % 3);
    o.position = p->m_vPos;
    for (int t = 0; t < 8; ++t) o.trail[t] = p->m_vPos;
    o.state = 1;
    const float a1 = DownwardAngle();
    // The negative length points the velocity opposite to the angle. The 0.24 acceleration along a
    // second such angle then turns the star round.
    o.velocity = Polar3(a1, -5.0f);
    const float a2 = DownwardAngle();
    o.acceleration = Polar3(a2, 0.24f);
    PlaySound(7);
    Shake(120, 4, 1);
    p->m_aDamageBoxes[a].total = 0;
  }
  const float speed = GameSpeed();
  for (int i = 0; i < 24; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    if (o.state == 0) continue;
    // The last 8 positions are kept, newest first, for the draw's afterimages.
    for (int t = 7; t > 0; --t) o.trail[t] = o.trail[t - 1];
    o.trail[0] = o.position;
    MoveBy(o, speed);
    o.velocity.x += o.acceleration.x * speed;
    o.velocity.y += o.acceleration.y * speed;
    o.velocity.z += o.acceleration.z * speed;
    // A star is switched off once it passes y = -256.
    if (o.position.y < -256.0f) {
      o.state = 0;
      continue;
    }
    Circle(p, o.position, 96.0f, 0.0f, 0);
    // A star stops dealing damage once its total reaches 80, though it still cancels bullets.
    if (p->m_aDamageBoxes[i].total < 80) p->SetDamageBox(i, o.position, 128.0f, 128.0f, 10);
    RunScript(&o.sprites[0]);
  }
}

// ---- 3U: three rotating beams ---------------------------------------------------------------

void Bomb3Start(CPlayer* p) {
  p->m_vBombOrigin = p->m_vPos;
  for (int i = 0; i < 3; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    StartScript(&o.sprites[0], 1036 + i);
    o.position = p->m_vPos;
    // The three beams start 2π/3 apart, the first at -π/2.
    o.angle = static_cast<float>(i) * 2.0f * kPi / 3.0f - kPi / 2.0f;
  }
  PlaySound(19);
}

void Bomb3Step(CPlayer* p) {
  const BombState& b = p->m_Bomb;
  // The beams turn one way when the bomb started right of x = 192, and the other way when it
  // started left of it.
  const float turn = p->m_vBombOrigin.x >= 192.0f ? -kPi : kPi;
  const float clock = static_cast<float>(b.timer.current) + b.timer.fraction;
  for (int i = 0; i < 3; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    // The step grows with the clock, so the rotation speeds up. With duration 300 at clock 150,
    // each call turns the beams by 150 × π / 30 / 300, which is π/60.
    o.angle = WrapAngle(o.angle, clock * turn / 30.0f / static_cast<float>(b.duration));
    const float length = SpriteLength(o.sprites[0]);
    const float c = std::cos(o.angle), s = std::sin(o.angle);
    // The beam's centre sits half its sprite length out from the player, along its angle.
    o.position = platform::Vector3(p->m_vPos.x + length / 2.0f * c, p->m_vPos.y + length / 2.0f * s, o.position.z);
    float e = 32.0f;
    // Six boxes per beam sit at distances 32, 32 + L/5, …, 32 + L, in damage slots i × 6 + k,
    // which cover slots 0 to 17.
    for (int k = 0; k < 6; ++k) {
      const platform::Vector3 at(p->m_vPos.x + e * c, p->m_vPos.y + e * s, 0.0f);
      p->SetDamageBox(i * 6 + k, at, 128.0f, 128.0f, 10);
      Circle(p, at, 64.0f, 0.0f, 0);
      e += length / 5.0f;
    }
    RunScript(&o.sprites[0]);
  }
  if (p->BombAtFrame(20)) Shake(60, 1, 7);
  if (p->BombAtFrame(80)) Shake(100, 24, 0);
}

// ---- 3F: one wide beam up ---------------------------------------------------------------------

void Bomb3FStart(CPlayer* p) {
  BombProjectile& o = p->m_Bomb.projectiles[0];
  for (int s = 0; s < 4; ++s) StartScript(&o.sprites[s], 1032 + s);
  PlaySound(19);
}

void Bomb3FStep(CPlayer* p) {
  if (p->BombAtFrame(60)) Shake(60, 1, 7);
  if (p->BombAtFrame(120)) Shake(200, 24, 0);
  if (p->BombNewFrame() && Frame(p) % 4 != 0) {
    // The box spans the full field width and runs from y = 0 down to the player, centred halfway.
    // It hits on three new frames in four.
    const platform::Vector3 at(192.0f, p->m_vPos.y / 2.0f, 0.0f);
    p->SetDamageBox(0, at, 384.0f, p->m_vPos.y, 14);
    p->AddCancelRect(at, 384.0f, p->m_vPos.y, CANCEL_KIND_STAR);
  }
  RunSprites(p->m_Bomb.projectiles[0], 4);
}

// ---- 4U: spiralling knives ----------------------------------------------------------------------

bool KnifeInField(const BombProjectile& o) {
  // A knife counts as in the field while a 64-pixel square at its position overlaps the play
  // field.
  return g_GameManager.OverlapsPlayField(o.position.x, o.position.y, 64.0f, 64.0f) != 0;
}

void Bomb4Start(CPlayer* p) {
  p->m_vBombOrigin = p->m_vPos;
  AllOff(p, 96);
  g_EffectManager.SpawnEffect(21, p->m_vPos, 1, kWhite);
  PlaySound(5);
}

void Bomb4Step(CPlayer* p) {
  const int f = Frame(p);
  // Knives appear only from frame 60.
  if (f < 60) return;
  const float speed = GameSpeed();
  int launched = 0;
  for (int i = 0; i < 96; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    BombDamageBox& box = p->m_aDamageBoxes[i];
    if (o.state != 0) {
      // Each call turns a knife by its own rate and adds its acceleration to its speed.
      o.angle = WrapAngle(o.angle, o.acceleration.x);
      o.speed += o.valueA;
      o.velocity = Polar3(o.angle, o.speed);
      // A knife moves and hits until its damage total reaches 24. It then switches once to script
      // 1120, marked by 999, and stops moving while its script plays.
      if (box.total < 24) {
        MoveBy(o, speed);
        Circle(p, o.position, 32.0f, 0.0f, 0);
        p->SetDamageBox(i, o.position, 24.0f, 24.0f, 8);
      } else if (box.total < 999) {
        StartScript(&o.sprites[0], 1120);
        box.total = 999;
      }
      // A knife that leaves the field frees its slot for reuse.
      if (!KnifeInField(o)) {
        o.state = 0;
        continue;
      }
      RunScript(&o.sprites[0]);
    } else if (f <= 120 && launched < 5) {
      ++launched;
      o.state = 1;
      StartScript(&o.sprites[0], 1029 + i % 2);
      o.angle = static_cast<float>(i) * 2.0f * kPi / 96.0f - kPi;
      o.speed = 5.5f + 6.0f * RandomFloat();
      o.valueA = 0.1f + 0.1f * RandomFloat();
      // Turn rate is random within ±π/100 per call; speed starts between 5.5 and 11.5.
      o.acceleration.x = RandomFloat() * kPi / 50.0f - kPi / 100.0f;
      o.position = platform::Vector3(p->m_vBombOrigin.x + 24.0f * std::cos(o.angle),
                                     p->m_vBombOrigin.y + 24.0f * std::sin(o.angle), p->m_vBombOrigin.z);
      o.velocity.z = 0.0f;
      box.total = 0;
    }
  }
}

void DrawKnives(CPlayer* p) {
  p->TintStageForBomb();
  for (int i = 0; i < 96; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    if (o.state == 0) continue;
    o.sprites[0].m_vRotation.z = WrapAngle(o.angle, kPi / 2.0f);
    o.sprites[0].m_dwFlags |= SprtFlags::RotationDirty;
    DrawAt(&o.sprites[0], o.position.x, o.position.y, 0.0f, true);
  }
}

// ---- 4F: knives that stop and re-aim -------------------------------------------------------------

void Bomb4FStart(CPlayer* p) {
  AllOff(p, 96);
  p->m_Bomb.projectiles[0].effect = g_EffectManager.SpawnEffect(21, p->m_vPos, 1, kWhite);
  PlaySound(5);
}

void Bomb4FStep(CPlayer* p) {
  const int f = Frame(p);
  const bool fresh = p->BombNewFrame();
  CEffect* follower = p->m_Bomb.projectiles[0].effect;
  // The spawn effect follows the player for the first 60 frames.
  if (follower != nullptr && f <= 60) follower->position = p->m_vPos;
  if (fresh && f >= 20 && f <= 115) {
    for (int i = 0; i < 96; ++i) {
      // Slots i and i + 48 launch together at frame (i % 48) × 2 + 20. Slots 0 and 48 launch at
      // frame 20, slots 47 and 95 at frame 114.
      if ((i % 48) * 2 + 20 != f) continue;
      BombProjectile& o = p->m_Bomb.projectiles[i];
      o.state = 1;
      StartScript(&o.sprites[0], 1031 + i % 2);
      o.angle = static_cast<float>(i) * 2.0f * kPi / 96.0f - kPi;
      o.speed = 0.5f + RandomFloat();
      o.valueA = 0.03f + 0.1f * RandomFloat();
      o.acceleration.x = g_Random.NextBelow(2) == 0 ? kPi / 20.0f : -kPi / 20.0f;
      o.position = platform::Vector3(p->m_vPos.x + 24.0f * std::cos(o.angle), p->m_vPos.y + 24.0f * std::sin(o.angle),
                                     p->m_vPos.z);
      o.clock.Start(0);
      o.velocity.z = 0.0f;
      p->m_aDamageBoxes[i].total = 0;
    }
    // The sound and shake play on every new frame from 20 to 115, including odd frames that launch
    // nothing.
    PlaySound(6);
    Shake(120, 4, 1);
  }
  const float speed = GameSpeed();
  for (int i = 0; i < 96; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    if (o.state == 0) continue;
    BombDamageBox& box = p->m_aDamageBoxes[i];
    const int32_t t = o.clock.current;
    // A knife's own clock gives three phases. For clock values up to 29 it flies and speeds up.
    // From 30 to 69 it stands and spins by π/20 per call. From 70 it flies again.
    if (t < 30 || t >= 70) {
      // At clock 70 the knife re-aims at the homing target, if there is one, and restarts at speed
      // 14.
      if (t == 70 && o.clock.current != o.clock.previous) {
        if (p->m_vHomingTarget.x > -100.0f)
          o.angle = std::atan2(p->m_vHomingTarget.y - o.position.y, p->m_vHomingTarget.x - o.position.x);
        o.speed = 14.0f;
      }
      o.speed += o.valueA;
      o.velocity = Polar3(o.angle, o.speed);
    } else {
      o.angle = WrapAngle(o.angle, o.acceleration.x);
      o.velocity = platform::Vector3(0.0f, 0.0f, 0.0f);
    }
    // A knife moves and hits only while its damage total is 0. Its first hit switches it to script
    // 1120 with an effect, and it stays where it hit.
    if (box.total == 0) {
      MoveBy(o, speed);
      Circle(p, o.position, 32.0f, 0.0f, 0);
      p->SetDamageBox(i, o.position, 24.0f, 24.0f, 22);
    } else if (box.total < 999) {
      StartScript(&o.sprites[0], 1120);
      box.total = 999;
      g_EffectManager.SpawnEffect(0, o.position, 1, 0xffff80ffu);
    }
    RunScript(&o.sprites[0]);
    o.clock.Tick();
  }
}

// ---- 5U: bullets frozen, field-wide damage ---------------------------------------------------------

void Bomb5Start(CPlayer* p) {
  AllOff(p, 4);
  PlaySound(19);
  g_BulletManager.StopAllBullets();
}

void Bomb5Step(CPlayer* p) {
  const int f = Frame(p);
  const bool fresh = p->BombNewFrame();
  // Bullets are stopped again at frames 60 and 120, on top of the stop at start.
  if (fresh && (f == 60 || f == 120)) g_BulletManager.StopAllBullets();
  if (p->BombAtFrame(30)) {
    for (int v = 0; v < 4; ++v) {
      BombProjectile& o = p->m_Bomb.projectiles[v];
      o.state = 1;
      // At frame 30 the four sprites appear at four fixed points, one in each quarter of the
      // field.
      o.position = platform::Vector3(v % 2 ? 320.0f : 64.0f, v >= 2 ? 352.0f : 96.0f, 0.49f);
      StartScript(&o.sprites[0], 1033 + v);
    }
  }
  // From frame 30 a box covering nearly the whole field hits every 4th new frame.
  if (f >= 30 && fresh && f % 4 == 0) p->SetDamageBox(0, platform::Vector3(192.0f, 224.0f, 0.0f), 352.0f, 416.0f, 3);
  if (p->BombAtFrame(40)) Shake(60, 1, 7);
  if (p->BombAtFrame(100)) Shake(70, 24, 0);
  for (int v = 0; v < 4; ++v) {
    BombProjectile& o = p->m_Bomb.projectiles[v];
    if (o.state != 0) RunScript(&o.sprites[0]);
  }
}

// On ending, a cancel circle of radius 800 covers the whole field.
void Bomb5End(CPlayer* p) { Circle(p, p->m_vPos, 800.0f, 0.0f, 0); }

// ---- 5F: two orbs drawn to the player ---------------------------------------------------------------

void Bomb5FStart(CPlayer* p) {
  // Clears the items flag that UpdateBomb set when this bomb started.
  p->m_bBombRunningForItems = 0;
  for (int i = 0; i < 2; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    o.state = 1;
    StartScript(&o.sprites[0], 1037 + i);
    o.position = p->m_vPos;
    for (platform::Vector3& t : o.trail) t = p->m_vPos;
    o.velocity = platform::Vector3(0.0f, 0.0f, 0.0f);
  }
  PlaySound(19);
}

void Bomb5FStep(CPlayer* p) {
  BombProjectile* orbs = p->m_Bomb.projectiles;
  Circle(p, orbs[0].position, 96.0f, 0.0f, 0);
  // The damage box and cancel circle follow the first orb on every call.
  p->SetDamageBox(0, platform::Vector3(orbs[0].position.x, orbs[0].position.y, 0.0f), 160.0f, 160.0f, 1);
  if (p->BombAtFrame(40)) {
    Shake(60, 1, 7);
    g_BulletManager.StopAllBullets();
  }
  if (p->BombAtFrame(100)) {
    g_BulletManager.StopAllBullets();
    Shake(70, 24, 0);
  }
  const float speed = GameSpeed();
  for (int i = 0; i < 2; ++i) {
    BombProjectile& o = orbs[i];
    // Each orb is pulled toward the player in proportion to its distance, and game speed is
    // applied both here and in the velocity update. At speed 1, an orb 170 px to the player's
    // right gets -0.1 per call.
    o.acceleration = platform::Vector3((p->m_vPos.x - o.position.x) / 1700.0f * speed,
                                       (p->m_vPos.y - o.position.y) / 1700.0f * speed,
                                       (p->m_vPos.z - o.position.z) / 1700.0f * speed);
    o.velocity.x += o.acceleration.x * speed;
    o.velocity.y += o.acceleration.y * speed;
    o.velocity.z += o.acceleration.z * speed;
    for (int t = BOMB_TRAIL - 1; t > 0; --t) o.trail[t] = o.trail[t - 1];
    o.trail[0] = o.position;
    MoveBy(o, speed);
    RunScript(&o.sprites[0]);
  }
}

// On ending, the whole field is cancelled by a circle of radius 800. Cancel area 0 is then
// stretched over the whole field and the cancel scan is reset.
void Bomb5FEnd(CPlayer* p) {
  Circle(p, p->m_vPos, 800.0f, 0.0f, 0);
  BulletCancelArea& a = p->m_aCancelAreas[0];
  a.x = 192.0f;
  a.y = 224.0f;
  a.width = 448.0f;
  a.height = 512.0f;
  p->ForgetCancelScan();
}

}  // namespace

// ---- Handlers ---------------------------------------------------------------------------------------

void CPlayer::CalcBomb0(CPlayer* p) { RunBomb(p, {&Bomb0Start, &Bomb0Step, true, nullptr}); }
void CPlayer::DrawBomb0(CPlayer* p) { DrawOrbs(p, 0, 7); }
void CPlayer::CalcBomb0Focused(CPlayer* p) { RunBomb(p, {&Bomb0FStart, &Bomb0FStep, true, nullptr}); }
void CPlayer::DrawBomb0Focused(CPlayer* p) { DrawOrbs(p, 1, 7); }

// Bombs 1U, 1F, 2U, 3U and 3F pass false, so their step first runs on the call after their start.
void CPlayer::CalcBomb1(CPlayer* p) { RunBomb(p, {&Bomb1Start, &Bomb1Step, false, nullptr}); }
void CPlayer::DrawBomb1(CPlayer* p) {
  p->TintStageForBomb();
  for (int k = 0; k < 4; ++k) {
    BombProjectile& o = p->m_Bomb.projectiles[k];
    DrawWithOffset(&o.sprites[0], o.position, true);
  }
}
void CPlayer::CalcBomb1Focused(CPlayer* p) { RunBomb(p, {&Bomb1FStart, &Bomb1FStep, false, nullptr}); }
void CPlayer::DrawBomb1Focused(CPlayer* p) {
  p->TintStageForBomb();
  BombProjectile& o = p->m_Bomb.projectiles[0];
  for (int s = 0; s < 3; ++s) DrawWithOffset(&o.sprites[s], p->m_vBombOrigin, true);
}

void CPlayer::CalcBomb2(CPlayer* p) { RunBomb(p, {&Bomb2Start, &Bomb2Step, false, nullptr}); }
void CPlayer::DrawBomb2(CPlayer* p) {
  p->TintStageForBomb();
  for (int i = 0; i < 8; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    SprtInf* s = &o.sprites[0];
    DrawScaled(s, o.position.x, o.position.y, 0.0f, 3.2f);
    // Each star is drawn three times, shrinking behind it along its velocity. With velocity (2,
    // 0), the copies sit at x, at x - 44 (shifted 32 up), and at x - 20.
    DrawScaled(s, o.position.x - 6.0f * o.velocity.x - 32.0f, o.position.y - 6.0f * o.velocity.y - 32.0f, 0.0f, 2.2f);
    DrawScaled(s, o.position.x - 10.0f * o.velocity.x, o.position.y - 10.0f * o.velocity.y, 0.0f, 1.0f);
  }
}
void CPlayer::CalcBomb2Focused(CPlayer* p) { RunBomb(p, {&Bomb2FStart, &Bomb2FStep, true, nullptr}); }
void CPlayer::DrawBomb2Focused(CPlayer* p) {
  p->TintStageForBomb();
  for (int i = 0; i < 24; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    if (o.state == 0) continue;
    SprtInf* s = &o.sprites[0];
    DrawScaled(s, o.position.x, o.position.y, 0.3f, 3.2f);
    // Afterimages come from trail slots 3 and 7, drawn slightly deeper and smaller.
    DrawScaled(s, o.trail[3].x, o.trail[3].y, 0.32f, 2.2f);
    DrawScaled(s, o.trail[7].x, o.trail[7].y, 0.34f, 1.3f);
  }
}

void CPlayer::CalcBomb3(CPlayer* p) { RunBomb(p, {&Bomb3Start, &Bomb3Step, false, nullptr}); }
void CPlayer::DrawBomb3(CPlayer* p) {
  p->TintStageForBomb();
  for (int i = 0; i < 3; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    SprtInf* s = &o.sprites[0];
    const float length = SpriteLength(*s);
    s->m_vRotation.z = WrapAngle(o.angle, kPi / 2.0f);
    s->m_dwFlags |= SprtFlags::RotationDirty;
    // The beam is drawn centred half its length out from the player's current position and rotated
    // by its angle plus π/2.
    DrawAt(s, p->m_vPos.x + length / 2.0f * std::cos(o.angle), p->m_vPos.y + length / 2.0f * std::sin(o.angle), 0.0f,
           true);
  }
}
void CPlayer::CalcBomb3Focused(CPlayer* p) { RunBomb(p, {&Bomb3FStart, &Bomb3FStep, false, nullptr}); }
void CPlayer::DrawBomb3Focused(CPlayer* p) {
  p->TintStageForBomb();
  BombProjectile& o = p->m_Bomb.projectiles[0];
  for (int i = 0; i < 4; ++i) {
    SprtInf* s = &o.sprites[i];
    // Four beams fan out at -3π/5 + i × π/15, which are -108°, -96°, -84° and -72°.
    const float a = -3.0f * kPi / 5.0f + static_cast<float>(i) * kPi / 15.0f;
    const float length = SpriteLength(*s);
    s->m_vRotation.z = a + kPi / 2.0f;
    s->m_dwFlags |= SprtFlags::RotationDirty;
    DrawAt(s, p->m_vPos.x + length / 2.0f * std::cos(a), p->m_vPos.y + length / 2.0f * std::sin(a), 0.0f, true);
  }
}

void CPlayer::CalcBomb4(CPlayer* p) { RunBomb(p, {&Bomb4Start, &Bomb4Step, true, nullptr}); }
void CPlayer::DrawBomb4(CPlayer* p) { DrawKnives(p); }
void CPlayer::CalcBomb4Focused(CPlayer* p) { RunBomb(p, {&Bomb4FStart, &Bomb4FStep, true, nullptr}); }
void CPlayer::DrawBomb4Focused(CPlayer* p) { DrawKnives(p); }

void CPlayer::CalcBomb5(CPlayer* p) { RunBomb(p, {&Bomb5Start, &Bomb5Step, true, &Bomb5End}); }
void CPlayer::DrawBomb5(CPlayer* p) {
  p->TintStageForBomb();
  for (int v = 0; v < 4; ++v) {
    BombProjectile& o = p->m_Bomb.projectiles[v];
    if (o.state != 0) DrawAt(&o.sprites[0], o.position.x, o.position.y, 0.0f, true);
  }
}
void CPlayer::CalcBomb5Focused(CPlayer* p) { RunBomb(p, {&Bomb5FStart, &Bomb5FStep, true, &Bomb5FEnd}); }
void CPlayer::DrawBomb5Focused(CPlayer* p) {
  p->TintStageForBomb();
  for (int i = 0; i < 2; ++i) {
    BombProjectile& o = p->m_Bomb.projectiles[i];
    SprtInf* s = &o.sprites[0];
    DrawAt(s, o.position.x, o.position.y, 0.0f, true);
    const uint32_t colour = s->m_dwColor;
    const int a = static_cast<int>(colour >> 24);
    // Trail slots 3, 7, 11, … are drawn with alpha a - a × k / 32. With a = 255, slot 3 gets 232
    // and slot 7 gets 200. The sprite's own colour is restored afterwards.
    for (int k = 3; k < BOMB_TRAIL; k += 4) {
      const int alpha = a - a * k / 32;
      s->m_dwColor = (colour & 0xffffffu) | (static_cast<uint32_t>(alpha & 0xff) << 24);
      DrawAt(s, o.trail[k].x, o.trail[k].y, 0.0f, true);
    }
    s->m_dwColor = colour;
  }
}

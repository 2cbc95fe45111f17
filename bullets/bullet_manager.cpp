// The enemy bullet manager: registration and the bullet types, patterns and
// single bullets, the ex-motion queue, the per-frame update with the graze
// and hit tests, the cancels and the draw lists. Each r below is one draw of
// g_Random.NextFloat01, taken in the order the statements stand; replays
// depend on that order.
#include "bullets/bullet_manager.h"

#include <cmath>
#include <cstring>

#include "audio/sound_player.h"
#include "bullets/item_manager.h"
#include "core/angle.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "player/player.h"

// Holds the single enemy bullet manager, which runs a fixed pool of bullet slots, a set of lasers
// and the bullet types built from the bullet sprite file. Register links an update node and a draw
// node into the frame chain; the update node's add and remove callbacks load or keep that file and
// fill the types. Scripts spawn patterns through SpawnBulletPattern, which fans them into
// SpawnSingleBullet; each slot then carries a copy of its type's sprites and an ex-motion queue.
// Update moves every slot, runs its motions and player tests, and rebuilds the draw lists that
// Draw reads afterwards. The cancels change slot states or clear slots and block unprotected
// spawns for a while.
CBulletManager g_BulletManager;

// One row per type, holding five script numbers in the order InitTypes starts them: main, small
// flash, medium flash, large flash, cancel.
const int16_t BulletTypeTable[BULLET_FILLED_TYPES][5] = {
    {512, 530, 531, 532, 527}, {513, 533, 534, 535, 528}, {514, 533, 534, 535, 528}, {515, 533, 534, 535, 528},
    {516, 533, 534, 535, 528}, {517, 533, 534, 535, 528}, {518, 533, 534, 535, 528}, {519, 536, 536, 536, 529},
    {520, 536, 536, 536, 529}, {521, 536, 536, 536, 529}, {680, 682, 682, 682, 681},
};

// Colour index to flash or cancel sprite offset for the 16-colour class; for example colour 5
// gives offset 2.
const int32_t SpawnFlashColorMapSmall[16] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0};
// Colour index to offset for the 8-colour class; colour 5 gives offset 3 here.
const int32_t SpawnFlashColorMapMedium[8] = {0, 1, 1, 2, 2, 3, 4, 0};

const platform::Color EffectColorTable[EFFECT_COLOR_COUNT] = {
    0xfff0f0f0u, 0xfff0f0f0u, 0xffffffffu, 0xffffe0e0u, 0xffffe0e0u, 0xffffe0e0u, 0xffffe0ffu,
    0xffffe0ffu, 0xffffe0ffu, 0xffe0e0ffu, 0xffe0e0ffu, 0xffe0e0ffu, 0xffe0ffffu, 0xffe0ffffu,
    0xffe0ffffu, 0xffe0ffe0u, 0xffe0ffe0u, 0xffe0ffe0u, 0xffe0ffe0u, 0xffe0ffe0u, 0xffe0ffe0u,
    0xffffffe0u, 0xffffffe0u, 0xffffffe0u, 0xffffe0e0u, 0xffffe0e0u, 0xffffe0e0u, 0xffffffffu,
};

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
// Bullets with any of these running may stay off the field for up to kOffscreenLimit frames.
constexpr uint16_t kTurnMotions = EX_TURN_BY | EX_TURN_TO_PLAYER | EX_TURN_TO_ANGLE;
constexpr uint16_t kBounceMotions = EX_BOUNCE_ALL | EX_BOUNCE_SIDES_TOP;
constexpr int kBurstFrames = 16;
// A bullet must be this many frames old on its active clock before it is graze-tested.
constexpr int kGrazeAge = 16;
constexpr int kOffscreenLimit = 128;
constexpr int kStarItem = 6;
constexpr int kBorderItem = 8;

float Speed() { return g_Supervisor.m_fGameSpeed; }

platform::Vector3 Polar(float angle, float length) {
  return platform::Vector3(std::cos(angle) * length, std::sin(angle) * length, 0.0f);
}

// A negative id means no sound.
void PlaySound(int id) {
  if (id >= 0) g_SoundPlayer.PlaySoundEffect(id);
}

// Declared size of the sprite an instance shows (0 × 0 when none).
void SpriteSize(const SprtInf& s, float* w, float* h) {
  *w = s.m_pSprite ? s.m_pSprite->m_fWidth : 0.0f;
  *h = s.m_pSprite ? s.m_pSprite->m_fHeight : 0.0f;
}

// 0 while the script runs; 1 when it ended (or cannot run).
int RunScript(SprtInf* s) { return g_pSprtCtrlInf ? g_pSprtCtrlInf->RunScript(s) : 1; }

// Without a sprite controller the slot keeps the sprite copied from its type.
void SetSprite(SprtInf* s, int n) {
  if (g_pSprtCtrlInf) g_pSprtCtrlInf->SetSprite(s, n);
}

// The offset a colour adds to a flash or cancel sprite: by the map of the
// type's size class (its draw list follows from the main sprite's height).
int ColorOffset(const BulletType& t, int color) {
  // Draw lists 3 to 5 hold types up to 16 high and list 0 the tallest; the colour is masked to the
  // map's size.
  if (t.drawList >= 3) return SpawnFlashColorMapSmall[color & 15];
  if (t.drawList >= 1) return SpawnFlashColorMapMedium[color & 7];
  return color;
}

// Number of colours a type's maps have room for: 16 up to 16 pixels, 8
// above (the large class's flash and cancel take the colour itself).
int ColorLimit(const BulletType& t) { return t.drawList >= 3 ? 16 : 8; }

// A sprite record of the bullet file, when sprites are loaded at all.
bool IsBulletSprite(int n) {
  SprtCtrlInf* m = g_pSprtCtrlInf;
  // With no controller loaded every number passes, so patterns are not refused for that reason.
  if (!m) return true;
  AnmSprite* r = m->GetSprite(n);
  return r != nullptr && r->m_nTextureSlot >= BULLET_SPRITE_SLOT && r->m_nTextureSlot <= BULLET_LAST_SLOT;
}

// When several flash flags are set, the smaller flash wins.
int FlashState(uint32_t flags) {
  if (flags & BULLET_FLAG_FLASH_SMALL) return BULLET_FLASH_SMALL;
  if (flags & BULLET_FLAG_FLASH_MEDIUM) return BULLET_FLASH_MEDIUM;
  if (flags & BULLET_FLAG_FLASH_LARGE) return BULLET_FLASH_LARGE;
  return BULLET_ACTIVE;
}

template <class Type>
auto FlashSprite(Type& t, int state) -> decltype(&t.sprFlashSmall) {
  // Any state other than small or medium gives the large flash, BULLET_ACTIVE included.
  switch (state) {
    case BULLET_FLASH_SMALL: return &t.sprFlashSmall;
    case BULLET_FLASH_MEDIUM: return &t.sprFlashMedium;
    default: return &t.sprFlashLarge;
  }
}

// A pattern the types and sprites can show: type 0-10, a colour within the
// type's maps, and every sprite it would pick inside the bullet file.
bool PatternFits(const CBulletManager& m, const BulletSpawnInfo& info) {
  if (info.type < 0 || info.type >= BULLET_FILLED_TYPES) return false;
  const BulletType& t = m.m_aTypes[info.type];
  if (info.color < 0 || info.color >= ColorLimit(t)) return false;
  const int offset = ColorOffset(t, info.color);
  // The main sprite adds the raw colour, while cancel and flash sprites add the mapped offset, so
  // each sum is checked the way spawning picks it.
  if (!IsBulletSprite(t.sprMain.m_nBaseSprite + info.color)) return false;
  if (!IsBulletSprite(t.sprCancel.m_nSprite + offset)) return false;
  const int flash = FlashState(info.flags);
  if (flash != BULLET_ACTIVE && !IsBulletSprite(FlashSprite(t, flash)->m_nSprite + offset))
    return false;
  return true;
}

// Items every 32 units along a laser by the cancel mode's rule.
void LaserCancelItems(const CBulletManager& m, const CLaser& l, int mode) {
  // Modes 1 and 2 pass the mode on as the item's flag; any other mode drops the item type
  // kBorderItem with flag 1.
  if (mode == 1 || mode == 2)
    l.DropItems(m.m_nCancelItemType, mode);
  else
    l.DropItems(kBorderItem, 1);
}

// Zeroing the slot frees it with no cancel animation, as long as the free state is 0.
void ClearSlot(CBullet* b) { std::memset(static_cast<void*>(b), 0, sizeof *b); }

}  // namespace

// ---- Spawn records ---------------------------------------------------------------

BulletExMotion* BulletSpawnInfo::SetExMotion(int slot, int chain, int typeBit) {
  BulletExMotion* e = &exMotions[slot];
  e->type = typeBit;
  e->chain = chain;
  // Setting the type bit in the pattern's flags enables the motion, since a spawned bullet takes
  // its enabled mask from the low 16 bits of these flags.
  flags |= static_cast<uint32_t>(typeBit);
  return e;
}

BulletExMotion* BulletSpawnInfo::SetAccelExMotion(int slot, int chain, int frames, float acceleration, float angle) {
  BulletExMotion* e = SetExMotion(slot, chain, EX_ACCELERATE);
  e->c = frames;
  e->a = acceleration;
  e->b = angle;
  return e;
}

BulletExMotion* BulletSpawnInfo::SetOffscreenGraceExMotion(int slot, int chain, int frames) {
  BulletExMotion* e = SetExMotion(slot, chain, EX_OFFSCREEN_GRACE);
  e->c = frames;
  return e;
}

// ---- One bullet ----------------------------------------------------------------------

void CBullet::Release() {
  m_wState = BULLET_FREE;
  m_tmActive.Start(0);
}

BulletExMotion* CBullet::SetExMotion(int slot, int chain, int typeBit) {
  BulletExMotion* e = &m_aExMotions[slot];
  e->type = typeBit;
  e->chain = chain;
  // Restarting the cursor at 0 makes the queue scan again from the first slot.
  m_wEnabledMotions = static_cast<uint16_t>(m_wEnabledMotions | typeBit);
  m_nMotionCursor = 0;
  return e;
}

BulletExMotion* CBullet::SetCurveExMotion(int slot, int chain, int frames, float angleStep, float speedStep) {
  BulletExMotion* e = SetExMotion(slot, chain, EX_CURVE);
  e->c = frames;
  // The angle step goes in b and the speed step in a, which is the reverse of the argument order.
  e->b = angleStep;
  e->a = speedStep;
  return e;
}

// Starts queued motions from the cursor on. An unchained entry waits until nothing runs, a
// disabled entry is skipped, and an empty type ends the queue. Every start moves the cursor on and
// returns, except the offscreen grace, which goes straight on to the next entry.
void CBullet::StartQueuedExMotions() {
  for (;;) {
    if (m_nMotionCursor >= BULLET_EX_MOTIONS) return;
    const BulletExMotion& e = m_aExMotions[m_nMotionCursor];
    if (e.type == 0) return;
    if (e.chain == 0 && m_wRunningMotions != 0) return;
    if ((e.type & m_wEnabledMotions) == 0) {
      ++m_nMotionCursor;
      continue;
    }
    // The first queue entry starts silently; later accelerate and curve entries play the bullet's
    // ex sound.
    const bool notFirst = m_nMotionCursor != 0;
    switch (e.type) {
      case EX_SPEED_BURST:
        m_wRunningMotions |= EX_SPEED_BURST;
        m_burst.Start(0);
        break;
      case EX_ACCELERATE: {
        m_wRunningMotions |= EX_ACCELERATE;
        m_accel.timer.Start(0);
        m_accel.acceleration = e.a;
        // A stored angle at or below -990 keeps the bullet's current heading.
        m_accel.angle = e.b <= -990.0f ? m_fAngle : e.b;
        // The step is scaled by game speed here and again each frame in RunExMotions.
        m_accel.step = Polar(m_accel.angle, 1.0f) * e.a * Speed();
        m_accel.frames = e.c;
        if (notFirst) PlaySound(m_nExSound);
        break;
      }
      case EX_CURVE:
        m_wRunningMotions |= EX_CURVE;
        m_curve.timer.Start(0);
        m_curve.speedStep = e.a;
        m_curve.angleStep = e.b;
        m_curve.frames = e.c;
        if (notFirst) PlaySound(m_nExSound);
        break;
      case EX_TURN_BY:
      case EX_TURN_TO_PLAYER:
      case EX_TURN_TO_ANGLE:
        m_wRunningMotions = static_cast<uint16_t>(m_wRunningMotions | e.type);
        m_turn.timer.Start(0);
        m_turn.angle = e.a;
        // A speed of -999 or below keeps the current speed after each turn.
        m_turn.speedAfter = e.b <= -999.0f ? m_fSpeed : e.b;
        m_turn.framesPerTurn = e.c;
        m_turn.turns = e.d;
        m_turn.turnsDone = 0;
        break;
      case EX_BOUNCE_ALL:
      case EX_BOUNCE_SIDES_TOP:
        m_wRunningMotions = static_cast<uint16_t>(m_wRunningMotions | e.type);
        // A negative speed keeps the current speed after each bounce.
        m_bounce.speedAfter = e.a < 0.0f ? m_fSpeed : e.a;
        m_bounce.bouncesAllowed = e.c;
        m_bounce.bouncesDone = 0;
        break;
      case EX_OFFSCREEN_GRACE:
        m_nGraceFrames = e.c;
        break;
      default: break;
    }
    ++m_nMotionCursor;
    if (e.type != EX_OFFSCREEN_GRACE) return;
  }
}

void CBullet::RunExMotions() {
  // Every step below belongs to a running motion.
  if (m_wRunningMotions == 0) return;
  const float gs = Speed();
  if (m_wRunningMotions & EX_SPEED_BURST) {
    const int t = m_burst.current;
    if (t <= kBurstFrames) {
      // Speed falls linearly from speed+5 to speed over 16 frames: at t=8 with no fraction it is
      // speed+2.5, and after t passes 16 the burst clears.
      const float s = m_fSpeed + 5.0f - (static_cast<float>(t) + m_burst.fraction) * 5.0f / 16.0f;
      m_vVelocity = Polar(m_fAngle, 1.0f) * s * gs;
    } else {
      m_wRunningMotions &= static_cast<uint16_t>(~EX_SPEED_BURST);
    }
    m_burst.TickAt(gs);
  }
  if (m_wRunningMotions & EX_ACCELERATE) {
    if (m_accel.timer.current < m_accel.frames) {
      m_vVelocity += m_accel.step * gs;
      // Near-zero velocity has no usable direction, so the angle holds until the velocity grows.
      if (std::fabs(m_vVelocity.x) > 0.0001f || std::fabs(m_vVelocity.y) > 0.0001f)
        m_fAngle = std::atan2(m_vVelocity.y, m_vVelocity.x);
    } else {
      m_wRunningMotions &= static_cast<uint16_t>(~EX_ACCELERATE);
    }
    m_accel.timer.TickAt(gs);
  }
  if (m_wRunningMotions & EX_CURVE) {
    if (m_curve.timer.current < m_curve.frames) {
      m_fAngle = WrapAngle(m_fAngle, m_curve.angleStep * gs);
      // The curve sets velocity from angle and speed each frame, replacing whatever earlier
      // motions wrote this frame.
      m_fSpeed += m_curve.speedStep * gs;
      m_vVelocity = Polar(m_fAngle, 1.0f) * m_fSpeed * gs;
    } else {
      m_wRunningMotions &= static_cast<uint16_t>(~EX_CURVE);
    }
    m_curve.timer.TickAt(gs);
  }
  static const uint16_t kTurnOrder[3] = {EX_TURN_BY, EX_TURN_TO_ANGLE, EX_TURN_TO_PLAYER};
  if (m_wRunningMotions & kTurnMotions) {
    for (uint16_t bit : kTurnOrder) {
      if ((m_wRunningMotions & bit) == 0) continue;
      // All three turn kinds share one state, so at most one set of turn parameters is live.
      BulletTurnState& t = m_turn;
      if (t.timer.current < t.framesPerTurn) {
        // During each turn period the bullet slows linearly to a stop: with 20 frames per turn, at
        // frame 5 it flies at 75% of its speed.
        const float f = (static_cast<float>(t.timer.current) + t.timer.fraction) / static_cast<float>(t.framesPerTurn);
        m_vVelocity = Polar(m_fAngle, 1.0f) * (m_fSpeed - m_fSpeed * f) * gs;
      } else {
        PlaySound(m_nExSound);
        // The count is tested after the increment, so turns at 0 never matches and turning repeats
        // without end.
        if (++t.turnsDone == t.turns) m_wRunningMotions &= static_cast<uint16_t>(~bit);
        if (bit == EX_TURN_BY)
          m_fAngle = m_fAngle + t.angle;
        else if (bit == EX_TURN_TO_ANGLE)
          m_fAngle = t.angle;
        else
          m_fAngle = WrapAngle(g_Player.AngleToPlayer(m_vPos.x, m_vPos.y), t.angle);
        m_fSpeed = t.speedAfter;
        m_vVelocity = Polar(m_fAngle, 1.0f) * m_fSpeed * gs;
        // Restarting the timer begins the next slow-down period at the new heading and speed.
        t.timer.Start(0);
      }
      t.timer.TickAt(gs);
    }
  }
  if (m_wRunningMotions & kBounceMotions) {
    float w, h;
    SpriteSize(m_type.sprMain, &w, &h);
    if (!g_GameManager.OverlapsPlayField(m_vPos.x, m_vPos.y, w, h)) {
      PlaySound(m_nExSound);
      // An axis turns only while the flight on it still points outward, so
      // a bullet that needs several frames to come back is not turned out
      // again; every frame outside still counts as a bounce.
      const float vx = std::cos(m_fAngle), vy = std::sin(m_fAngle);
      // Crossing the left or right side mirrors the heading horizontally, but only while it still
      // points outward.
      if ((m_vPos.x < 0.0f && vx < 0.0f) || (m_vPos.x >= 384.0f && vx > 0.0f)) m_fAngle = WrapAngle(-m_fAngle, -kPi);
      const bool bottom = (m_wRunningMotions & EX_BOUNCE_ALL) != 0;
      // The top always bounces; the bottom bounces only for EX_BOUNCE_ALL.
      if ((m_vPos.y < 0.0f && vy < 0.0f) || (bottom && m_vPos.y >= 448.0f && vy > 0.0f)) m_fAngle = -m_fAngle;
      m_fSpeed = m_bounce.speedAfter;
      m_vVelocity = Polar(m_fAngle, 1.0f) * m_fSpeed * gs;
      // The limit is tested after the increment, so an allowed count of 0 keeps bouncing without
      // end.
      if (++m_bounce.bouncesDone == m_bounce.bouncesAllowed) m_wRunningMotions &= static_cast<uint16_t>(~kBounceMotions);
    }
  }
}

// ---- The manager's nodes ---------------------------------------------------------------

CBulletManager::CBulletManager() { Reset(); }

void CBulletManager::Reset() {
  // The record part only: the nodes and the spare laser stay.
  std::memset(static_cast<void*>(this), 0, offsetof(CBulletManager, m_SpareLaser));
  // The slot search starts at slot 0 and wraps when it reaches the sentinel slot.
  m_pNextSlot = &m_aBullets[0];
  // The sentinel marks the end of the pool for the slot search.
  m_aBullets[BULLET_SENTINEL].m_wState = BULLET_SENTINEL_STATE;
  // Cancels drop kStarItem items unless a caller changes this later.
  m_nCancelItemType = kStarItem;
}

// Returns 0 when the update node is linked and -1 when linking fails. The draw node's result is
// not checked.
int CBulletManager::Register(const char* anmName) {
  Reset();
  // EffectColor reads through this pointer, which stays null until Register sets it.
  m_pEffectColors = EffectColorTable;
  m_pszAnmName = anmName;
  m_UpdateNode.SetCallback(&CBulletManager::OnUpdate);
  // The add callback loads the sprite file and the types when the node joins the chain; the remove
  // callback releases the file.
  m_UpdateNode.onAdded = &CBulletManager::OnAdded;
  m_UpdateNode.onRemoved = &CBulletManager::OnRemoved;
  m_UpdateNode.argument = this;
  if (g_FrameChain.AddToUpdateChain(&m_UpdateNode, BULLET_UPDATE_PRIORITY) != 0) {
    // A failed node stays linked: take it out again (its unloader runs).
    g_FrameChain.RemoveNode(&m_UpdateNode);
    return -1;
  }
  m_DrawNode.SetCallback(&CBulletManager::OnDraw);
  m_DrawNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_DrawNode, BULLET_DRAW_PRIORITY);
  return 0;
}

void CBulletManager::Unregister() {
  g_FrameChain.RemoveNode(&m_UpdateNode);
  g_FrameChain.RemoveNode(&m_DrawNode);
  // Zeroed, but with the sentinel and the slot search in place, so a spawn
  // between games stays inside the pool.
  Reset();
}

int32_t CBulletManager::OnAdded(void* argument) {
  CBulletManager* m = static_cast<CBulletManager*>(argument);
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  if (!sprites) return -1;
  // The file stays loaded across a stage transition (when it is there).
  const uint8_t* first = sprites->GetScript(BulletTypeTable[0][0]);
  const bool keep = g_Supervisor.m_nNextScene == SCENE_NEXT_STAGE && first != nullptr &&
                    sprites->ScriptSlot(first) >= BULLET_SPRITE_SLOT && sprites->ScriptSlot(first) <= BULLET_LAST_SLOT;
  // A missing name falls back to the default bullet file; a failed load returns -1 so the node is
  // not run.
  if (!keep && sprites->LoadAnm(BULLET_SPRITE_SLOT, m->m_pszAnmName ? m->m_pszAnmName : "data/etama.anm",
                                BULLET_SCRIPT_BASE) != 0)
    return -1;
  m->InitTypes();
  // The types are rebuilt and items cleared on every add, even when the file stays loaded.
  g_ItemManager.Clear();
  return 0;
}

int32_t CBulletManager::OnRemoved(void* /*argument*/) {
  // Mirrors OnAdded: the slots are released unless the next scene is a stage transition, where the
  // file is kept.
  if (g_Supervisor.m_nNextScene != SCENE_NEXT_STAGE && g_pSprtCtrlInf) {
    for (int slot = BULLET_SPRITE_SLOT; slot <= BULLET_LAST_SLOT; ++slot) g_pSprtCtrlInf->ReleaseAnm(slot);
  }
  return 0;
}

void CBulletManager::InitTypes() {
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  for (int t = 0; t < BULLET_FILLED_TYPES; ++t) {
    BulletType& type = m_aTypes[t];
    SprtInf* templates[5] = {&type.sprMain, &type.sprFlashSmall, &type.sprFlashMedium, &type.sprFlashLarge,
                             &type.sprCancel};
    for (int k = 0; k < 5; ++k) {
      if (sprites) sprites->StartScript(templates[k], BulletTypeTable[t][k]);
      // The no-z-write flag is set on every template, so each slot's copies inherit it.
      templates[k]->m_dwFlags |= SprtFlags::NoZWrite;
    }
    // The base sprite keeps the uncoloured sprite; spawns and StopAllBullets add the colour to it.
    type.sprMain.m_nBaseSprite = type.sprMain.m_nSprite;
    float w, h;
    SpriteSize(type.sprMain, &w, &h);
    const int script = BulletTypeTable[t][0];
    float box;
    // The height picks hit box and draw list, and a few script numbers refine them: for example,
    // height 16 with script 515 gives box 6 and list 3, while script 514 gives box 4 and list 4.
    if (h <= 8.0f) {
      box = 4.0f, type.drawList = 5;
    } else if (h <= 16.0f) {
      const bool small = script == 514 || script == 516 || script == 517 || script == 518;
      box = small ? 4.0f : 6.0f, type.drawList = small ? 4 : 3;
    } else if (h <= 32.0f) {
      box = script == 520 ? 5.0f : script == 521 ? 8.0f : 10.0f;
      type.drawList = script == 520 ? 1 : 2;
    } else {
      box = 24.0f, type.drawList = 0;
    }
    type.hitSize[0] = type.hitSize[1] = box;
  }
}

platform::Color CBulletManager::EffectColor(int index) const {
  // Without a table, or with an index out of range, the colour is opaque white.
  if (!m_pEffectColors || index < 0 || index >= EFFECT_COLOR_COUNT) return 0xffffffffu;
  return m_pEffectColors[index];
}

// ---- Spawning -----------------------------------------------------------------------------

int CBulletManager::SpawnBulletPattern(BulletSpawnInfo& info) {
  // The count is the one the last Update left, so slots freed this frame are not counted yet.
  if (m_nLiveBullets >= BULLET_POOL) return 0;
  // Script data outside the types and their colour maps is refused before
  // any draw: it would show no sprite or another file's.
  if (!PatternFits(*this, info)) return 0;
  info.bulletType = &m_aTypes[info.type];
  const float aim = g_Player.AngleToPlayer(info.pos.x, info.pos.y);
  bool full = false;
  // Layers run outer and ways inner; once the pool is full both loops stop, but the pattern's
  // sound still plays.
  for (int i = 0; i < info.layers && !full; ++i)
    for (int j = 0; j < info.ways; ++j)
      if (SpawnSingleBullet(info, j, i, aim) != 0) {
        full = true;
        break;
      }
  if (info.flags & BULLET_FLAG_SOUND) PlaySound(info.sound);
  // Always 0, whether the pattern spawned fully, partly or not at all.
  return 0;
}

int CBulletManager::SpawnSingleBullet(BulletSpawnInfo& info, int j, int i, float aim) {
  CBullet* b = m_pNextSlot;
  int probes = 0;
  // Probes at most a pool's worth of slots from the last spawn point and wraps at the sentinel; 1
  // means no slot is free.
  for (; probes < BULLET_POOL; ++probes) {
    if (b->m_wState == BULLET_FREE) break;
    if (++b == &m_aBullets[BULLET_SENTINEL]) b = &m_aBullets[0];
  }
  if (probes == BULLET_POOL) return 1;

  const int layers = info.layers, ways = info.ways;
  // Speeds and angles a script could not compute count as 0; the draws below
  // happen whatever the values.
  const float speed1 = FiniteOrZero(info.speed1), speed2 = FiniteOrZero(info.speed2);
  const float angle1 = FiniteOrZero(info.angle1), angle2 = FiniteOrZero(info.angle2);
  float speed = speed1;
  // Layer speeds step from speed1 toward speed2 but never reach it: with 3 layers from 3 to 1.5,
  // they are 3, 2.5 and 2.
  if (layers >= 2) speed = speed1 - (speed1 - speed2) * static_cast<float>(i) / static_cast<float>(layers);
  const float step = static_cast<float>(j) * kTwoPi / static_cast<float>(ways);
  float theta = 0.0f;
  switch (info.aimMode) {
    case AIM_FAN_AT_PLAYER:
    case AIM_FAN: {
      float offset;
      // Fan offsets alternate sides: with 3 ways and step 0.2 they are 0, -0.2 and 0.2; with 4
      // ways they are 0.1, -0.1, 0.3 and -0.3.
      if (ways % 2 != 0)
        offset = angle2 * static_cast<float>((j + 1) / 2);
      else
        offset = angle2 * static_cast<float>(j / 2) + angle2 / 2.0f;
      if (j % 2 != 0) offset = -offset;
      theta = info.aimMode == AIM_FAN_AT_PLAYER ? offset + aim + angle1 : offset + angle1;
      break;
    }
    case AIM_RING_AT_PLAYER: theta = aim + step + static_cast<float>(i) * angle2 + angle1; break;
    case AIM_RING: theta = step + static_cast<float>(i) * angle2 + angle1; break;
    // The offset rings turn by half a gap, so they fall between the shots of a plain ring with the
    // same count.
    case AIM_OFFSET_RING_AT_PLAYER: theta = aim + kPi / static_cast<float>(ways) + step + angle1; break;
    case AIM_OFFSET_RING: theta = kPi / static_cast<float>(ways) + step + angle1; break;
    // The angle falls between angle2 and angle1 from one draw.
    case AIM_RANDOM_ANGLE: theta = g_Random.NextFloat01() * (angle1 - angle2) + angle2; break;
    case AIM_RANDOM_SPEED_RING:
      theta = step + static_cast<float>(i) * angle2 + angle1;
      speed = g_Random.NextFloat01() * (speed1 - speed2) + speed2;
      break;
    case AIM_RANDOM: {
      // Two separate statements fix the draw order as angle and then speed; within one expression
      // the order of the two calls would be unspecified.
      const float r1 = g_Random.NextFloat01();
      theta = r1 * (angle1 - angle2) + angle2;
      const float r2 = g_Random.NextFloat01();
      speed = r2 * (speed1 - speed2) + speed2;
      break;
    }
    default: theta = 0.0f; break;
  }

  const BulletType& type = *info.bulletType;
  // Each slot gets its own copy of the type's sprites, so colour and script state are per bullet.
  b->m_type = type;
  b->m_wState = BULLET_ACTIVE;
  b->m_bGrazed = 0;
  b->m_tmActive.Start(0);
  b->m_fSpeed = speed;
  b->m_fAngle = WrapAngle(theta, 0.0f);
  b->m_vPos = platform::Vector3(info.pos.x, info.pos.y, 0.1f);
  b->m_vVelocity = platform::Vector3(std::cos(theta), std::sin(theta), 0.0f) * speed * Speed();
  b->m_wColor = info.color;
  b->m_nScriptMark = 0;
  b->m_nExSound = info.exSound;
  b->m_nGraceFrames = 0;
  b->m_wOffscreenFrames = 0;
  b->m_pNextInList = nullptr;
  const int offset = ColorOffset(type, info.color);
  SetSprite(&b->m_type.sprMain, type.sprMain.m_nBaseSprite + info.color);
  SetSprite(&b->m_type.sprCancel, type.sprCancel.m_nSprite + offset);

  const int flash = FlashState(info.flags);
  if (flash != BULLET_ACTIVE) {
    b->m_wState = static_cast<uint16_t>(flash);
    SprtInf* s = FlashSprite(b->m_type, flash);
    SetSprite(s, s->m_nSprite + offset);
    // A flashing bullet starts four velocity steps back along its path and moves at half to a
    // third of its velocity while flashing.
    b->m_vPos -= b->m_vVelocity * 4.0f;
  }

  std::memcpy(b->m_aExMotions, info.exMotions, sizeof b->m_aExMotions);
  // The low 16 bits of the spawn flags become the enabled mask, so any flag tested there, such as
  // the protected bit, must lie in those bits.
  b->m_wEnabledMotions = static_cast<uint16_t>(info.flags & 0xffffu);
  b->m_wRunningMotions = 0;
  b->m_nMotionCursor = 0;
  b->StartNextExMotion();

  // During the no-spawn window after a cancel, an unprotected bullet goes straight into its cancel
  // animation.
  if (m_nNoSpawnFrames != 0 && (info.flags & BULLET_FLAG_PROTECTED) == 0) b->m_wState = BULLET_CANCELLING;

  m_pNextSlot = b + 1 == &m_aBullets[BULLET_SENTINEL] ? &m_aBullets[0] : b + 1;
  return 0;
}

// ---- Frame ---------------------------------------------------------------------------------

int32_t CBulletManager::OnUpdate(void* argument) {
  // A frozen game skips the whole update: bullets, items and lasers all hold still.
  if (g_GameManager.m_bFreeze) return CHAIN_CONTINUE;
  static_cast<CBulletManager*>(argument)->Update();
  return CHAIN_CONTINUE;
}

int32_t CBulletManager::OnDraw(void* argument) {
  static_cast<CBulletManager*>(argument)->Draw();
  return CHAIN_CONTINUE;
}

namespace {

// The walks fetch this many slots ahead: three measured fastest.
constexpr ptrdiff_t kFetchAhead = 3;

}  // namespace

// The walk counts live slots, rebuilds the draw lists from empty, and moves each bullet by state.
// Lasers then update, and the no-spawn window shortens by one frame.
void CBulletManager::Update() {
  // The game speed is set only where a game or the title starts: it holds
  // through the walk, so each clock steps by the value read here (what
  // Tick reads again for every clock).
  const float gs = Speed();
  g_Player.ForgetCancelScan();
  g_ItemManager.UpdateItems();
  // With few slots in use the walk fetches just the state it tests first.
  const bool dense = MostSlotsInUse(m_nLiveBullets, BULLET_POOL);
  m_nLiveBullets = 0;
  for (CBullet*& head : m_apDrawList) head = nullptr;

  // One slot's frame. The walk takes slot 0, then 1023 down to 1.
  auto step = [&](CBullet* b) __attribute__((always_inline)) {
    if (b->m_wState == BULLET_FREE) return;
    ++m_nLiveBullets;
    bool active = b->m_wState == BULLET_ACTIVE;
    switch (b->m_wState) {
      case BULLET_FLASH_SMALL:
      case BULLET_FLASH_MEDIUM:
      case BULLET_FLASH_LARGE: {
        // Flash frames are not meant to age the bullet: this offsets the tick that every state
        // gets at the end of the step.
        b->m_tmActive.Sub(1);
        const float divisor = b->m_wState == BULLET_FLASH_SMALL ? 2.0f : b->m_wState == BULLET_FLASH_MEDIUM ? 2.5f : 3.0f;
        b->m_vPos += b->m_vVelocity / divisor;
        if (RunScript(FlashSprite(b->m_type, b->m_wState)) != 0) {
          b->m_wState = BULLET_ACTIVE;
          // A bullet whose flash ends moves and is tested in the same frame.
          active = true;
        }
        break;
      }
      case BULLET_CANCELLING:
        // A cancelling bullet drifts at half speed until its cancel script ends, then its slot is
        // freed.
        b->m_vPos += b->m_vVelocity / 2.0f;
        if (RunScript(&b->m_type.sprCancel) != 0) {
          b->Release();
          return;
        }
        break;
      default: break;
    }
    if (active) {
      b->StartNextExMotion();
      b->RunExMotions();
      // Offscreen checks wait while grace frames remain, so a bullet may start or wander outside
      // the field.
      if (b->m_nGraceFrames != 0) --b->m_nGraceFrames;
      b->m_vPos += b->m_vVelocity;
      if (b->m_nGraceFrames == 0) {
        float w, h;
        SpriteSize(b->m_type.sprMain, &w, &h);
        if (g_GameManager.OverlapsPlayField(b->m_vPos.x, b->m_vPos.y, w, h)) {
          b->m_wOffscreenFrames = 0;
        } else if (b->m_wRunningMotions & (kTurnMotions | kBounceMotions)) {
          if (++b->m_wOffscreenFrames >= kOffscreenLimit) {
            b->Release();
            return;
          }
        } else if (b->m_wOffscreenFrames == 0) {
          b->Release();
          return;
        } else {
          --b->m_wOffscreenFrames;
        }
      }
      const bool isProtected = (b->m_wEnabledMotions & BULLET_FLAG_PROTECTED) != 0;
      const platform::Vector3 size = b->HitSize();
      bool tested = false;
      if (!b->m_bGrazed && b->m_tmActive.current >= kGrazeAge) {
        // 0 means no contact, 1 a graze, and 2 a cancel that drops the player's cancel item unless
        // the bullet is protected.
        const int r = g_Player.GrazeMissesQuickly(b->m_vPos, size) ? 0 : g_Player.CheckGraze(b->m_vPos, size);
        if (r == 1) {
          b->m_bGrazed = 1;
        } else if (r == 2 && !isProtected) {
          b->m_wState = BULLET_CANCELLING;
          g_ItemManager.SpawnItem(b->m_vPos, g_Player.m_nCancelKind, ITEM_FLY);
        }
        // A graze on this frame leaves tested false, so the same frame also runs the hit test.
        tested = r != 1;
      }
      // Only grazed bullets are hit-tested, which saves the test for bullets that came close.
      if (!tested && b->m_bGrazed) {
        const int r = g_Player.CheckBulletHit(b->m_vPos, size);
        if (r == 1) {
          b->m_wState = BULLET_CANCELLING;
        } else if (r == 2 && !isProtected) {
          b->m_wState = BULLET_CANCELLING;
          g_ItemManager.SpawnItem(b->m_vPos, g_Player.m_nCancelKind, ITEM_FLY);
        }
      }
      if (b->m_type.sprMain.m_pScript) RunScript(&b->m_type.sprMain);
    }
    b->m_tmActive.TickAt(gs);
    // Prepending in walk order leaves each list in ascending slot order from slot 1, with slot 0
    // last.
    b->m_pNextInList = m_apDrawList[b->m_type.drawList];
    m_apDrawList[b->m_type.drawList] = b;
  };
  // Slots lie kilobytes apart and a step takes less time than a fetch from
  // memory: the fetch runs a few slots ahead.
  auto fetch = [dense](const CBullet* ahead) {
    if (dense)
      FetchHot(ahead);
    else
      __builtin_prefetch(&ahead->m_wState);
  };
  for (int k = 0; k < kFetchAhead; ++k) fetch(&m_aBullets[BULLET_POOL - 1 - k]);
  step(&m_aBullets[0]);
  // Stops before slot 0, which the line above already stepped; the fetch reaches only slots above
  // kFetchAhead, so it never reads below slot 0.
  for (CBullet* b = &m_aBullets[BULLET_POOL - 1]; b != &m_aBullets[0]; --b) {
    if (b - &m_aBullets[0] > kFetchAhead) fetch(b - kFetchAhead);
    step(b);
  }

  UpdateLasers();
  if (m_nNoSpawnFrames != 0) --m_nNoSpawnFrames;
}

void CBulletManager::DrawBullet(CBullet* b) {
  SprtInf* s;
  switch (b->m_wState) {
    case BULLET_FLASH_SMALL:
    case BULLET_FLASH_MEDIUM:
    case BULLET_FLASH_LARGE: s = FlashSprite(b->m_type, b->m_wState); break;
    case BULLET_CANCELLING: s = &b->m_type.sprCancel; break;
    default: s = &b->m_type.sprMain; break;
  }
  // Bullet positions are playfield-relative, so the field's origin is added for the screen.
  s->m_vPos = platform::Vector3(b->m_vPos.x + g_GameManager.m_rcPlayField.x, b->m_vPos.y + g_GameManager.m_rcPlayField.y,
                                0.05f);
  // Alpha is kept, but red, green and blue are forced to full.
  s->m_dwColor = (s->m_dwColor & 0xff000000u) | 0x00ffffffu;
  // A user value of 0 draws through DrawRotated and skips the cached turn.
  if (s->m_nUserValue == 0) {
    g_pSprtCtrlInf->DrawRotated(s);
    return;
  }
  // Most bullets fly straight: the turn of the angle drawn last frame is
  // taken again while the angle has the same bits.
  if (!b->m_DrawnTurn.Holds(b->m_fAngle)) {
    // The drawn turn is the heading plus a quarter turn, so the sprite lines up with its flight.
    b->m_fDrawnTurn = WrapAngle(b->m_fAngle, kPi / 2.0f);
    b->m_DrawnTurn.Keep(b->m_fAngle, b->m_fDrawnTurn);
  }
  s->m_vRotation.z = b->m_fDrawnTurn;
  s->m_dwFlags |= SprtFlags::RotationDirty;
  if (s->m_vRotation.z == 0.0f)
    g_pSprtCtrlInf->Draw(s);
  else
    g_pSprtCtrlInf->DrawTurnedBy(s, b->m_DrawnTurn.sine, b->m_DrawnTurn.cosine);
}

void CBulletManager::Draw() {
  if (!g_pSprtCtrlInf) return;
  for (CLaser& l : m_aLasers)
    if (l.m_bInUse) l.Draw();
  g_ItemManager.DrawItems();
  // The list walks bullets kilobytes apart: those ahead are fetched while
  // this one draws.
  const bool dense = MostSlotsInUse(m_nLiveBullets, BULLET_POOL);
  // Lists go in index order: list 0, which holds the tallest sprites, draws first, and list 5,
  // which holds sprites up to 8 high, draws last.
  for (CBullet* head : m_apDrawList) {
    // The update links each list in slot order, so fetching by slot does
    // not wait for each link in turn. With few in use, the next one in the
    // list is fetched.
    for (CBullet* b = head; b; b = b->m_pNextInList) {
      const ptrdiff_t slot = b - m_aBullets;
      // Dense fetches go by slot and stop at the pool's end; sparse ones follow the link.
      if (dense && slot + kFetchAhead < BULLET_POOL) {
        FetchHot(b + kFetchAhead);
      } else if (!dense && b->m_pNextInList) {
        FetchHot(b->m_pNextInList);
      }
      DrawBullet(b);
    }
  }
}

// ---- Cancels --------------------------------------------------------------------------------

void CBulletManager::CancelAllBullets(int mode) {
  // Modes 1 to 8 turn bullets into items and free their slots at once; other modes start the
  // cancel animation.
  const bool toItems = mode >= 1 && mode <= 8;
  for (int n = 0; n < BULLET_POOL; ++n) {
    CBullet* b = &m_aBullets[n];
    // Only active and flashing bullets count; those already cancelling are left as they are.
    if (b->m_wState < BULLET_ACTIVE || b->m_wState > BULLET_FLASH_LARGE) continue;
    if (toItems) {
      // Modes 1 and 2 drop the cancel item with the mode as its flag; modes 3 to 8 drop a flying
      // kBorderItem.
      if (mode <= 2)
        g_ItemManager.SpawnItem(b->m_vPos, m_nCancelItemType, mode);
      else
        g_ItemManager.SpawnItem(b->m_vPos, kBorderItem, ITEM_FLY);
      ClearSlot(b);
    } else {
      b->m_wState = BULLET_CANCELLING;
    }
  }
  for (CLaser& l : m_aLasers) {
    if (!l.m_bInUse) continue;
    // Protected lasers survive every mode except 10.
    if ((l.m_wFlags & LASER_FLAG_PROTECTED) && mode != 10) continue;
    if (l.m_byPhase == LASER_WARMUP || l.m_byPhase == LASER_ACTIVE) {
      l.StartFade();
      if (toItems) LaserCancelItems(*this, l, mode);
    }
    // Every laser this loop reaches has its hit end cleared, including those already past warm-up
    // or activity.
    l.m_nHitEnd = 0;
  }
  m_nNoSpawnFrames = BULLET_NO_SPAWN_FRAMES;
}

int CBulletManager::CancelAllBulletsToPoints(int cap, int laserItems) {
  // Each bullet is worth 20 more than the last, up to the cap: with cap 2050 the values run 2000,
  // 2020, 2040, 2050, 2050, and the popup turns yellow once the value reaches the cap.
  int32_t v = 2000, total = 0;
  for (int n = 0; n < BULLET_POOL; ++n) {
    CBullet* b = &m_aBullets[n];
    // Unlike the other cancels, this one counts every slot in use, cancelling and flashing bullets
    // included.
    if (b->m_wState == BULLET_FREE) continue;
    g_ItemManager.SpawnItem(b->m_vPos, m_nCancelItemType, ITEM_FLY);
    g_TextOverlay.AddScorePopup(b->m_vPos.x, b->m_vPos.y, v, v < cap ? POPUP_WHITE : POPUP_YELLOW);
    total += v;
    v = v + 20 < cap ? v + 20 : cap;
    b->m_wState = BULLET_CANCELLING;
  }
  for (CLaser& l : m_aLasers) {
    if (!l.m_bInUse) continue;
    if (l.m_byPhase == LASER_WARMUP || l.m_byPhase == LASER_ACTIVE) {
      l.StartFade();
      if (laserItems) {
        g_ItemManager.SpawnItem(l.m_vOrigin, m_nCancelItemType, ITEM_FLY);
        l.DropItems(m_nCancelItemType, ITEM_FLY);
      }
    }
    l.m_nHitEnd = 0;
  }
  m_nNoSpawnFrames = BULLET_NO_SPAWN_FRAMES;
  // The sum of all popup values, for the caller to add.
  return total;
}

void CBulletManager::CancelBulletsInRadius(const platform::Vector3& centre, float radius) {
  const float r2 = radius * radius;
  for (int n = 0; n < BULLET_POOL; ++n) {
    CBullet* b = &m_aBullets[n];
    if (b->m_wState < BULLET_ACTIVE || b->m_wState > BULLET_FLASH_LARGE) continue;
    const platform::Vector3 d = b->m_vPos - centre;
    // The distance includes z, so a bullet's depth counts toward the radius.
    if (d.x * d.x + d.y * d.y + d.z * d.z > r2) continue;
    g_ItemManager.SpawnItem(b->m_vPos, kStarItem, ITEM_FLY);
    ClearSlot(b);
  }
}

// Halts every bullet in use and resets it to colour 0 on its base sprite. Running motions are not
// cleared.
void CBulletManager::StopAllBullets() {
  for (int n = 0; n < BULLET_POOL; ++n) {
    CBullet* b = &m_aBullets[n];
    if (b->m_wState == BULLET_FREE) continue;
    b->m_vVelocity = platform::Vector3(0.0f, 0.0f, 0.0f);
    b->m_fSpeed = 0.0f;
    b->m_wColor = 0;
    SetSprite(&b->m_type.sprMain, b->m_type.sprMain.m_nBaseSprite);
  }
}

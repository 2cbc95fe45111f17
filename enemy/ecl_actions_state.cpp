// Enemy script actions: the enemy's state, sprites, effects, items, boss
// slots and the HUD's boss bar, child enemies, the native routines and the
// boss's untouchable countdown.
#include <cmath>

#include "audio/sound_player.h"
#include "core/angle.h"
#include "core/random.h"
#include "enemy/ecl_action_handlers.h"
#include "game/game_link.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/text_overlay.h"
#include "graphics/screen_effect.h"
#include "player/player.h"
#include "stage/stage_bg.h"

namespace {


// Reads bit 0 of byte 12 directly, ignoring the variable mask, so the flag opcodes take only a
// literal value.
bool FlagOn(const uint8_t* ins) { return (ins[12] & 1) != 0; }

// Does nothing when there is no sprite controller. Script numbers are offset by ENEMY_SCRIPT_BASE.
void StartSprite(SprtInf* s, int32_t script) {
  if (SprtCtrlInf* m = g_pSprtCtrlInf) m->StartScript(s, script + ENEMY_SCRIPT_BASE);
}

void SpawnChild(CEnemy* e, uint8_t* ins, bool relative) {
  // A dead enemy spawns no child. The sub index is raw. Position, life, item and score go through
  // the variable readers. The parent's variable set is passed to the child.
  if (e->m_nLife <= 0) return;
  EclParams p(e, ins);
  const int32_t sub = p.Raw(0);
  platform::Vector3 pos;
  pos.x = p.F(1);
  pos.y = p.F(2);
  pos.z = p.F(3);
  const int32_t score = p.I(6);
  const int32_t item = p.I(5);
  const int32_t life = p.I(4);
  if (relative) pos += e->m_vPos;
  g_EnemyManager.SpawnChildEnemy(sub, pos, life, item, score, e->m_Context.m_Vars);
}

void Op92(CEnemy* e, uint8_t* ins) { SpawnChild(e, ins, false); }
void Op93(CEnemy* e, uint8_t* ins) { SpawnChild(e, ins, true); }
void Op94(CEnemy*, uint8_t*) { g_EnemyManager.ConvertEnemiesToPoints(8000, 0); }
void Op95(CEnemy* e, uint8_t* ins) { StartSprite(&e->m_sprMain, EclParams(e, ins).I(0)); }

void Op97(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t side = p.I(0);
  const int32_t script = p.I(1);
  // Only sides 0 and 1 are accepted. A negative script sets the side sprite's script to -1 instead
  // of starting one.
  if (side < 0 || side > 1) return;
  if (script < 0)
    e->m_asprSide[side].m_nScript = -1;
  else
    StartSprite(&e->m_asprSide[side], script);
}

void Op98(CEnemy* e, uint8_t* ins) {
  // Reads bytes 12 and 13 raw: the death effect as signed and the colour as unsigned.
  e->m_cDeathEffect = static_cast<int8_t>(ins[12]);
  e->m_byEffectColor = ins[13];
}

void Op99(CEnemy* e, uint8_t* ins) {
  const int32_t slot = EclParams(e, ins).I(0);
  CEnemyManager& m = g_EnemyManager;
  // A slot of 0 or above claims that boss slot, overwriting any earlier occupant, and turns on the
  // boss bar with a full target. Only slots 0..3 interrupt a text marker. A negative slot releases
  // the enemy's own boss slot.
  if (slot >= 0) {
    if (slot >= BOSS_SLOTS) return;
    m.m_apBoss[slot] = e;
    g_Hud.m_bBossBar = 1;
    g_Hud.m_fBossLifeTarget = 1.0f;
    e->m_abyFlags[1] |= EnemyFlags::Boss;
    e->m_byBossIndex = static_cast<uint8_t>(slot);
    if (slot < 4) g_TextOverlay.m_aMarkers[slot].SetInterrupt(1);
    return;
  }
  // An enemy that is no boss has nothing to give up.
  if (!e->IsBoss() || e->m_byBossIndex >= BOSS_SLOTS) return;
  // Only slots 0..3 switch the boss bar off and interrupt a text marker on release.
  if (e->m_byBossIndex < 4) {
    g_Hud.m_bBossBar = 0;
    g_TextOverlay.m_aMarkers[e->m_byBossIndex].SetInterrupt(2);
  }
  // A boss whose slot another has taken since stops being one all the same;
  // the slot stays the other's.
  if (m.m_apBoss[e->m_byBossIndex] == e) m.m_apBoss[e->m_byBossIndex] = nullptr;
  e->m_abyFlags[1] &= static_cast<uint8_t>(~EnemyFlags::Boss);
  e->ReleaseAttachedEffects();
}

void Op100(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  // Colour and all four floats are read raw. Nothing is added once the attached list is full.
  const int32_t colour = p.Raw(0);
  if (colour < 0 || colour >= EFFECT_COLOR_COUNT || e->m_nAttached < 0 || e->m_nAttached >= ENEMY_ATTACHED_EFFECTS)
    return;
  CEffect* fx = g_EffectManager.SpawnEffect(13, e->m_vPos, 1, g_BulletManager.EffectColor(colour));
  fx->direction = platform::Vector3(p.RawF(1), p.RawF(2), p.RawF(3));
  e->m_fAttachedRadius = p.RawF(4);
  // The spare effect (a full ring) is never attached.
  e->m_aAttached[e->m_nAttached] = EnemyAttachedEffect{fx == g_EffectManager.Spare() ? nullptr : fx, fx->type};
  e->m_nAttached += 1;
}

void Op101(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_vHitSize = platform::Vector3(p.F(0), p.F(1), p.F(2));
}

void Op102(CEnemy* e, uint8_t* ins) { e->SetFlag(1, EnemyFlags::BodyHurts, FlagOn(ins)); }
void Op103(CEnemy* e, uint8_t* ins) { e->SetFlag(1, EnemyFlags::LosesLife, FlagOn(ins)); }
void Op104(CEnemy* e, uint8_t* ins) { e->SetFlag(1, EnemyFlags::Shootable, FlagOn(ins)); }
void Op105(CEnemy* e, uint8_t* ins) { g_SoundPlayer.PlaySoundEffect(EclParams(e, ins).I(0)); }

void Op106(CEnemy* e, uint8_t* ins) {
  // Keeps every bit of flag byte 2 outside DeathModeMask and ORs in the low three bits of byte 12.
  e->m_abyFlags[2] = static_cast<uint8_t>((e->m_abyFlags[2] & ~EnemyFlags::DeathModeMask) | (ins[12] & 7));
}

void Op107(CEnemy* e, uint8_t* ins) { e->m_nDeathSub = ins[12]; }

void Op110(CEnemy* e, uint8_t* ins) {
  const int32_t life = EclParams(e, ins).I(0);
  // Life and maximum life are set together. For the boss in slot 0, all eight HUD segments are
  // cleared, so segment marks from earlier phases go away.
  e->m_nLife = e->m_nMaxLife = life;
  if (e->IsBoss() && e->m_byBossIndex == 0)
    for (int k = 0; k < 8; ++k) g_Hud.m_afSegmentStart[k] = g_Hud.m_afSegmentEnd[k] = 0.0f;
}

void Op111(CEnemy* e, uint8_t* ins) { e->m_tmClock.Start(EclParams(e, ins).I(0)); }
void Op112(CEnemy* e, uint8_t* ins) { e->m_anLifeThreshold[0] = EclParams(e, ins).I(0); }
void Op113(CEnemy* e, uint8_t* ins) { e->m_anThresholdSub[0] = EclParams(e, ins).I(0); }

void Op114(CEnemy* e, uint8_t* ins) {
  e->m_nTimeLimit = EclParams(e, ins).I(0);
  // Restarts the clock at 0 along with the new time limit.
  e->m_tmClock.Start(0);
}

void Op115(CEnemy* e, uint8_t* ins) { e->m_nTimeoutSub = EclParams(e, ins).I(0); }
void Op116(CEnemy* e, uint8_t* ins) { e->SetFlag(1, EnemyFlags::Interacts, FlagOn(ins)); }

// The colour parameter is read only through a writable integer variable.
platform::Color EffectColour(const EclParams& p, int k) {
  // Loads the 32-bit value from wherever IntVarPointer points for parameter k, instead of going
  // through the integer reader.
  return static_cast<platform::Color>(EclParams::LoadI32(p.e->IntVarPointer(p.Place(k), p.mask, k)));
}

void Op117(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t count = p.I(1);
  const int32_t type = p.I(0);
  const platform::Color colour = EffectColour(p, 2);
  g_EffectManager.SpawnEffect(type, e->m_vPos, count, colour);
}

void Op118(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  platform::Vector3 v;
  v.x = p.F(3);
  v.y = p.F(4);
  v.z = p.F(5);
  const int32_t count = p.I(1);
  const int32_t type = p.I(0);
  const platform::Color colour = EffectColour(p, 2);
  g_EffectManager.SpawnEffectWithVelocity(type, e->m_vPos, v, count, colour);
}

platform::Vector3 ScatteredPosition(const CEnemy* e) {
  // Two random draws, x first, each giving an offset in -64..64. z is unchanged.
  platform::Vector3 pos = e->m_vPos;
  pos.x += g_Random.NextFloat01() * 128.0f - 64.0f;
  pos.y += g_Random.NextFloat01() * 128.0f - 64.0f;
  return pos;
}

void Op119(CEnemy* e, uint8_t* ins) {
  const int32_t n = EclParams(e, ins).I(0);
  const StgDataInf* rr = g_GameManager.m_pRunRecord;
  // Full power means a run record whose power, truncated to int, is at least 128.
  const bool fullPower = rr && static_cast<int>(rr->fPower) >= 128;
  for (int32_t k = 0; k < n; ++k) {
    const platform::Vector3 pos = ScatteredPosition(e);
    // At full power every item is type 1. Otherwise the first item is type 2 and the rest are type
    // 0: n 3 gives 2, 0, 0. An n of 0 or below spawns none.
    g_ItemManager.SpawnItem(pos, fullPower ? 1 : k == 0 ? 2 : 0, 0);
  }
}

void Op120(CEnemy* e, uint8_t* ins) { e->SetFlag(2, EnemyFlags::TurnSprite, FlagOn(ins)); }

void Op121(CEnemy* e, uint8_t* ins) {
  const int32_t index = EclParams(e, ins).I(0);
  // Runs the native at once with this instruction. Indices outside 0..6 are ignored.
  if (index >= 0 && index < ECL_NATIVE_COUNT) EclNativeFuncTable[index](e, ins);
}

void Op122(CEnemy* e, uint8_t* ins) {
  const int32_t index = EclParams(e, ins).I(0);
  // A negative index clears the stored native. An index in range stores the native along with this
  // instruction's offset in the loaded file. An index of 7 or above keeps the previous native.
  if (index < 0) {
    e->m_Context.m_pfnNative = nullptr;
  } else if (index < ECL_NATIVE_COUNT) {
    e->m_Context.m_pfnNative = EclNativeFuncTable[index];
    e->m_Context.m_dwNativeInstr = g_EclFile.OffsetOf(ins);
  }
}

void Op124(CEnemy* e, uint8_t* ins) { g_ItemManager.SpawnItem(e->m_vPos, EclParams(e, ins).I(0), 0); }
void Op125(CEnemy* e, uint8_t* ins) { g_StageBg.m_nLabelRequest = EclParams(e, ins).I(0); }

void Op126(CEnemy* e, uint8_t* ins) {
  g_Hud.m_nBossStars = EclParams(e, ins).I(0);
  // Also advances the game's progress by 1800.
  g_GameManager.m_nProgress += 1800;
}

void OpNop(CEnemy*, uint8_t*) {}
void Op128(CEnemy* e, uint8_t* ins) { e->m_sprMain.SetInterrupt(EclParams(e, ins).I(0)); }

void Op129(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  // Side and interrupt are read raw. Sides outside 0..1 are ignored.
  const int32_t side = p.Raw(0);
  if (side >= 0 && side <= 1) e->m_asprSide[side].SetInterrupt(p.Raw(1));
}

void Op130(CEnemy* e, uint8_t* ins) { e->SetFlag(2, EnemyFlags::NoPush, FlagOn(ins)); }
void Op132(CEnemy* e, uint8_t* ins) { e->SetFlag(1, EnemyFlags::NoBody, FlagOn(ins)); }

void Op133(CEnemy* e, uint8_t*) {
  // The timeout sub becomes the death sub, and the clock restarts at 0.
  e->m_nTimeoutSub = e->m_nDeathSub;
  e->m_tmClock.Start(0);
}

void Op135(CEnemy* e, uint8_t* ins) { e->SetFlag(2, EnemyFlags::Survival, FlagOn(ins)); }

void Op136(CEnemy* e, uint8_t* ins) {
  e->SetFlag(1, EnemyFlags::GrazeBody, FlagOn(ins));
  // Layer 2 is set whatever the flag value.
  e->m_byLayer = 2;
}

void Op137(CEnemy* e, uint8_t* ins) { e->SetFlag(2, EnemyFlags::StayOffscreen, FlagOn(ins)); }

// Clamps a trail count to 0 .. ENEMY_TRAIL_POINTS.
int16_t ClampTrail(int32_t n) { return static_cast<int16_t>(n < 0 ? 0 : n > ENEMY_TRAIL_POINTS ? ENEMY_TRAIL_POINTS : n); }

void Op138(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_byTrailMode = static_cast<uint8_t>(p.Raw(0));
  e->SetTrailLength(ClampTrail(p.I(1)));
  e->m_nTrailHitLength = ClampTrail(p.I(2));
  const int32_t step = p.I(3);
  // The step is clamped to at least 1, which keeps the vertex count division below from dividing
  // by zero.
  e->m_nTrailStep = static_cast<int16_t>(step < 1 ? 1 : step > ENEMY_TRAIL_POINTS ? ENEMY_TRAIL_POINTS : step);
  if (e->m_byTrailMode & TrailMode::Ribbon) {
    // The count is the integer quotient times 2, then capped: length 20 with step 3 gives 6 × 2 =
    // 12 vertices.
    int count = e->m_nTrailLength / e->m_nTrailStep * 2;
    if (count > ENEMY_TRAIL_VERTICES) count = ENEMY_TRAIL_VERTICES;
    if (SprtCtrlInf* s = g_pSprtCtrlInf) s->BuildStripVertices(&e->m_sprMain, e->m_aTrailVertex, count);
  }
}

void Op139(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t section = p.I(0);
  const int32_t to = p.I(2);
  const int32_t from = p.I(1);
  const int32_t colour = p.I(3);
  if (section < 0 || section >= 8) return;
  const float max = static_cast<float>(e->m_nMaxLife);
  // Segment ends are fractions of maximum life: with a maximum of 1000, from 250 to 500 gives 0.25
  // and 0.5. A maximum of 0 gives 0 for both.
  g_Hud.m_afSegmentStart[section] = e->m_nMaxLife != 0 ? static_cast<float>(from) / max : 0.0f;
  g_Hud.m_afSegmentEnd[section] = e->m_nMaxLife != 0 ? static_cast<float>(to) / max : 0.0f;
  g_Hud.m_adwSegmentColor[section] = static_cast<uint32_t>(colour);
}

void Op140(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  for (int k = 0; k < 4; ++k) g_EffectManager.m_afColorMul[k] = p.F(k);
}

void Op142(CEnemy* e, uint8_t* ins) { e->m_tmInvulnerable.Start(EclParams(e, ins).I(0)); }

void Op148(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t life = p.I(1);
  const int32_t index = p.I(0);
  const int32_t sub = p.I(2);
  const int32_t subIndex = p.I(0);
  // The index is range-checked separately for the life threshold and for its sub. Indices outside
  // 0..3 leave that array unchanged.
  if (index >= 0 && index < 4) e->m_anLifeThreshold[index] = life;
  if (subIndex >= 0 && subIndex < 4) e->m_anThresholdSub[subIndex] = sub;
}

void Op149(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t pinned = p.I(0);
  const platform::Vector3 pos(p.F(1), p.F(2), p.F(3));
  // Bit 0 of the first parameter sets the pin flag. Only when it is clear is an existing spell
  // circle moved to the given position.
  e->SetFlag(3, EnemyFlags::CirclePinned, (pinned & 1) != 0);
  if (!(pinned & 1) && e->m_pSpellCircle) e->m_pSpellCircle->position = pos;
}

void Op150(CEnemy* e, uint8_t* ins) {
  e->m_sprMain.m_vRotation.z = EclParams(e, ins).F(0);
  // Marks the rotation dirty after changing z.
  e->m_sprMain.m_dwFlags |= SprtFlags::RotationDirty;
}

void Op153(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_vHitSize2 = platform::Vector3(p.F(0), p.F(1), p.F(2));
}

void Op154(CEnemy* e, uint8_t* ins) {
  const int32_t n = EclParams(e, ins).I(0);
  // Spawns n type-1 items, each at its own scattered position.
  for (int32_t k = 0; k < n; ++k) {
    const platform::Vector3 pos = ScatteredPosition(e);
    g_ItemManager.SpawnItem(pos, 1, 0);
  }
}

void Op160(CEnemy* e, uint8_t* ins) { g_GameManager.AddQuendle(EclParams(e, ins).I(0)); }

// ---- Natives -----------------------------------------------------------------

int32_t NativeArgument(const uint8_t* ins) { return EclParams::LoadI32(ins + 16); }

void EclNativeFollowBoss(CEnemy* e, const uint8_t* ins) {
  // Does nothing when the indexed boss is absent. Otherwise copies position, velocity and angle
  // from the boss and sets Frozen.
  const CEnemy* boss = g_EnemyManager.Boss(NativeArgument(ins));
  if (!boss) return;
  e->m_vPos = boss->m_vPos;
  e->m_vVelocity = boss->m_vVelocity;
  e->m_fAngle = boss->m_fAngle;
  e->m_abyFlags[3] |= EnemyFlags::Frozen;
}

void EclNativeNone(CEnemy*, const uint8_t*) {}

constexpr float kPi = 3.14159265358979323846f;

// A bullet that flies: neither free, cancelling nor the sentinel, with a
// sprite record.
bool IsLive(const CBullet& b) {
  return b.m_wState != BULLET_FREE && b.m_wState != BULLET_CANCELLING && b.m_wState != BULLET_SENTINEL_STATE &&
         b.m_type.sprMain.m_pSprite != nullptr;
}

// The natives' shakes and flashes start at most once per frame of the
// enemy manager: a script calling them in a loop would otherwise fill the
// frame chain with screen effects.
bool ScreenEffectsAllowed() {
  // The static state is shared by every enemy. The first call of a clock value passes and later
  // calls with the same value fail: calls at 100, 100, 101 return true, false, true.
  static int32_t s_nFrame = -1;
  static bool s_bUsed = false;
  const int32_t frame = g_EnemyManager.m_tmClock.current;
  if (s_bUsed && s_nFrame == frame) return false;
  s_nFrame = frame;
  s_bUsed = true;
  return true;
}

void EclNativeCurveBullets(CEnemy*, const uint8_t* ins) {
  // Argument 1 limits the curve to colour-8 bullets, argument 2 to colour-4 bullets, and any other
  // value to no colour filter. Bullets already marked are skipped, so each bullet curves once.
  const int32_t a = NativeArgument(ins);
  if (ScreenEffectsAllowed()) {
    CScreenEffect::Create(1, 30, 12, 0, 0);
    CScreenEffect::Create(3, 4, 3, static_cast<int>(0x80ffcfcfu), 0);
  }
  const bool late = *g_GameLink.pDifficulty > 2;
  float w = 0.0f;
  for (int i = 0; i < BULLET_POOL; ++i) {
    CBullet& b = g_BulletManager.m_aBullets[i];
    if (!IsLive(b) || b.m_nScriptMark != 0) continue;
    if ((a == 1 && b.m_wColor != 8) || (a == 2 && b.m_wColor != 4)) continue;
    // Colours 2 and 4 turn one way and 6 and 8 the other, at π divided by 180..240: a draw of 0.5
    // gives π/210. Any other colour reuses the turn left by the previous bullet, starting from 0.
    if (b.m_wColor == 2 || b.m_wColor == 4)
      w = -kPi / (g_Random.NextFloat01() * 60.0f + 180.0f);
    else if (b.m_wColor == 6 || b.m_wColor == 8)
      w = kPi / (g_Random.NextFloat01() * 60.0f + 180.0f);
    b.m_fSpeed = 0.3f;
    for (BulletExMotion& m : b.m_aExMotions) m = BulletExMotion{};
    // Difficulty above 2 selects the 240-frame curve. Otherwise the 60-frame curve is used.
    if (late)
      b.SetCurveExMotion(0, 0, 240, w, 0.005263158f);
    else
      b.SetCurveExMotion(0, 0, 60, w, 0.016666668f);
    b.m_nScriptMark = 1;
  }
}

void EclNativeBurstBulletsNearEnemy(CEnemy* e, const uint8_t* ins) {
  static const float kRadius[4] = {128.0f, 192.0f, 256.0f, 999.0f};
  const int32_t a = NativeArgument(ins);
  // Arguments outside 0..3 do nothing. Only argument 0 starts the screen effects.
  if (a < 0 || a > 3) return;
  if (a == 0 && ScreenEffectsAllowed()) {
    CScreenEffect::Create(1, 32, 12, 0, 0);
    CScreenEffect::Create(3, 4, 1, static_cast<int>(0x80cfcfffu), 0);
  }
  const float radius = kRadius[a];
  for (int i = 0; i < BULLET_POOL; ++i) {
    CBullet& b = g_BulletManager.m_aBullets[i];
    if (!IsLive(b) || b.m_wColor != 2) continue;
    // The nearness test is a square: both |dx| and |dy| must be under the radius. Each colour-2
    // bullet inside it is replaced by a two-way colour-6 pattern and released.
    if (!(std::fabs(b.m_vPos.x - e->m_vPos.x) < radius && std::fabs(b.m_vPos.y - e->m_vPos.y) < radius)) continue;
    BulletSpawnInfo p{};
    p.type = 0;
    p.color = 6;
    p.pos = b.m_vPos;
    p.ways = 2;
    p.layers = 1;
    p.aimMode = 6;
    p.angle1 = 0.0f;
    p.angle2 = -kPi;
    p.speed1 = 0.7f;
    p.flags = 2;
    p.exSound = -1;
    p.SetAccelExMotion(0, 0, 180, 0.013f + g_Random.NextFloat01() * 0.005f, kPi / 2.0f);
    g_BulletManager.SpawnBulletPattern(p);
    b.Release();
  }
}

void EclNativePickBigBullet(CEnemy* e, const uint8_t*) {
  // -999 marks that no bullet was found. Otherwise the first bullet in pool order that is not
  // free, cancelling or the sentinel, and whose sprite is at least 60 wide, has its x and y
  // written to float variables 0 and 1. It is then released. At most one bullet is taken per call.
  e->m_Context.m_Vars.m_afFloat[0] = -999.0f;
  for (int i = 0; i < BULLET_POOL; ++i) {
    CBullet& b = g_BulletManager.m_aBullets[i];
    if (b.m_wState == BULLET_FREE || b.m_wState == BULLET_CANCELLING || b.m_wState == BULLET_SENTINEL_STATE) continue;
    const AnmSprite* r = b.m_type.sprMain.m_pSprite;
    if (!r || r->m_fWidth < 60.0f) continue;
    e->m_Context.m_Vars.m_afFloat[0] = b.m_vPos.x;
    e->m_Context.m_Vars.m_afFloat[1] = b.m_vPos.y;
    g_EffectManager.SpawnEffect(2, b.m_vPos, 1, 0xffffffffu);
    b.Release();
    return;
  }
}

void EclNativeSplitBullets(CEnemy*, const uint8_t* ins) {
  // Argument a turns colour kMatch[a] into kColour[a]: 6 into 15, 15 into 2, and 2 into 10.
  static const int16_t kMatch[3] = {6, 15, 2};
  static const int16_t kColour[3] = {15, 2, 10};
  const int32_t a = NativeArgument(ins);
  if (a < 0 || a > 2) return;
  const int difficulty = *g_GameLink.pDifficulty;
  const bool lunatic = difficulty == 3;
  // Argument 0 uses the first flag set. Argument 1 uses the same set only at difficulty 3, and
  // otherwise the same set as argument 2.
  const uint32_t firstFlags = a == 0 ? 0x2002u : a == 1 ? (lunatic ? 0x2002u : 2u) : 2u;
  const uint32_t laterFlags = a == 0 ? 0x2000u : a == 1 ? (lunatic ? 0x2000u : 0u) : 0u;
  for (int i = 0; i < BULLET_POOL; ++i) {
    CBullet& b = g_BulletManager.m_aBullets[i];
    if (!IsLive(b) || b.m_wColor != kMatch[a]) continue;
    BulletSpawnInfo p{};
    p.type = 6;
    p.color = kColour[a];
    p.pos = b.m_vPos;
    p.aimMode = 1;
    p.layers = 1;
    p.exSound = -1;
    p.SetOffscreenGraceExMotion(0, 0, 130);
    // The new patterns start from the bullet's angle turned by π, that is reversed.
    p.angle1 = WrapAngle(b.m_fAngle, kPi);
    // Each matched bullet becomes three patterns at 1.1, 0.7 and 0.85 times its speed. The first
    // is two ways π/2 apart above difficulty 2, and otherwise four ways π/6 apart.
    if (difficulty > 2) {
      p.angle2 = kPi / 2.0f;
      p.ways = 2;
    } else {
      p.angle2 = kPi / 6.0f;
      p.ways = 4;
    }
    p.speed1 = b.m_fSpeed * 1.1f;
    p.flags = firstFlags;
    g_BulletManager.SpawnBulletPattern(p);
    p.angle2 = kPi / 3.0f;
    p.ways = 2;
    p.speed1 = b.m_fSpeed * 0.7f;
    p.flags = laterFlags;
    g_BulletManager.SpawnBulletPattern(p);
    p.ways = 1;
    p.speed1 = b.m_fSpeed * 0.85f;
    g_BulletManager.SpawnBulletPattern(p);
    b.Release();
  }
}

void EclNativeCopyBossOrbit(CEnemy* e, const uint8_t*) {
  // The position of boss 0 becomes the orbit centre, and its radius and angular velocity are
  // copied. Orbit angle and growth are kept.
  const CEnemy* boss = g_EnemyManager.Boss(0);
  if (!boss) return;
  e->m_vMoveOrigin = boss->m_vPos;
  e->m_fOrbitRadius = boss->m_fOrbitRadius;
  e->m_fOrbitAngularVelocity = boss->m_fOrbitAngularVelocity;
}

}  // namespace

// The opcode index is the position in this list. Index 3 does nothing.
const EclNativeFunc EclNativeFuncTable[ECL_NATIVE_COUNT] = {
    EclNativeFollowBoss,    EclNativeCurveBullets,  EclNativeBurstBulletsNearEnemy, EclNativeNone,
    EclNativePickBigBullet, EclNativeCopyBossOrbit, EclNativeSplitBullets,
};

void EclUntouchableCountdown(CEnemy* e) {
  // Applies only to bosses on stage 7 or later.
  if (!e->IsBoss() || *g_GameLink.pStage < 7) return;
  const SpellCardState& sp = g_EnemyManager.m_spell;
  // While the player's bomb runs during spell card 118 or above, the boss stays hidden with the
  // counter held at 60. After that, 60 post-steps count down before Hidden clears.
  if (g_Player.m_Bomb.running && sp.m_nState != 0 && sp.m_nCard >= 118) {
    e->m_abyFlags[3] |= EnemyFlags::Hidden;
    e->m_wUntouchableFrames = 60;
  } else if (e->m_wUntouchableFrames > 0) {
    e->m_wUntouchableFrames -= 1;
  } else {
    e->m_abyFlags[3] &= static_cast<uint8_t>(~EnemyFlags::Hidden);
  }
}

// Fills only these opcode entries and the untouchable hook. Opcodes 127, 141 and 147 are installed
// as no-ops.
void InstallStateActions(EclActionTable* t) {
  t->opcodes[92] = Op92;
  t->opcodes[93] = Op93;
  t->opcodes[94] = Op94;
  t->opcodes[95] = Op95;
  t->opcodes[97] = Op97;
  t->opcodes[98] = Op98;
  t->opcodes[99] = Op99;
  t->opcodes[100] = Op100;
  t->opcodes[101] = Op101;
  t->opcodes[102] = Op102;
  t->opcodes[103] = Op103;
  t->opcodes[104] = Op104;
  t->opcodes[105] = Op105;
  t->opcodes[106] = Op106;
  t->opcodes[107] = Op107;
  t->opcodes[110] = Op110;
  t->opcodes[111] = Op111;
  t->opcodes[112] = Op112;
  t->opcodes[113] = Op113;
  t->opcodes[114] = Op114;
  t->opcodes[115] = Op115;
  t->opcodes[116] = Op116;
  t->opcodes[117] = Op117;
  t->opcodes[118] = Op118;
  t->opcodes[119] = Op119;
  t->opcodes[120] = Op120;
  t->opcodes[121] = Op121;
  t->opcodes[122] = Op122;
  t->opcodes[124] = Op124;
  t->opcodes[125] = Op125;
  t->opcodes[126] = Op126;
  t->opcodes[127] = OpNop;
  t->opcodes[128] = Op128;
  t->opcodes[129] = Op129;
  t->opcodes[130] = Op130;
  t->opcodes[132] = Op132;
  t->opcodes[133] = Op133;
  t->opcodes[135] = Op135;
  t->opcodes[136] = Op136;
  t->opcodes[137] = Op137;
  t->opcodes[138] = Op138;
  t->opcodes[139] = Op139;
  t->opcodes[140] = Op140;
  t->opcodes[141] = OpNop;
  t->opcodes[142] = Op142;
  t->opcodes[147] = OpNop;
  t->opcodes[148] = Op148;
  t->opcodes[149] = Op149;
  t->opcodes[150] = Op150;
  t->opcodes[153] = Op153;
  t->opcodes[154] = Op154;
  t->opcodes[160] = Op160;
  t->untouchable = EclUntouchableCountdown;
}

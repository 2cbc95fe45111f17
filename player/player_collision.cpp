// The player's collision services (bullet, graze, laser and item tests, the
// cancel areas, the damage its shots and boxes deal to an enemy), the graze
// reward, the protective border, and dying with its deathbomb window.
#include <cmath>
#include <cstring>

#include "game/game_manager.h"
#include "game/run_record.h"
#include "game/start_components.h"
#include "graphics/sprite_manager.h"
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

// Opaque white, used for spawned effects and to restore the player sprite after the border's red
// flashing.
constexpr platform::Color kWhite = 0xffffffffu;
constexpr int kHitSparkEffect = 5;
constexpr int kBombSparkEffect = 3;
constexpr int kDeathMarkEffect = 12;
constexpr int kDeathBurstEffect = 6;
constexpr int kGrazeEffect = 8;
constexpr int kBorderEffect = 28;
constexpr int kBorderShardEffect = 29;
// How far the laser's graze zone reaches past each side of the laser box, measured in the laser's
// unrotated frame.
constexpr float kLaserGrazeMargin = 48.0f;
// Length of the invulnerability and of the bomb cooldown that follow a border, whether it ended or
// broke.
constexpr int32_t kAfterBorderFrames = 40;
constexpr int kBorderStartMessage = 2;
constexpr int kBorderBonusMessage = 4;

// Closed intervals: touching edges overlap.
bool Overlaps(float minX, float minY, float maxX, float maxY, float minX2, float minY2, float maxX2, float maxY2) {
  return minX <= maxX2 && maxX >= minX2 && minY <= maxY2 && maxY >= minY2;
}

// Turns a centre and a full size into edges: a centre of (10, 10) with width 4 spans x from 8 to
// 12.
bool CentredOverlap(const platform::Vector3& c1, float w1, float h1, const platform::Vector3& c2, float w2,
                    float h2) {
  return Overlaps(c1.x - w1 / 2.0f, c1.y - h1 / 2.0f, c1.x + w1 / 2.0f, c1.y + h1 / 2.0f, c2.x - w2 / 2.0f,
                  c2.y - h2 / 2.0f, c2.x + w2 / 2.0f, c2.y + h2 / 2.0f);
}

CGameManager& Gm() { return g_GameManager; }

}  // namespace

// ---- Cancel areas ------------------------------------------------------------------

namespace {

// Returns the first slot whose width and radius are both zero. If none of the first
// PLAYER_CANCEL_AREAS - 1 slots is free, the last slot is returned even while in use, so the new
// area replaces it.
BulletCancelArea* FreeArea(BulletCancelArea* areas) {
  for (int i = 0; i < PLAYER_CANCEL_AREAS - 1; ++i)
    if (areas[i].width == 0.0f && areas[i].radius == 0.0f) return &areas[i];
  return &areas[PLAYER_CANCEL_AREAS - 1];
}

}  // namespace

// A rectangle is given zero frames, so the next UpdateCancelAreas clears it: it cancels only until
// that update.
BulletCancelArea* CPlayer::AddCancelRect(const platform::Vector3& position, float width, float height, int kind) {
  BulletCancelArea* a = FreeArea(m_aCancelAreas);
  *a = BulletCancelArea{};
  a->x = position.x;
  a->y = position.y;
  a->width = width;
  a->height = height;
  a->frames = 0;
  a->kind = kind;
  // The areas changed, so the cached "any area" answer in IsInCancelArea must not be reused.
  ForgetCancelScan();
  return a;
}

// A circle grows by `growth` on each of its `frames` updates and is cleared on the next one. With
// 32, 16 and 50 it reaches 32 + 50 * 16 = 832 before vanishing.
BulletCancelArea* CPlayer::AddCancelCircle(const platform::Vector3& position, float radius, float growth, int frames,
                                           int kind) {
  BulletCancelArea* a = FreeArea(m_aCancelAreas);
  *a = BulletCancelArea{};
  a->x = position.x;
  a->y = position.y;
  a->radius = radius;
  a->growth = growth;
  a->frames = frames;
  a->kind = kind;
  ForgetCancelScan();
  return a;
}

void CPlayer::UpdateCancelAreas() {
  // Damage boxes live only until the next update, so SetDamageBox must be called again every frame
  // to keep one active.
  for (BombDamageBox& b : m_aDamageBoxes) b.size.x = 0.0f;
  for (BulletCancelArea& a : m_aCancelAreas) {
    if (a.frames > 0) {
      --a.frames;
      a.radius += a.growth;
    } else {
      // Zeroing both width and radius marks the slot free for FreeArea and empty for the bit scan.
      a.radius = 0.0f;
      a.width = 0.0f;
    }
  }
  ForgetCancelScan();
}

int CPlayer::IsInCancelArea(const platform::Vector3& position, const platform::Vector3& size) {
  // Every bullet asks, every frame, and most frames have no area at all:
  // one pass without branches over the sizes' bits tells (shifted left,
  // -0 counts as 0, as it compares), kept until the areas change or the
  // next pass over the bullets starts, before the test proper.
  if (!m_bCancelScanned) {
    uint32_t any = 0;
    for (const BulletCancelArea& a : m_aCancelAreas) {
      uint32_t width, radius;
      std::memcpy(&width, &a.width, sizeof width);
      std::memcpy(&radius, &a.radius, sizeof radius);
      any |= (width | radius) << 1;
    }
    m_bAnyCancelArea = any != 0;
    m_bCancelScanned = 1;
  }
  if (!m_bAnyCancelArea) return 0;
  for (const BulletCancelArea& a : m_aCancelAreas) {
    bool match = false;
    // A nonzero width makes the slot a rectangle, tested with closed edges against the bullet's
    // box.
    if (a.width != 0.0f) {
      match = CentredOverlap(platform::Vector3(a.x, a.y, 0.0f), a.width, a.height, position, size.x, size.y);
    } else if (a.radius != 0.0f) {
      const float dx = position.x - a.x, dy = position.y - a.y;
      // A circle tests only the bullet's centre, with a strict bound: a centre exactly on the
      // radius is outside.
      match = dx * dx + dy * dy < a.radius * a.radius;
    }
    if (match) {
      m_nCancelKind = a.kind;
      // The first matching slot decides the kind that callers read from m_nCancelKind.
      return 2;
    }
  }
  return 0;
}

// An out-of-range index is ignored; a width of zero or less turns the box off.
void CPlayer::SetDamageBox(int i, const platform::Vector3& position, float width, float height, int damage) {
  if (i < 0 || i >= PLAYER_DAMAGE_BOXES) return;
  BombDamageBox& b = m_aDamageBoxes[i];
  b.position = position;
  b.size.x = width;
  b.size.y = height;
  b.damage = damage;
}

// ---- Tests --------------------------------------------------------------------------

int CPlayer::CheckBulletHit(const platform::Vector3& position, const platform::Vector3& size) {
  // Returns 2 when an area cancels the bullet, 1 on a touch and 0 otherwise. The kind defaults to
  // the star kind so that it holds whenever no area matched.
  m_nCancelKind = CANCEL_KIND_STAR;
  if (IsInCancelArea(position, size) != 0) return 2;
  if (!BoxTouches(position, size, m_vHitMin, m_vHitMax)) return 0;
  AddReplayEvent(REPLAY_EVENT_HIT);
  if (m_byState == PLAYER_BORDER)
    BreakBorder();
  else if (m_byState == PLAYER_NORMAL)
    StartDying();
  // A touch returns 1 and is recorded in the replay in any state, but only the normal and border
  // states react to it.
  return 1;
}

// Same return codes as CheckBulletHit, but this tests the graze box widened by kGrazeMargin. A
// dying or respawning player cannot graze, though a cancel area still applies.
int CPlayer::CheckGraze(const platform::Vector3& position, const platform::Vector3& size) {
  m_nCancelKind = CANCEL_KIND_STAR;
  if (IsInCancelArea(position, size) != 0) return 2;
  if (m_byState == PLAYER_RESPAWNING || m_byState == PLAYER_DYING) return 0;
  if (!BoxTouches(position, size, m_vGrazeMin, m_vGrazeMax, kGrazeMargin)) return 0;
  Graze(position);
  return 1;
}

// Rotates the player's centre about rotationCentre into the laser's own frame, so the laser can be
// tested as an axis-aligned box. Returns 1 when a hit kills or breaks the border, 2 on a graze,
// and 0 otherwise, including a hit in any other state.
int CPlayer::CheckLaserHit(const platform::Vector3& boxCentre, const platform::Vector3& boxSize,
                           const platform::Vector3& rotationCentre, float angle, int grazeAllowed) {
  const float dx = m_vPos.x - rotationCentre.x, dy = m_vPos.y - rotationCentre.y;
  const float c = std::cos(angle), s = std::sin(angle);
  // This rotates by -angle. With angle pi/2 and the player 10 below the centre (dx 0, dy 10), px =
  // cx + 10 and py = cy.
  const float px = rotationCentre.x + (c * dx + s * dy);
  const float py = rotationCentre.y + (c * dy - s * dx);
  const float hMinX = px - m_vHitHalf.x, hMaxX = px + m_vHitHalf.x;
  const float hMinY = py - m_vHitHalf.y, hMaxY = py + m_vHitHalf.y;
  const float lMinX = boxCentre.x - boxSize.x / 2.0f, lMaxX = boxCentre.x + boxSize.x / 2.0f;
  const float lMinY = boxCentre.y - boxSize.y / 2.0f, lMaxY = boxCentre.y + boxSize.y / 2.0f;
  if (Overlaps(hMinX, hMinY, hMaxX, hMaxY, lMinX, lMinY, lMaxX, lMaxY)) {
    AddReplayEvent(REPLAY_EVENT_HIT);
    if (m_byState == PLAYER_BORDER) {
      BreakBorder();
      return 1;
    }
    if (m_byState == PLAYER_NORMAL) {
      StartDying();
      return 1;
    }
    return 0;
  }
  // The graze zone is tested only when the hit box missed, so a single call never both hits and
  // grazes.
  if (grazeAllowed && Overlaps(hMinX, hMinY, hMaxX, hMaxY, lMinX - kLaserGrazeMargin, lMinY - kLaserGrazeMargin,
                               lMaxX + kLaserGrazeMargin, lMaxY + kLaserGrazeMargin)) {
    if (m_byState == PLAYER_RESPAWNING || m_byState == PLAYER_DYING) return 0;
    Graze(m_vPos);
    return 2;
  }
  return 0;
}

// ---- Damage to an enemy ------------------------------------------------------------------

namespace {

// A shot that hits stops flying; only a kind-3 shot hits on after that.
bool CanHit(const PlayerBullet& shot) {
  return shot.state == SHOT_FLYING || (shot.kind == 3 && shot.state != SHOT_FREE);
}

// A shot's box as CentredOverlap computes it.
void TakeBox(const PlayerBullet& shot, float* box) {
  box[0] = shot.position.x - shot.width / 2.0f;
  box[1] = shot.position.y - shot.height / 2.0f;
  box[2] = shot.position.x + shot.width / 2.0f;
  box[3] = shot.position.y + shot.height / 2.0f;
}

// Enters pass shot k with its box (left, top, right, bottom) into the
// bands: [0] and [2] from the band of its left or top edge to the end, [1]
// and [3] from the start to the band of its right or bottom edge.
void EnterBands(uint64_t (*bands)[PLAYER_PASS_BANDS][2], int k, const float* box) {
  // Pass index k sets bit k % 64 in word k / 64, which the static_assert keeps within two words.
  const uint64_t bit = uint64_t{1} << (k & 63);
  const int word = k >> 6;
  const float across = CPlayer::kPassBandAcross, down = CPlayer::kPassBandDown;
  const int from[2] = {CPlayer::PassBand(box[0], across), CPlayer::PassBand(box[1], down)};
  const int to[2] = {CPlayer::PassBand(box[2], across), CPlayer::PassBand(box[3], down)};
  for (int axis = 0; axis < 2; ++axis) {
    // Band table 0 (or 2) at b holds every shot whose left (top) edge band is at most b. Table 1
    // (or 3) at b holds every shot whose right (bottom) edge band is at least b. A shot spanning
    // bands 3 to 5 is found for an enemy spanning 2 to 4, but not for one spanning 0 to 2.
    for (int b = from[axis]; b < PLAYER_PASS_BANDS; ++b) bands[2 * axis][b][word] |= bit;
    for (int b = 0; b <= to[axis]; ++b) bands[2 * axis + 1][b][word] |= bit;
  }
}

static_assert(PLAYER_SHOTS <= 128, "a pass's shots fit two words");

}  // namespace

void CPlayer::BeginShotPass() {
  // Inside the pass a shot can only stop flying, so the ones that cannot
  // hit now cannot hit later in it; the damage boxes are set by the
  // player's own update, never inside it.
  int n = 0;
  for (int i = 0; i < PLAYER_SHOTS; ++i) {
    if (!CanHit(m_aShots[i])) continue;
    TakeBox(m_aShots[i], m_afPassBoxes[n]);
    // Boxes are stored in pass order; m_abPassShots maps pass index k back to its shot slot.
    m_abPassShots[n++] = static_cast<uint8_t>(i);
  }
  m_nPassShots = static_cast<uint8_t>(n);
  // Bands from the previous pass must not survive, since they would name shots under stale
  // indices.
  std::memset(m_auPassBands, 0, sizeof m_auPassBands);
  for (int k = 0; k < n; ++k) EnterBands(m_auPassBands, k, m_afPassBoxes[k]);
  bool anyBox = false;
  for (const BombDamageBox& b : m_aDamageBoxes) anyBox |= b.size.x > 0.0f;
  m_bPassAnyBox = anyBox;
  m_bShotPassOpen = 1;
}

int CPlayer::CalcDamageToEnemy(const platform::Vector3& centre, const platform::Vector3& size,
                               int32_t* bombTouched) {
  // A call in which the state timer has not advanced deals no damage and leaves *bombTouched as it
  // was.
  if (m_StateTimer.current == m_StateTimer.previous) return 0;
  if (bombTouched != nullptr) *bombTouched = 0;
  int sum = 0;
  // In a pass the boxes come from the list, kept as the shots change, and
  // only a shot whose box touches is looked at. Touching needs box[0] <=
  // right, box[2] >= left, box[1] <= bottom and box[3] >= top, so the bands
  // of those edges must allow it too: only the shots the four bands give
  // are tested, still in list order.
  const bool pass = m_bShotPassOpen != 0;
  const float left = centre.x - size.x / 2.0f, top = centre.y - size.y / 2.0f;
  const float right = centre.x + size.x / 2.0f, bottom = centre.y + size.y / 2.0f;
  uint64_t candidates[2] = {0, 0};
  if (pass) {
    const int r = PassBand(right, kPassBandAcross), l = PassBand(left, kPassBandAcross);
    // Candidates are shots whose left band is at or before the enemy's right band and whose right
    // band is at or after its left band. The vertical tables are read only when this leaves any
    // shot.
    for (int w = 0; w < 2; ++w) candidates[w] = m_auPassBands[0][r][w] & m_auPassBands[1][l][w];
    if ((candidates[0] | candidates[1]) != 0) {
      const int b = PassBand(bottom, kPassBandDown), t = PassBand(top, kPassBandDown);
      for (int w = 0; w < 2; ++w) candidates[w] &= m_auPassBands[2][b][w] & m_auPassBands[3][t][w];
    }
  }
  // In a pass, k comes from the candidate bits. Outside a pass, k walks every shot slot and is
  // advanced where the shot is taken.
  for (int k = 0, w = 0;;) {
    if (pass) {
      while (w < 2 && candidates[w] == 0) ++w;
      if (w == 2) break;
      // Popping the lowest set bit first visits candidates in ascending pass order, which is list
      // order.
      k = 64 * w + __builtin_ctzll(candidates[w]);
      candidates[w] &= candidates[w] - 1;
      const float* box = m_afPassBoxes[k];
      // Bands are coarse, so the exact edges still decide.
      if (!Overlaps(box[0], box[1], box[2], box[3], left, top, right, bottom)) continue;
    } else if (k >= PLAYER_SHOTS) {
      break;
    }
    PlayerBullet& shot = m_aShots[pass ? m_abPassShots[k] : k++];
    if (!CanHit(shot)) continue;
    if (!pass && !CentredOverlap(shot.position, shot.width, shot.height, centre, size.x, size.y)) continue;
    const bool piercing = shot.kind == 4 || shot.kind == 5;
    if (piercing && shot.age.current % 2 != 0) continue;
    int refused = 0;
    // A nonzero result from the hit handlers means the shot deals no damage on this call.
    if (shot.hit == 1) {
      refused = HitBurst(&shot, centre);  // may widen the shot
      if (pass) {
        TakeBox(shot, m_afPassBoxes[k]);
        EnterBands(m_auPassBands, k, m_afPassBoxes[k]);  // its old bands stay: more are only tested
      }
    } else if (shot.hit == 2) {
      refused = HitLaserSpark(&shot, centre);
    }
    if (refused != 0) continue;
    // During a bomb a shot deals a third of its damage, but at least 1: damage 7 gives 2, damage 2
    // gives 1.
    if (m_Bomb.running)
      sum += shot.damage / 3 < 1 ? 1 : shot.damage / 3;
    else
      sum += shot.damage;
    if (piercing) continue;
    if (shot.state == SHOT_FLYING) {
      // Only the first hit of a flying shot starts the hit script and the spark; a kind-3 shot
      // that keeps hitting skips both.
      StartScript(&shot.sprite, shot.sprite.m_nScript + 32);
      g_EffectManager.SpawnEffect(kHitSparkEffect, shot.position, 1, kWhite);
      shot.position.z = 0.1f;
    }
    shot.state = SHOT_HIT;
    if (shot.kind != 3) {
      // A stopped shot keeps drifting at an eighth of its speed: a vx of 16 becomes 2.
      shot.vx /= 8.0f;
      shot.vy /= 8.0f;
    }
  }
  // Outside bombs and focused lasers no box is set: one pass without
  // branches tells, before every enemy walks all of them.
  // A pass over the enemies asks once: no box is set inside one.
  bool anyBox = pass && m_bPassAnyBox;
  if (!pass)
    for (const BombDamageBox& b : m_aDamageBoxes) anyBox |= b.size.x > 0.0f;
  // With no active box, the loop ends before its first step.
  for (int i = 0; anyBox && i < PLAYER_DAMAGE_BOXES; ++i) {
    BombDamageBox& b = m_aDamageBoxes[i];
    if (!(b.size.x > 0.0f)) continue;
    if (!CentredOverlap(b.position, b.size.x, b.size.y, centre, size.x, size.y)) continue;
    sum += b.damage;
    b.total += b.damage;
    ++m_byHitCounter;
    // The counter is shared across enemies and frames, so a spark appears on every fourth box hit.
    // Boxes indexed below PLAYER_BOMB_BOXES use the bomb spark.
    if (m_byHitCounter % 4 == 0)
      g_EffectManager.SpawnEffect(i < PLAYER_BOMB_BOXES ? kBombSparkEffect : kHitSparkEffect, centre, 1, kWhite);
    // Only a box hit during a bomb sets *bombTouched; shot hits never do.
    if (m_Bomb.running && bombTouched != nullptr) *bombTouched = 1;
  }
  return sum;
}

// ---- Graze --------------------------------------------------------------------------

void CPlayer::Graze(const platform::Vector3& bullet) {
  CGameManager& gm = Gm();
  StgDataInf* rr = gm.m_pRunRecord;
  // Without a run record, a graze gives no count, effect, rank or score.
  if (rr == nullptr) return;
  if (!m_Bomb.running) {
    // Counters stop at 9999 for the stage and 999999 in total. A graze during a bomb is not
    // counted but still pays score, rank and bonus.
    if (rr->dwStageGraze < 9999) ++rr->dwStageGraze;
    if (rr->dwTotalGraze < 999999) ++rr->dwTotalGraze;
  }
  const platform::Vector3 mid((m_vPos.x + bullet.x) / 2.0f, (m_vPos.y + bullet.y) / 2.0f,
                              (m_vPos.z + bullet.z) / 2.0f);
  // While the border is active and the player is unfocused, the graze effect is spawned with a
  // different count and colour at the midpoint between player and bullet.
  if (m_byBorderState == BORDER_ACTIVE && !m_bFocused)
    g_EffectManager.SpawnEffect(kGrazeEffect, mid, 3, 0xffff8080u);
  else
    g_EffectManager.SpawnEffect(kGrazeEffect, mid, 1, kWhite);
  gm.RaiseRank(6);
  MarkRow(HUD_ROW_GRAZE);
  PlaySound(30);
  // The spell's extra bonus grows with m_nQuendle: 4500 gives 3 * 20 + 2500 = 2560.
  g_EnemyManager.m_spell.m_nExtraBonus += (gm.m_nQuendle / 1500) * 20 + 2500;
  rr->dwScore += 200;
  if (m_byBorderState == BORDER_ACTIVE) {
    // An active border raises both the maximum and the value: by 80 unfocused, by 30 focused.
    const int n = m_bFocused ? 30 : 80;
    gm.RaiseQuendleMax(n);
    gm.AddQuendleQuiet(n);
  }
}

// ---- Dying ----------------------------------------------------------------------------

void CPlayer::StartDying() {
  // The state timer restarts at 0 and drives UpdateDying's 30-frame fade once any deathbomb window
  // has closed.
  g_EffectManager.SpawnEffectInSlot(kDeathMarkEffect, m_vPos, EFFECT_SLOT_DEATH_MARK, PLAYER_RED);
  g_EffectManager.SpawnEffect(kDeathBurstEffect, m_vPos, 16, kWhite);
  m_byState = PLAYER_DYING;
  m_StateTimer.Start(0);
  PlaySound(4);
}

int CPlayer::UpdateDying() {
  CGameManager& gm = Gm();
  StgDataInf* rr = gm.m_pRunRecord;
  // While the deathbomb window is open the death is not yet counted, and the function returns 0
  // each frame without animating.
  if (m_nBombWindow != 0) {
    // A border that is still active at this point saves the player: BreakBorder sets the
    // invulnerable state.
    if (m_byBorderState == BORDER_ACTIVE) {
      BreakBorder();
      return 0;
    }
    --m_nBombWindow;
    // Penalties are applied once, on the frame the window reaches zero, and only when a run record
    // exists.
    if (m_nBombWindow == 0 && rr != nullptr) {
      AddReplayEvent(REPLAY_EVENT_DEATH);
      gm.m_cFullPowerChain = 0;
      g_EnemyManager.m_spell.m_nBonus = 0;
      g_EnemyManager.m_spell.m_bBonusLive = 0;
      gm.AddMisses(1.0f);
      // Lives are truncated. With lives left, power drops by 16 without going negative: 20 becomes
      // 4, and 10 becomes 0.
      if (static_cast<int>(rr->fLives) > 0) {
        if (rr->fPower <= 16.0f)
          gm.SetPower(0.0f);
        else
          gm.SetPower(rr->fPower - 16.0f);
        g_ItemManager.SpawnItem(m_vPos, 2, 2);
        for (int i = 0; i < 5; ++i) g_ItemManager.SpawnItem(m_vPos, 0, 2);
        MarkRow(HUD_ROW_POWER);
        // The points loss is truncated and then rounded down to a multiple of 10: 12345 at a
        // fraction of 0.5 gives 6172, then 6170.
        int loss = static_cast<int>(static_cast<float>(gm.m_nQuendle) * NormalFile()->header.deathFraction);
        loss -= loss % 10;
        gm.LowerQuendle(loss);
        MarkRow(HUD_ROW_POINTS);
        g_ItemManager.CancelCollect();
      } else {
        gm.SetPower(0.0f);
        for (int i = 0; i < 5; ++i) g_ItemManager.SpawnItem(m_vPos, 4, 2);
        MarkRow(HUD_ROW_POWER);
      }
      gm.LowerRank(1600);
    }
    return 0;
  }

  const int32_t c = m_StateTimer.current;
  // t runs from 0 to 1 over 30 timer frames, and fraction smooths between them. At c = 15, t is
  // 0.5: the sprite is scaled 0.5 by 2.5 with alpha 127.
  const float t = (static_cast<float>(c) + m_StateTimer.fraction) / 30.0f;
  m_Sprite.m_fScaleY = 3.0f * t + 1.0f;
  m_Sprite.m_fScaleX = 1.0f - t;
  m_Sprite.m_dwFlags |= SprtFlags::Additive | SprtFlags::ScaleDirty;
  int alpha = static_cast<int>(255.0f - 255.0f * t);
  // Past 30 frames t exceeds 1, so alpha is clamped at 0.
  if (alpha < 0) alpha = 0;
  m_Sprite.m_dwColor = (static_cast<uint32_t>(alpha) << 24) | 0xffffffu;
  m_fPrevVelX = m_fPrevVelY = 0.0f;
  // After 30 frames the player respawns at a fixed point, even when the continue menu follows.
  if (c < 30) return 0;
  m_byState = PLAYER_RESPAWNING;
  m_vPos = platform::Vector3(192.0f, 384.0f, 0.2f);
  m_StateTimer.Start(0);
  m_Sprite.m_fScaleX = m_Sprite.m_fScaleY = 3.0f;
  StartScript(&m_Sprite, PLAYER_SCRIPT_BODY);
  // With no run record or no lives left, the continue menu is raised and 0 is returned. Otherwise
  // a life is spent, bombs are refilled, and 1 is returned.
  if (rr == nullptr || static_cast<int>(rr->fLives) <= 0) {
    gm.m_byContinueMenu = 1;
    return 0;
  }
  gm.AddLives(-1.0f);
  gm.SetBombs(static_cast<float>(static_cast<int>(NormalFile()->header.bombsPerLife)));
  MarkRow(HUD_ROW_LIVES);
  MarkRow(HUD_ROW_BOMBS);
  return 1;
}

// ---- The border ------------------------------------------------------------------------

namespace {

// A dying player whose death was already counted keeps its border request
// pending: nothing may save it any more.
bool DeathCounted(const CPlayer& p) { return p.m_byState == PLAYER_DYING && p.m_nBombWindow == 0; }

}  // namespace

// A request during a bomb, dialogue, respawn, invulnerability or a counted death is only left
// pending. Inside the deathbomb window it breaks a border at once, which ends the death.
void CPlayer::StartBorder() {
  if (m_Bomb.running || DialogueRunning()) {
    m_byBorderState = BORDER_PENDING;
    return;
  }
  if (m_byState == PLAYER_RESPAWNING || m_byState == PLAYER_INVULNERABLE) {
    m_byBorderState = BORDER_PENDING;
    return;
  }
  if (m_byState == PLAYER_DYING) {
    if (m_nBombWindow != 0)
      BreakBorder();
    else
      m_byBorderState = BORDER_PENDING;
    return;
  }
  // The state timer counts down in UpdateBorder, while m_BorderLength keeps the full length for
  // the gauge.
  m_StateTimer.Start(BORDER_LENGTH);
  m_BorderLength.Start(BORDER_LENGTH);
  m_byBorderState = BORDER_ACTIVE;
  m_byState = PLAYER_BORDER;
  // Old effects are ended before the new one takes the border slot, so m_pBorderEffect is never
  // left pointing at a replaced effect.
  EndEffect(&m_pBorderEffect);
  EndEffect(&m_pInvulnEffect);
  CEffect* e = g_EffectManager.SpawnEffectInSlot(kBorderEffect, m_vPos, EFFECT_SLOT_BORDER, kWhite);
  StartScaleInterp(&e->sprite, 1.0f, 0.25f, BORDER_LENGTH);
  e->sprite.m_anVarA[0] = BORDER_LENGTH;
  e->sprite.m_vAngularVelocity.z = -e->sprite.m_vAngularVelocity.z;
  m_pBorderEffect = e;
  ShowMessage(kBorderStartMessage);
  PlaySound(32);
  PlaySound(36);
  AddReplayEvent(REPLAY_EVENT_BORDER_START);
}

void CPlayer::UpdateBorder() {
  CGameManager& gm = Gm();
  if (m_pBorderEffect != nullptr) m_pBorderEffect->position = m_vPos;
  // A length that is not positive falls back to BORDER_LENGTH, so the division never divides by
  // zero.
  const int32_t length = m_BorderLength.current > 0 ? m_BorderLength.current : BORDER_LENGTH;
  // The gauge is proportional to the time left: 270 of 540 frames gives half of kBorderGaugeFull.
  const int32_t gauge = m_StateTimer.current * kBorderGaugeFull / length;
  gm.m_nBorderGauge = gauge < 0 ? 0 : gauge;
  m_StateTimer.Sub(1);
  const int32_t c = m_StateTimer.current;
  // When the countdown runs out the border ends normally and pays its reward.
  if (c <= 0) {
    m_Sprite.m_dwColor = kWhite;
    EndBorder();
    return;
  }
  // The sprite flashes red for two frames in every four.
  m_Sprite.m_dwColor = c % 4 < 2 ? 0xffff0000u : kWhite;
  int32_t g = 48;
  // The background tint greys from 128 to 48 over the frames 540 down to 510, stays at 48, then
  // rises back toward 128 in the last 30 frames. For example, c = 29 gives 51.
  if (c >= 510)
    g = 128 - (540 - c) * 80 / 30;
  else if (c < 30)
    g = 128 - c * 80 / 30;
  const uint32_t grey = static_cast<uint32_t>(g) & 0xff;
  g_StageBg.RequestTint((0x80u << 24) | (grey << 16) | (grey << 8) | grey);
}

// A death already counted earns no reward and keeps its state.
void CPlayer::EndBorder() {
  if (DeathCounted(*this)) return;
  CGameManager& gm = Gm();
  gm.RaiseQuendleMax(10000);
  gm.AddQuendleQuiet(10000);
  // The message shows ten times m_nQuendle, while dwScore grows by m_nQuendle itself.
  const int32_t bonus = gm.m_nQuendle * 10;
  if (gm.m_pRunRecord != nullptr) gm.m_pRunRecord->dwScore += static_cast<uint32_t>(gm.m_nQuendle);
  const GameComponents& c = Components();
  // The HUD hook is optional; without it no bonus message is shown.
  if (c.hudShowBonusMessage != nullptr) c.hudShowBonusMessage(kBorderBonusMessage, bonus);
  gm.m_nBorderGauge = 0;
  PlaySound(33);
  // After the border, 40 frames of invulnerability and of bomb cooldown follow.
  m_byState = PLAYER_INVULNERABLE;
  m_StateTimer.Start(kAfterBorderFrames);
  m_nBombCooldown = kAfterBorderFrames;
  m_byBorderState = BORDER_NONE;
  EndEffect(&m_pBorderEffect);
}

// Called on a hit during a border, or inside the deathbomb window; a counted death ignores it.
void CPlayer::BreakBorder(int /*unused*/) {
  if (DeathCounted(*this)) return;
  CGameManager& gm = Gm();
  EndEffect(&m_pBorderEffect);
  CEffect* e = g_EffectManager.SpawnEffectInSlot(kBorderEffect, m_vPos, EFFECT_SLOT_BORDER, kWhite);
  // The burst grows from 0.0625 to 1.3 while fading out over 30 frames.
  StartScaleInterp(&e->sprite, 0.0625f, 1.3f, 30);
  StartAlphaInterp(&e->sprite, 0, 30, 1);
  e->sprite.m_anVarA[0] = 30;
  m_pBorderEffect = e;
  // Breaking the border forfeits the current spell bonus.
  g_EnemyManager.m_spell.m_nBonus = 0;
  g_EnemyManager.m_spell.m_bBonusLive = 0;
  m_byBorderState = BORDER_NONE;
  m_byState = PLAYER_INVULNERABLE;
  m_StateTimer.Start(kAfterBorderFrames);
  m_nBombCooldown = kAfterBorderFrames;
  gm.m_nBorderGauge = 0;
  // The cancel circle clears bullets around the player for 50 updates, growing 16 per update from
  // radius 32.
  AddCancelCircle(m_vPos, 32.0f, 16.0f, 50, CANCEL_KIND_BORDER);
  for (int k = 0; k < 32; ++k) {
    // Thirty-two shards are spaced evenly from -pi in steps of pi/16, completing a full circle.
    const float a = -kPi + static_cast<float>(k) * kPi / 16.0f;
    g_EffectManager.SpawnEffectWithVelocity(kBorderShardEffect, m_vPos,
                                            platform::Vector3(std::cos(a), std::sin(a), 0.0f), 1, kWhite);
  }
  PlaySound(7);
  PlaySound(33);
  AddReplayEvent(REPLAY_EVENT_BORDER_BREAK);
}

// The items: spawning with the arc's random target, the per-frame motion and
// pick-up test, each type's effect on the run, the full-power conversion,
// pulling every item to the player and letting them fall again, and the
// draw with the top-edge markers.
#include "bullets/item_manager.h"

#include <cmath>
#include <cstring>

#include "audio/sound_player.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/run_record.h"
#include "game/start_components.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "bullets/bullet_manager.h"
#include "player/player.h"
#include "enemy/enemy.h"
#include "stage/effect_manager.h"

// The one item manager; its constructor clears it, and the bullet manager clears it again at every
// registration.
CItemManager g_ItemManager;

// Indexed by the full-power chain after its increment, capped at 30. The first small power item
// taken at full power moves the chain from 0 to 1 and is worth 20. Only index 30 (51,200) reaches
// kChainYellow and shows yellow.
const int32_t ItemChainValues[ITEM_CHAIN_LENGTH + 1] = {
    0,    20,   30,   40,   50,   60,   70,   80,    90,    100,   200,   300,   400,   500,   600,  700,
    800,  900,  1000, 2000, 3000, 4000, 5000, 6000,  7000,  8000,  9000,  10000, 11000, 12000, 51200,
};

const int32_t PowerLevelThresholds[9] = {8, 16, 32, 48, 64, 80, 96, 128, 999};

// Counts the thresholds reached, stopping at level 8. Power 40 passes 8, 16 and 32 and stops at
// 48, so it is level 3; power 128 is level 8.
int PowerLevel(int power) {
  int level = 0;
  while (level < 8 && power >= PowerLevelThresholds[level]) ++level;
  return level;
}

namespace {

// Negative is up, since y grows downward, so a new item first rises and gravity then turns it.
constexpr float kFallSpeed = -2.2f;
constexpr float kGravity = 0.03f;
constexpr float kMaxFall = 3.0f;
constexpr int kArcFrames = 60;
// Items are freed 16 units below the field's bottom edge, where they can no longer be seen.
constexpr float kBottom = 448.0f + 16.0f;
constexpr int32_t kPointFull = 50000;
constexpr int kChainYellow = 12800;
constexpr float kMarkerLine = -8.0f;
constexpr int kConvertEffect = 0;
constexpr int kFullPowerMessage = 1;  // the HUD's "Full Power Mode!"

// The item values of the normal shot file, or these when no player is
// loaded.
const ShotFileHeader kNoShotFile = [] {
  ShotFileHeader h{};
  h.itemFlySpeed = 8.0f;
  h.itemBoxSide = 24.0f;
  h.itemCollectLine = 128.0f;
  return h;
}();

const ShotFileHeader& ShotHeader() {
  const ShotFile* f = g_Player.NormalFile();
  return f ? f->header : kNoShotFile;
}

// Read once per update and used as the per-frame step multiplier for motion and ages.
float Speed() { return g_Supervisor.m_fGameSpeed; }
// Truncates the run record's float power; 0 when there is no run record.
int Power() { return g_GameManager.m_pRunRecord ? static_cast<int>(g_GameManager.m_pRunRecord->fPower) : 0; }
// The score holds a tenth of the shown value: AddPoints(50000) adds 5,000. It needs a run record;
// Collect returns early without one.
void AddPoints(int32_t v) { g_GameManager.m_pRunRecord->dwScore += static_cast<uint32_t>(v / 10); }
void Popup(const Item* it, int32_t v, uint32_t color) { g_TextOverlay.AddScorePopup(it->m_vPos.x, it->m_vPos.y, v, color); }
void MarkRow(int row) { Components().hudMarkRow(row); }

// 50,000 above the collect line, 100 less for every whole unit below it;
// never below 0.
int32_t HeightValue(float y, float line) {
  if (y < line) return kPointFull;
  const float below = y - line;
  if (below >= 500.0f) return 0;
  const int32_t v = kPointFull - static_cast<int32_t>(below) * 100;
  return v > 0 ? v : 0;
}

// The graze count cut down to tens; 10 when that is 0.
int32_t GrazeValue() {
  // A total graze of 347 gives 340; a total under 10 gives 0 and so 10.
  const int32_t v = static_cast<int32_t>(g_GameManager.m_pRunRecord->dwTotalGraze / 10) * 10;
  return v == 0 ? 10 : v;
}

}  // namespace

Item::Item() : m_tmAge(), m_sprite() {
  m_vPos = m_vVelocity = m_vArcTarget = platform::Vector3(0.0f, 0.0f, 0.0f);
  m_cType = 0;
  m_bInUse = 0;
  m_bNormalSprite = 0;
  m_cMotion = 0;
  m_bFullValue = 0;
  m_pNextInList = nullptr;
}

CItemManager::CItemManager() { Clear(); }

// The memset also clears the spare and the list head. The tail is then pointed at the head, so the
// list is never left with a null tail.
void CItemManager::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  m_pDrawListTail = &m_DrawListHead;
}

// The search starts at m_nNextSlot and wraps, checking each slot at most once. The cursor moves
// past every slot it looks at, so the next spawn starts after the slot just taken.
Item* CItemManager::SpawnItem(const platform::Vector3& position, int type, int motion) {
  // Types outside 0-9 (script data) are not items.
  if (type < ITEM_POWER || type > ITEM_QUENDLE) return Spare();
  // At full power, small and large power items spawn as converted items instead.
  if (Power() >= FULL_POWER && (type == ITEM_POWER || type == ITEM_LARGE_POWER)) type = ITEM_CONVERTED_POWER;
  Item* it = nullptr;
  for (int probe = 0; probe < ITEM_POOL; ++probe) {
    Item* candidate = &m_aItems[m_nNextSlot];
    m_nNextSlot = m_nNextSlot + 1 >= ITEM_POOL ? 0 : m_nNextSlot + 1;
    if (!candidate->m_bInUse) {
      it = candidate;
      break;
    }
  }
  if (!it) return Spare();
  it->m_bInUse = 1;
  it->m_vPos = position;
  it->m_vVelocity = platform::Vector3(0.0f, kFallSpeed, 0.0f);
  it->m_cType = static_cast<int8_t>(type);
  it->m_cMotion = static_cast<int8_t>(motion);
  it->m_tmAge.Start(0);
  // The target's x lies in [48, 336) and its y in [-64, 128). Until the arc ends, the velocity
  // field holds the start point for the interpolation.
  if (motion == ITEM_ARC) {
    const float r1 = g_Random.NextFloat01();
    const float r2 = g_Random.NextFloat01();
    it->m_vArcTarget = platform::Vector3(r1 * 288.0f + 48.0f, r2 * 192.0f - 64.0f, 0.0f);
    it->m_vVelocity = position;
  } else if (motion == 3) {
    it->m_cMotion = ITEM_FLY;
  } else if (motion == 4) {
    it->m_cMotion = ITEM_FALL;
  }
  if (g_pSprtCtrlInf) g_pSprtCtrlInf->StartScript(&it->m_sprite, ITEM_SCRIPT_BASE + type);
  it->m_sprite.m_dwColor = 0xffffffffu;
  it->m_sprite.m_dwFlags |= SprtFlags::NoZWrite;
  it->m_bFullValue = 0;
  it->m_bNormalSprite = 1;
  return it;
}

namespace {
// Items lie over half a kilobyte apart and a draw takes less time than a
// fetch from memory: the draw's walk fetches a few slots ahead. (The
// update's walk by slot streams its lines in as well without it.)
constexpr ptrdiff_t kItemsAhead = 4;
}  // namespace

void CItemManager::UpdateItems() {
  const ShotFileHeader& h = ShotHeader();
  const platform::Vector3 box(h.itemBoxSide, h.itemBoxSide, 16.0f);
  // Set only where a game or the title starts, so it holds through the loop
  // (the ages step by it as Tick would, reading it again each time).
  const float gs = Speed();
  // The count and the draw list are rebuilt from scratch on every pass.
  m_nActiveItems = 0;
  m_DrawListHead.m_pNextInList = nullptr;
  m_pDrawListTail = &m_DrawListHead;
  bool collected = false;
  // What the flight test reads of the run and the player. Only a pick-up's
  // effect changes any of it within the loop: it is read again after each.
  bool border = false, high = false, respawning = false;
  // This is called again after each pick-up, because an effect can change the power or the border
  // state that the flight test reads.
  auto readRun = [&]() {
    border = g_Player.m_byBorderState == BORDER_ACTIVE;
    high = (Power() >= FULL_POWER || g_GameManager.m_nDifficulty >= DIFFICULTY_EXTRA) &&
           g_Player.m_vPos.y < h.itemCollectLine;
    respawning = g_Player.m_byState == PLAYER_RESPAWNING;
  };
  readRun();
  for (Item* it = &m_aItems[0]; it != &m_aItems[ITEM_POOL]; ++it) {
    if (!it->m_bInUse) continue;
    ++m_nActiveItems;
    bool moves = true;
    // Straight-line interpolation over 60 frames, using the age's fraction so partial frames
    // count. Age 30 gives t = 0.5, the midpoint. Nothing is integrated.
    if (it->m_cMotion == ITEM_ARC && it->m_tmAge.current < kArcFrames) {
      const float t = (static_cast<float>(it->m_tmAge.current) + it->m_tmAge.fraction) / 60.0f;
      it->m_vPos = it->m_vVelocity * (1.0f - t) + it->m_vArcTarget * t;
      moves = false;
    } else if (it->m_cMotion == ITEM_ARC) {
      it->m_vVelocity = platform::Vector3(0.0f, 0.0f, 0.0f);
      it->m_cMotion = ITEM_FALL;
    } else {
      // Homing: the direction to the player is computed again every frame. While the player
      // respawns, a flying item instead turns to falling with a slow upward drift.
      if (it->m_cMotion == ITEM_FLY || high || border) {
        if (respawning) {
          it->m_vVelocity.y = -0.5f;
          it->m_cMotion = ITEM_FALL;
        } else {
          const float a = g_Player.AngleToPlayer(it->m_vPos.x, it->m_vPos.y);
          it->m_vVelocity.x = std::cos(a) * h.itemFlySpeed;
          it->m_vVelocity.y = std::sin(a) * h.itemFlySpeed;
          it->m_cMotion = ITEM_FLY;
          // A flight started during the border makes a point item worth the full 50,000.
          if (border) it->m_bFullValue = 1;
        }
      } else {
        it->m_vVelocity.x = 0.0f;
        it->m_vVelocity.z = 0.0f;
        // A falling item may not rise faster than its spawn speed of -2.2.
        if (it->m_vVelocity.y < kFallSpeed) it->m_vVelocity.y = kFallSpeed;
      }
    }
    if (moves) {
      it->m_vPos += it->m_vVelocity * gs;
      // A position that is not finite (from script data) is outside the
      // field too: such an item might never reach the bottom.
      if (it->m_vPos.y >= kBottom || !std::isfinite(it->m_vPos.x) || !std::isfinite(it->m_vPos.y)) {
        it->m_bInUse = 0;
        g_GameManager.LowerRank(3);
        continue;
      }
      // Gravity scales with game speed; the fall speed is capped at 3.0.
      if (it->m_vVelocity.y < kMaxFall)
        it->m_vVelocity.y += kGravity * gs;
      else
        it->m_vVelocity.y = kMaxFall;
    }
    if (g_Player.IsInItemBox(it->m_vPos, box)) {
      AddReplayEvent(REPLAY_EVENT_ITEM);
      // The item's index in the pool is passed as its slot, which ConvertOnFullPower skips and the
      // star effect tests for parity.
      Collect(it, static_cast<int>(it - m_aItems));
      it->m_bInUse = 0;
      collected = true;
      readRun();
    } else {
      // Only items still in use age, run their sprite script and join the draw list, which stays
      // in slot order.
      it->m_tmAge.TickAt(gs);
      if (g_pSprtCtrlInf && it->m_sprite.m_pScript) g_pSprtCtrlInf->RunScript(&it->m_sprite);
      it->m_pNextInList = nullptr;
      m_pDrawListTail->m_pNextInList = it;
      m_pDrawListTail = it;
    }
  }
  // One collect sound per frame, however many items were taken.
  if (collected) g_SoundPlayer.PlaySoundEffect(ITEM_COLLECT_SOUND);
}

void CItemManager::CheckFullPower(int slot) {
  CGameManager& gm = g_GameManager;
  // Power is clamped to exactly 128. Bullets are cancelled only when the spell's state is 0, and
  // the remaining power items are converted, except the one being collected.
  if (Power() < FULL_POWER) return;
  gm.SetPower(static_cast<float>(FULL_POWER));
  if (g_EnemyManager.m_spell.m_nState == 0) g_BulletManager.CancelAllBullets(1);
  Components().hudShowMessage(kFullPowerMessage);
  ConvertOnFullPower(slot);
}

void CItemManager::Collect(Item* it, int slot) {
  CGameManager& gm = g_GameManager;
  StgDataInf* rr = gm.m_pRunRecord;
  if (!rr) return;
  const float line = ShotHeader().itemCollectLine;
  const float y = it->m_vPos.y;
  // These are read before the effect runs, since the effect can fill the gauge.
  const bool aboveLine = y < line;
  const bool gaugeFull = gm.m_nQuendle >= gm.m_nQuendleMax;
  switch (it->m_cType) {
    case ITEM_POWER:
    case ITEM_LARGE_POWER: {
      const int power = Power();
      if (power >= FULL_POWER) {
        if (it->m_cType == ITEM_LARGE_POWER) break;  // nothing more to give
        int chain = gm.m_cFullPowerChain + 1;
        // Also catches a negative chain left in the counter.
        if (chain > ITEM_CHAIN_LENGTH || chain < 0) chain = ITEM_CHAIN_LENGTH;
        gm.m_cFullPowerChain = static_cast<int8_t>(chain);
        const int32_t v = ItemChainValues[chain];
        AddPoints(v);
        Popup(it, v, v < kChainYellow ? POPUP_WHITE : POPUP_YELLOW);
      } else {
        const int oldLevel = PowerLevel(power);
        // Any power gain below full power resets the chain.
        gm.m_cFullPowerChain = 0;
        gm.AddPower(it->m_cType == ITEM_POWER ? 1 : 8);
        CheckFullPower(slot);
        AddPoints(10);
        MarkRow(HUD_ROW_POWER);
        // A level-up is detected by comparing levels before and after, including after a clamp to
        // 128.
        if (PowerLevel(Power()) != oldLevel) {
          Popup(it, -1, POPUP_LEVEL_UP);
          g_SoundPlayer.PlaySoundEffect(ITEM_LEVEL_UP_SOUND);
        } else {
          Popup(it, 10, POPUP_WHITE);
        }
      }
      // A large power item at full power breaks out before this line, so only small power items
      // raise the rank here.
      if (it->m_cType == ITEM_POWER) gm.RaiseRank(1);
      break;
    }
    case ITEM_POINT: {
      int32_t v = it->m_bFullValue ? kPointFull : HeightValue(y, line);
      const int32_t q = gm.m_nQuendle;
      // When the gauge is above 50,000, a full-value item is worth the gauge itself. Otherwise a
      // fifth of the excess is added: 46,300 with a gauge of 60,000 becomes 48,300. The result is
      // then cut to tens.
      if (v >= kPointFull && q > kPointFull)
        v = q;
      else if (v < kPointFull && q > kPointFull)
        v += (q - kPointFull) / 5;
      v = v / 10 * 10;
      Popup(it, v, aboveLine || it->m_bFullValue ? POPUP_YELLOW : POPUP_WHITE);
      AddPoints(v);
      ++rr->dwStagePoints;
      ++rr->dwTotalPoints;
      MarkRow(HUD_ROW_POINTS);
      // The extra rank uses y 128 in field units, not the shot file's collect line.
      gm.RaiseRank(y < 128.0f ? 10 : 3);
      gm.ExtendSchedule();
      break;
    }
    case ITEM_BOMB:
      // Bombs are only added while fewer than 8 are held; the rank rises either way.
      if (static_cast<int>(rr->fBombs) < 8) {
        gm.AddBombs(1.0f);
        MarkRow(HUD_ROW_BOMBS);
      }
      gm.RaiseRank(5);
      break;
    case ITEM_FULL_POWER:
      // The cancel, message and conversion run only if power was below full. Setting power and the
      // 1,000 points always apply.
      if (Power() < FULL_POWER) {
        g_BulletManager.CancelAllBullets(1);
        Components().hudShowMessage(kFullPowerMessage);
        g_SoundPlayer.PlaySoundEffect(ITEM_LEVEL_UP_SOUND);
        Popup(it, -1, POPUP_LEVEL_UP);
        ConvertOnFullPower(slot);
      }
      gm.SetPower(static_cast<float>(FULL_POWER));
      AddPoints(1000);
      Popup(it, 1000, POPUP_WHITE);
      MarkRow(HUD_ROW_POWER);
      break;
    case ITEM_EXTRA_LIFE: gm.Extend(); break;
    case ITEM_STAR: {
      const int32_t v = g_Player.m_bBombRunningForItems ? 100 : GrazeValue();
      g_TextOverlay.AddReservedScorePopup(it->m_vPos.x, it->m_vPos.y, v, POPUP_WHITE);
      AddPoints(v);
      // While a bomb runs, each item adds 10 to the gauge: even slots through AddQuendle, odd
      // slots through AddQuendleNoBorder.
      if (!g_Player.m_Bomb.running)
        gm.AddQuendle(20);
      else if (slot % 2 == 0)
        gm.AddQuendle(10);
      else
        gm.AddQuendleNoBorder(10);
      break;
    }
    case ITEM_CONVERTED_POWER: {
      if (gaugeFull) {
        const int32_t v = HeightValue(y, line) / 10 * 10;
        Popup(it, v, aboveLine ? POPUP_YELLOW : POPUP_WHITE);
        AddPoints(v);
      }
      // The gauge value always applies: 3 cards captured gives 1,300. The height points apply only
      // when the gauge was already full.
      const int32_t v = 1000 + 100 * static_cast<int32_t>(rr->dwCardsCaptured);
      if (!gaugeFull) Popup(it, v, POPUP_RED);
      gm.AddQuendle(v);
      break;
    }
    case ITEM_BORDER:
      gm.AddQuendle(30);
      gm.AddQuendleNoBorder(70);
      break;
    case ITEM_QUENDLE:
      if (gaugeFull) {
        const int32_t v = GrazeValue();
        Popup(it, v, aboveLine ? POPUP_YELLOW : POPUP_WHITE);
        AddPoints(v);
      } else {
        Popup(it, 100, POPUP_RED);
        gm.AddQuendle(100);
      }
      break;
    default: break;
  }
}

void CItemManager::ConvertOnFullPower(int keepSlot) {
  for (int slot = 0; slot < ITEM_POOL; ++slot) {
    Item* it = &m_aItems[slot];
    if (!it->m_bInUse || slot == keepSlot) continue;
    if (it->m_cType != ITEM_POWER && it->m_cType != ITEM_LARGE_POWER) continue;
    // An arcing item's velocity holds its arc's start: its motion stays.
    if (it->m_cMotion != ITEM_ARC && it->m_vVelocity.y > -0.5f) it->m_vVelocity = platform::Vector3(0.0f, -0.5f, 0.0f);
    g_EffectManager.SpawnEffect(kConvertEffect, it->m_vPos, 1, 0xffffffffu);
    it->m_cType = ITEM_CONVERTED_POWER;
    if (g_pSprtCtrlInf) g_pSprtCtrlInf->StartScript(&it->m_sprite, ITEM_SCRIPT_CONVERTED);
  }
}

// This also ends every arc early. The next update sets a homing velocity, or a fall when the
// player is respawning.
void CItemManager::CollectAll() {
  for (int slot = 0; slot < ITEM_POOL; ++slot) {
    Item* it = &m_aItems[slot];
    if (!it->m_bInUse) continue;
    it->m_cMotion = ITEM_FLY;
    it->m_vVelocity = platform::Vector3(0.0f, -0.5f, 0.0f);
  }
}

// Only flying items drop. If the run is still in a high or border state, the next update sends
// them flying again.
void CItemManager::CancelCollect() {
  for (int slot = 0; slot < ITEM_POOL; ++slot) {
    Item* it = &m_aItems[slot];
    if (!it->m_bInUse || it->m_cMotion != ITEM_FLY) continue;
    it->m_cMotion = ITEM_FALL;
    it->m_vVelocity = platform::Vector3(0.0f, -0.9f, 0.0f);
  }
}

void CItemManager::DrawItems() {
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  if (!sprites) return;
  const float ox = g_GameManager.m_rcPlayField.x, oy = g_GameManager.m_rcPlayField.y;
  // The update lists the items in slot order.
  const bool dense = MostSlotsInUse(m_nActiveItems, ITEM_POOL);
  for (Item* it = m_DrawListHead.m_pNextInList; it; it = it->m_pNextInList) {
    // The list is in slot order, so the item four slots ahead is likely to be drawn soon. The
    // bound keeps the prefetch inside the pool.
    if (dense && it - m_aItems + kItemsAhead < ITEM_POOL) FetchHot(it + kItemsAhead);
    SprtInf& s = it->m_sprite;
    s.m_vPos = platform::Vector3(it->m_vPos.x + ox, it->m_vPos.y + oy, 0.01f);
    // An item above y -8 is drawn as a marker pinned 8 units below the field's top. Its sprite is
    // switched only once, on the change.
    if (it->m_vPos.y < kMarkerLine) {
      s.m_vPos.y = oy + 8.0f;
      if (it->m_bNormalSprite) {
        sprites->SetSprite(&s, ITEM_SPRITE_MARKER + it->m_cType);
        it->m_bNormalSprite = 0;
        s.m_dwFlags |= SprtFlags::NoZWrite;
      }
      // The fade reaches its floor of 64 at 192; anything beyond (an item
      // however high) is the floor, before the float becomes an int.
      const float fade = (8.0f - it->m_vPos.y) * 255.0f / 128.0f;
      // At y -72 the fade is 80 * 255 / 128 = 159.4, giving alpha 96. Higher items stop at 64.
      const int alpha = fade < 192.0f ? 255 - static_cast<int>(fade) : 64;
      s.m_dwColor = (s.m_dwColor & 0x00ffffffu) | static_cast<uint32_t>(alpha) << 24;
    } else if (!it->m_bNormalSprite) {
      sprites->SetSprite(&s, ITEM_SPRITE_NORMAL + it->m_cType);
      it->m_bNormalSprite = 1;
      s.m_dwColor = 0xffffffffu;
      s.m_dwFlags |= SprtFlags::NoZWrite;
    }
    sprites->DrawRotated(&s);
  }
}

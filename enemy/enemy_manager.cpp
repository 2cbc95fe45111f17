// The enemy manager: registration with the stage's two enemy sprite files,
// spawning from the template, the per-frame update (rank, timelines, each
// enemy's script, movement, trail, field test, thresholds, time-out,
// sprites, body, damage, death, boss values, aim targets, draw layers) and
// the conversion of enemies into points.
#include <cmath>
#include <cstring>

#include "audio/sound_player.h"
#include "core/angle.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/ecl_actions.h"
#include "enemy/enemy.h"
#include "game/game_link.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/text_overlay.h"
#include "player/player.h"

// The single manager that the frame chain nodes, the spell-card code and the spawn paths all work
// on.
CEnemyManager g_EnemyManager;
// The three frame chain nodes are shared by the class, so registering again first unlinks the same
// nodes.
CEnemyManager::Nodes CEnemyManager::s_Nodes;

// Die walks this table cyclically, one entry per random drop, starting from the index OnAdded
// picks at random from 0 to 7.
const int8_t RandomItemDropTable[32] = {0, 0, 1, 0, 1, 0, 0, 7, 1, 1, 0, 0, 7, 1, 1, 0,
                                        1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 7, 1, 1, 1, 0, 2};

namespace {

// Rows are stages and columns are the two sprite files. A null second entry makes OnAdded load
// only one file for that stage.
const char* const kEnemyAnmFiles[][2] = {
    {"dummy", "dummy"}, {"data/stg1enm.anm", nullptr}, {"data/stg2enm.anm", nullptr}, {"data/stg3enm.anm", nullptr}};

constexpr float kPi = 3.14159265358979323846f;
constexpr int kDeathSoundEven = 2;
constexpr int kDeathSoundOdd = 3;
constexpr int kHitSound = 20;
constexpr int kScatterEffect = 4;  // + colour 0 to 7
constexpr platform::Color kEffectWhite = 0xffffffffu;

// Colours 8 and above fall back to colour 0. Colour 3 gives type 7, and colour 9 gives type 4.
int ScatterEffectType(const CEnemy* e) { return kScatterEffect + (e->m_byEffectColor < 8 ? e->m_byEffectColor : 0); }

// The run record's score (stored divided by ten) + n.
void AddScore(int64_t tenths) {
  StgDataInf* rr = g_GameManager.m_pRunRecord;
  // With no run record, or a zero or negative amount, the score is left alone.
  if (!rr || tenths <= 0) return;
  // The sum is taken in 64 bits, so a large addition cannot wrap before it is clamped to
  // kScoreLimit.
  int64_t s = static_cast<int64_t>(rr->dwScore) + tenths;
  rr->dwScore = static_cast<uint32_t>(s > kScoreLimit ? kScoreLimit : s);
}

void HideBossMarkers() {
  // The -999 position is the same one a boss without a body gets in UpdateEnemy.
  for (SprtInf& m : g_TextOverlay.m_aMarkers) m.m_vPos = platform::Vector3(-999.0f, -999.0f, -999.0f);
}

// A scaled timer may not reach a new whole value on every frame, so this is true only on frames
// where it has advanced.
bool IsNewFrame(const ScaledTimer& t) { return t.current != t.previous; }

// Directions from the player within 30 degrees of straight up.
bool InUpwardCone(const platform::Vector3& player, const platform::Vector3& pos) {
  // Straight up is an angle of -pi/2. An enemy 100 directly above the player gives atan2(-100, 0)
  // = -pi/2, which lies inside the open range from -120 to -60 degrees.
  float a = std::atan2(pos.y - player.y, pos.x - player.x);
  return a > -2.0f * kPi / 3.0f && a < -kPi / 3.0f;
}

}  // namespace

// An out-of-range stage or index gives null, and so does an entry stored as null.
const char* EnemyAnmFileNameForStage(int stage, int index) {
  if (stage < 0 || stage >= static_cast<int>(sizeof kEnemyAnmFiles / sizeof kEnemyAnmFiles[0]) || index < 0 || index > 1)
    return nullptr;
  return kEnemyAnmFiles[stage][index];
}

// ---- Registration ---------------------------------------------------------------

int CEnemyManager::RegisterChain(const char* anm1, const char* anm2) {
  CEnemyManager* m = &g_EnemyManager;
  // Unlinking first means a second registration never inserts the same nodes twice.
  CutChain();
  // Initialize zeroes the whole manager, names included, so the file names can only be stored
  // after it.
  m->Initialize();
  InstallEnemyActions();
  m->m_apszAnmName[0] = anm1;
  m->m_apszAnmName[1] = anm2;
  Nodes& n = s_Nodes;
  // The update node's add and remove hooks load and release the sprite files, so adding it to the
  // chain does the loading.
  n.update.SetCallback(&CEnemyManager::OnUpdate);
  n.update.onAdded = &CEnemyManager::OnAdded;
  n.update.onRemoved = &CEnemyManager::OnDeleted;
  n.update.argument = m;
  n.drawLow.SetCallback(&CEnemyManager::OnDrawLow);
  n.drawLow.argument = m;
  n.drawHigh.SetCallback(&CEnemyManager::OnDrawHigh);
  n.drawHigh.argument = m;
  // If any of the three insertions fails, all three nodes are unlinked and -1 is returned.
  if (g_FrameChain.AddToUpdateChain(&n.update, ENEMY_UPDATE_PRIORITY) != 0 ||
      g_FrameChain.AddToDrawChain(&n.drawLow, ENEMY_DRAW_LOW_PRIORITY) != 0 ||
      g_FrameChain.AddToDrawChain(&n.drawHigh, ENEMY_DRAW_HIGH_PRIORITY) != 0) {
    // A registration that fails leaves nothing behind: the update node's
    // removal releases whatever sprite file did load.
    CutChain();
    return -1;
  }
  return 0;
}

void CEnemyManager::CutChain() {
  g_FrameChain.RemoveNode(&s_Nodes.update);
  g_FrameChain.RemoveNode(&s_Nodes.drawLow);
  g_FrameChain.RemoveNode(&s_Nodes.drawHigh);
}

int32_t CEnemyManager::OnAdded(void* argument) {
  CEnemyManager* m = static_cast<CEnemyManager*>(argument);
  if (SprtCtrlInf* s = g_pSprtCtrlInf) {
    // Each named file goes into a consecutive sprite slot, and the first load that fails returns
    // -1. Without a sprite controller nothing is loaded, but the counters below are still reset.
    for (int i = 0; i < 2; ++i)
      if (m->m_apszAnmName[i] && s->LoadAnm(ENEMY_SPRITE_SLOT + i, m->m_apszAnmName[i], ENEMY_SCRIPT_BASE) != 0)
        return -1;
  }
  // Die drops a random item whenever this counter is a multiple of 3. A start of 0 drops on the
  // first kill, 2 on the second kill and 1 on the third.
  m->m_wKillCounter = static_cast<uint16_t>(g_Random.NextU16() % 3);
  m->m_wDropIndex = static_cast<uint16_t>(g_Random.NextU16() % 8);
  // Each registration starts with no spell card running.
  m->m_spell.m_nState = 0;
  HideBossMarkers();
  return 0;
}

int32_t CEnemyManager::OnDeleted(void*) {
  if (SprtCtrlInf* s = g_pSprtCtrlInf) {
    // Both slots are released whether or not a second file was named.
    s->ReleaseAnm(ENEMY_SPRITE_SLOT + 1);
    s->ReleaseAnm(ENEMY_SPRITE_SLOT);
  }
  HideBossMarkers();
  return 0;
}

int32_t CEnemyManager::OnUpdate(void* argument) {
  static_cast<CEnemyManager*>(argument)->Update();
  // The update always asks the chain to continue, whatever the enemies did.
  return CHAIN_CONTINUE;
}

void CEnemyManager::Initialize() {
  // Every field not set below is zero, including the enemy slots, boss slots, layer lists and the
  // sprite file names.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  CEnemy& t = m_template;
  t.m_abyFlags[0] = EnemyFlags::InUse;
  t.m_abyFlags[1] = EnemyFlags::Interacts | EnemyFlags::BodyHurts | EnemyFlags::LosesLife | EnemyFlags::Shootable;
  t.m_asprSide[0].m_nScript = -1;
  t.m_asprSide[1].m_nScript = -1;
  t.m_sprMain.m_nSprite = -1;
  t.m_asprSide[0].m_nSprite = t.m_asprSide[1].m_nSprite = -1;
  // An x of -999 marks a trail point as unfilled. ConvertEnemiesToPoints skips points at or below
  // -990.
  for (EnemyTrailPoint& p : t.m_aTrail) p.pos.x = -999.0f;
  t.m_vHitSize = platform::Vector3(12.0f, 12.0f, 12.0f);
  t.m_nLife = 1;
  t.m_nScore = 100;
  t.m_nDeathSub = -1;
  // A threshold of -1 is off, and UpdateEnemy skips the life check only while every one of them is
  // negative.
  for (int i = 0; i < 4; ++i) t.m_anLifeThreshold[i] = -1;
  t.m_nTimeLimit = -1;
  t.m_nTimerSub = -1;
  t.m_nPendingInterrupt = -1;
  t.m_fRankSpeedLo = -0.15f;
  t.m_fRankSpeedHi = 0.15f;
  t.m_bulletSpawn.sound = 7;
  t.m_bulletSpawn.exSound = 25;
  t.m_byDirection = -1;
  for (int16_t& s : t.m_awDirectionScript) s = -1;
  t.m_nTrailStep = 1;
  t.m_nTrailHead = ENEMY_TRAIL_ROOM;
  t.m_tmClock.Start(0);
  t.m_tmFire.Start(0);
  t.m_tmInvulnerable.Start(0);
  t.m_tmMove.Start(0);
}

// ---- Spawning ---------------------------------------------------------------------

CEnemy* CEnemyManager::SpawnEnemy(int sub, const platform::Vector3& pos, int32_t life, int32_t item, int32_t score,
                                  bool mirrored) {
  // An unknown sub, or a full array, returns Spare() instead of a slot.
  if (!g_EclFile.HasSub(sub)) return Spare();
  CEnemy* e = nullptr;
  // Picks the free slot with the lowest index.
  for (int i = 0; i < ENEMY_COUNT && !e; ++i)
    if (!m_aEnemies[i].IsInUse()) e = &m_aEnemies[i];
  if (!e) return Spare();
  *e = m_template;
  e->SetFlag(0, EnemyFlags::Mirrored, mirrored);
  // A negative life keeps the template's life of 1.
  if (life >= 0) e->m_nLife = life;
  e->m_vPos = pos;
  g_EclFile.StartSub(&e->m_Context, sub);
  // The script runs once at once, so what it sets, such as sprites or life, is in place before the
  // values below are taken. A script that ends right away frees the slot, but the pointer is still
  // returned.
  if (g_EclFile.RunScript(e) == -1) {
    e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
    return e;
  }
  e->m_dwSavedColor = e->m_sprMain.m_dwColor;
  e->m_nItemDrop = static_cast<int8_t>(item);
  if (score >= 0) e->m_nScore = score;
  // Max life is taken after the first script run, so a life the script sets becomes the full value
  // for the boss life ratio.
  e->m_nMaxLife = e->m_nLife;
  return e;
}

CEnemy* CEnemyManager::SpawnChildEnemy(int sub, const platform::Vector3& pos, int32_t life, int32_t item,
                                       int32_t score, const EclVariableWords& parentVars) {
  if (!g_EclFile.HasSub(sub)) return Spare();
  CEnemy* e = nullptr;
  for (int i = 0; i < ENEMY_COUNT && !e; ++i)
    if (!m_aEnemies[i].IsInUse()) e = &m_aEnemies[i];
  if (!e) return Spare();
  const EclVariableWords vars = parentVars;  // the parent may be the spare we are about to fill
  *e = m_template;
  if (life >= 0) e->m_nLife = life;
  e->m_vPos = pos;
  // The parent's variables are written after StartSub, so the child's first run sees them. No
  // mirrored flag is set, so the child keeps the template's flags.
  g_EclFile.StartSub(&e->m_Context, sub);
  e->m_Context.m_Vars = vars;
  if (g_EclFile.RunScript(e) == -1) {
    e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
    return e;
  }
  e->m_dwSavedColor = e->m_sprMain.m_dwColor;
  e->m_nItemDrop = static_cast<int8_t>(item);
  if (score >= 0) e->m_nScore = score;
  // Unlike SpawnEnemy, an explicit life is applied again after the script, so it overrides a life
  // the script set.
  if (life >= 0) e->m_nLife = life;
  e->m_nMaxLife = e->m_nLife;
  return e;
}

namespace {

// The body test at one point of an enemy, inlined into the enemy update's
// loop over its points. Most points are far from the player: the bullet
// test's answer 0 is then known without its call.
inline void CollideAt(CEnemy* e, const platform::Vector3& position, const platform::Vector3& size) {
  const bool grazeBody = (e->m_abyFlags[1] & EnemyFlags::GrazeBody) != 0;
  // The graze check runs once every 6 ticks of the enemy's clock, with the box enlarged by 1/0.7.
  // A size of 12 becomes about 17.1.
  if (grazeBody && IsNewFrame(e->m_tmClock) && e->m_tmClock.current % 6 == 0)
    g_Player.CheckGraze(position, size / 0.7f);
  // The body box is two thirds of the hit size, so 12 becomes 8.
  const platform::Vector3 body = size / 1.5f;
  if (g_Player.MissesQuickly(position, body)) return;
  // Only an answer of 1 counts. The enemy then loses 10 life, but only when it interacts, is not a
  // boss and has no graze body.
  if (g_Player.CheckBulletHit(position, body) == 1 && e->Interacts() && !e->IsBoss() && !grazeBody) e->m_nLife -= 10;
}

}  // namespace

// ---- Points ----------------------------------------------------------------------

int32_t CEnemyManager::ConvertEnemiesToPoints(int32_t cap, int32_t total) {
  // The first popup is worth 2000, and each later one is worth 30 more, up to cap. With a cap of
  // 8000 that gives 2000, 2030 and so on, reaching the cap on the 201st popup.
  int32_t v = 2000;
  auto pop = [&](const platform::Vector3& p) {
    g_ItemManager.SpawnItem(p, 6, 1);
    // Popups below the cap use white and popups at the cap use the other colour.
    g_TextOverlay.AddScorePopup(p.x, p.y, v, v < cap ? 0xffffffffu : 0xffffff00u);
    total += v;
    v = v + 30 < cap ? v + 30 : cap;
  };
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    CEnemy* e = &m_aEnemies[i];
    // Bosses are spared. Every other enemy in use gets life 0 and starts its death sub, but only
    // enemies with a graze body produce popups.
    if (!e->IsInUse() || e->IsBoss()) continue;
    e->m_nLife = 0;
    if (e->m_abyFlags[1] & EnemyFlags::GrazeBody) {
      pop(e->m_vPos);
      if (e->m_byTrailMode)
        for (int k = 0; k < e->m_nTrailLength && k < ENEMY_TRAIL_POINTS; k += 6)
          if (e->TrailAt(k).pos.x > -990.0f) pop(e->TrailAt(k).pos);  // unfilled points give nothing
    }
    e->StartDeathSub();
  }
  // The result is the total passed in plus the value of every popup.
  return total;
}

int CEnemyManager::IsBossPresent() const {
  // Returns 1 if any boss slot holds an enemy.
  for (CEnemy* b : m_apBoss)
    if (b) return 1;
  return 0;
}

CEnemy* CEnemyManager::Boss(int slot) const {
  if (slot < 0 || slot >= BOSS_SLOTS) return nullptr;
  return m_apBoss[slot];
}

// ---- The frame --------------------------------------------------------------------

void CEnemyManager::Update() {
  // While dialogue runs, rank and progress stand still.
  const bool dialogue = g_Hud.IsDialogueRunning() != 0;
  if (!dialogue) {
    int lives = 0;
    if (g_GameManager.m_pRunRecord) lives = static_cast<int>(g_GameManager.m_pRunRecord->fLives);
    if (lives > 8) lives = 8;
    if (lives < 0) lives = 0;
    // Lives are clamped to 0 through 8, so the interval runs from 2400 frames (no lives) down to
    // 480 (8 lives) and is never zero.
    const int interval = 2400 - lives * 240;
    if (IsNewFrame(m_tmClock) && m_tmClock.current % interval == 0) g_GameManager.RaiseRank(100);
    g_GameManager.m_nProgress += 1;
  }
  // The draw layer lists are rebuilt from empty each frame by UpdateEnemy.
  for (CEnemy*& l : m_apLayer) l = nullptr;
  RunTimelines();
  // Enemies lie kilobytes apart and an update takes less time than a fetch
  // from memory: with most slots in use, the lines an update reads first
  // are fetched two slots ahead.
  const bool dense = MostSlotsInUse(m_nLiveEnemies, ENEMY_COUNT);
  m_nLiveEnemies = 0;
  // All damage and targeting calls for every enemy fall inside this one player shot pass.
  g_Player.BeginShotPass();
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    if (dense && i + 2 < ENEMY_COUNT) {
      FetchHot(&m_aEnemies[i + 2]);
      FetchHot(&m_aEnemies[i + 2].m_sprMain);
    }
    if (m_aEnemies[i].IsInUse()) UpdateEnemy(&m_aEnemies[i], i);
  }
  g_Player.EndShotPass();
  // The manager clock ticks after the enemies, so rank tests during the next frame see the new
  // value.
  m_tmClock.Tick();
}

// Runs only the timelines and scripts, with no movement, collision, damage or layer lists. A
// script that ends frees its slot without OnRemoved.
void CEnemyManager::UpdateScripts() {
  RunTimelines();
  m_nLiveEnemies = 0;
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    CEnemy* e = &m_aEnemies[i];
    if (!e->IsInUse()) continue;
    m_nLiveEnemies += 1;
    if (g_EclFile.RunScript(e) == -1) {
      e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
      continue;
    }
    e->m_tmClock.Tick();
  }
  m_tmClock.Tick();
}

void CEnemyManager::UpdateEnemy(CEnemy* e, int slot) {
  // The enemy is counted before its script runs, so one whose script ends this frame is still
  // counted.
  m_nLiveEnemies += 1;
  if (g_EclFile.RunScript(e) == -1) {
    e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
    e->OnRemoved();
    return;
  }
  if (!(e->m_abyFlags[3] & EnemyFlags::Frozen)) {
    // The position is clamped both before and after the move, so neither the starting point nor
    // the result leaves the move bounds.
    e->ClampToMoveBounds();
    e->Move();
    e->ClampToMoveBounds();
    if (e->m_pSpellCircle && !(e->m_abyFlags[3] & EnemyFlags::CirclePinned)) {
      CEffect* c = e->m_pSpellCircle;
      // An unpinned circle closes 1/16 of its remaining distance to the enemy each frame. At 32
      // away it moves 2.
      c->position += (e->m_vPos - c->position) / 16.0f;
    }
  }
  // The length is read before the new point is pushed, and the off-field test below uses that
  // value.
  const int trailLength = e->m_nTrailLength;
  if (e->m_byTrailMode) e->PushTrailPoint(EnemyTrailPoint{e->m_vPos, e->m_fAngle});
  // An enemy without a main sprite is marked as having no body, and this code never clears that
  // mark.
  if (!e->m_sprMain.m_pSprite) e->m_abyFlags[1] |= EnemyFlags::NoBody;

  // Leaving the field.
  const AnmSprite* r = e->m_sprMain.m_pSprite;
  const float w = r ? r->m_fWidth : 0.0f, h = r ? r->m_fHeight : 0.0f;
  // An enemy starting outside the field is not removed until it has overlapped the field once.
  if (!e->HasNoBody() && !(e->m_abyFlags[2] & EnemyFlags::BeenOnField)) {
    if (g_GameManager.OverlapsPlayField(e->m_vPos.x, e->m_vPos.y, w, h)) e->m_abyFlags[2] |= EnemyFlags::BeenOnField;
  } else if (!e->HasNoBody() && (e->m_abyFlags[2] & EnemyFlags::BeenOnField) &&
             !(e->m_abyFlags[2] & EnemyFlags::StayOffscreen) &&
             !g_GameManager.OverlapsPlayField(e->m_vPos.x, e->m_vPos.y, w, h)) {
    // With a trail its oldest kept point must have left too; with a length
    // of 0 that is the enemy's own position.
    const platform::Vector3& old = e->m_byTrailMode && trailLength > 0 ? e->TrailAt(trailLength - 1).pos : e->m_vPos;
    if (!e->m_byTrailMode || !g_GameManager.OverlapsPlayField(old.x, old.y, w, h)) {
      e->OnRemoved();
      return;
    }
  }

  // The thresholds are mostly all off (-1): their AND is then negative and
  // the test would pass over all four.
  const int32_t* th = e->m_anLifeThreshold;
  // A single threshold of 500 with the others at -1 gives 500 & -1 & -1 & -1 = 500, so the check
  // runs.
  if ((th[0] & th[1] & th[2] & th[3]) >= 0) e->CheckLifeTriggers();
  // A negative time limit means the enemy has no time-out.
  if (e->m_nTimeLimit >= 0) e->CheckTimeoutTrigger();

  if (SprtCtrlInf* s = g_pSprtCtrlInf) {
    // The sprite script starts from the saved colour, and whatever colour it leaves is saved for
    // the next frame.
    e->m_sprMain.m_dwColor = e->m_dwSavedColor;
    s->RunScript(&e->m_sprMain);
    e->m_dwSavedColor = e->m_sprMain.m_dwColor;
    for (SprtInf& side : e->m_asprSide)
      if (side.m_nScript >= 0 && s->RunScript(&side) != 0) side.m_nScript = -1;
  }

  // The hit flag is cleared before the damage pass sets it again.
  e->m_bHitThisFrame = 0;
  if (!e->HasNoBody() && !e->IsHidden()) DamageAndTargets(e);
  // Death needs the Interacts flag. A stay death clears that flag, so the same enemy does not die
  // again.
  if (e->m_nLife <= 0 && e->Interacts()) Die(e, slot);

  // On a hit, colour 2 is shown for one frame with the flash count set to 1. The next frame clears
  // it and counts down, so hits on consecutive frames flash and sound only every other frame.
  if (e->m_byHitFlash) {
    e->m_byHitFlash -= 1;
    e->m_sprMain.m_dwFlags &= ~SprtFlags::UseColor2;
  } else if (e->m_bHitThisFrame) {
    g_SoundPlayer.PlaySoundEffect(kHitSound);
    // Only the alpha of the main colour is kept; the other channels get a fixed value.
    e->m_sprMain.m_dwColor2 = (e->m_sprMain.m_dwColor & 0xff000000u) | 0x00ff80c0u;
    e->m_sprMain.m_dwFlags |= SprtFlags::UseColor2;
    e->m_byHitFlash = 1;
  } else {
    e->m_sprMain.m_dwFlags &= ~SprtFlags::UseColor2;
  }

  if (e->IsBoss()) {
    // Only boss 0 drives the life bar, and only outside dialogue. Life 300 of 1200 gives 0.25, and
    // a max life of 0 gives 0.
    if (!g_Hud.IsDialogueRunning() && e->m_byBossIndex == 0)
      g_Hud.m_fBossLifeTarget =
          e->m_nMaxLife != 0 ? static_cast<float>(e->m_nLife) / static_cast<float>(e->m_nMaxLife) : 0.0f;
    if (e->m_byBossIndex < 4) {
      SprtInf& marker = g_TextOverlay.m_aMarkers[e->m_byBossIndex];
      // The marker follows the boss's x plus 32 on a fixed row. A boss without a body moves its
      // marker to -999.
      marker.m_vPos = platform::Vector3(e->HasNoBody() ? -999.0f : e->m_vPos.x + 32.0f, 472.0f, 0.0f);
      g_TextOverlay.m_abMarkerFlag[e->m_byBossIndex] = (e->m_sprMain.m_dwFlags & SprtFlags::UseColor2) != 0;
    }
  }
  if (e->m_nAttached > 0) e->UpdateAttachedEffects();
  // A game freeze also stops every enemy's own clock.
  if (!g_GameManager.m_bFreeze) e->m_tmClock.Tick();
  if (e->m_tmInvulnerable.current > 0) e->m_tmInvulnerable.Sub(1);
  if (e->IsInUse() && !e->HasNoBody()) {
    // A layer number out of range falls back to layer 0. Each enemy is pushed onto the front of
    // its list, so a list runs in reverse slot order.
    const int layer = e->m_byLayer < ENEMY_DRAW_LAYERS ? e->m_byLayer : 0;
    e->m_pNextInLayer = m_apLayer[layer];
    m_apLayer[layer] = e;
  }
}

void CEnemyManager::DamageAndTargets(CEnemy* e) {
  const uint8_t f1 = e->m_abyFlags[1];
  // The body test needs both Interacts and BodyHurts.
  if ((f1 & EnemyFlags::Interacts) && (f1 & EnemyFlags::BodyHurts)) {
    CollideAt(e, e->m_vPos, e->m_vHitSize);
    if (e->m_byTrailMode) {
      const int n = e->m_nTrailHitLength;
      // Trail points are tested from the second one, every sixth point, up to the trail hit
      // length.
      for (int k = 1; k < n && k < ENEMY_TRAIL_POINTS; k += 6) {
        platform::Vector3 size = e->m_vHitSize;
        // With Shrink, point k of n is scaled by 1 - k/n. For n = 30 and k = 13 that is about
        // 0.57, so a size of 12 becomes about 6.8.
        if (e->m_byTrailMode & TrailMode::Shrink) size *= 1.0f - static_cast<float>(k) / static_cast<float>(n);
        CollideAt(e, e->TrailAnyAt(k).pos, size);
      }
    }
  }
  // Damage and the bomb mark are reset each frame even for enemies that cannot be shot, so Die
  // never reads stale values.
  e->m_nDamageTaken = 0;
  e->m_bBombHit = 0;
  if (!(f1 & EnemyFlags::Interacts) || !(f1 & EnemyFlags::Shootable)) return;

  int32_t bomb1 = 0, bomb2 = 0;
  // When the quick test already shows a miss, the full damage call is skipped.
  int32_t d = g_Player.PassMissesQuickly(e->m_vPos, e->m_vHitSize)
                  ? 0
                  : g_Player.CalcDamageToEnemy(e->m_vPos, e->m_vHitSize, &bomb1);
  if (e->m_vHitSize2.x > 0.0f) {
    const int32_t d2 = g_Player.PassMissesQuickly(e->m_vPos, e->m_vHitSize2)
                           ? 0
                           : g_Player.CalcDamageToEnemy(e->m_vPos, e->m_vHitSize2, &bomb2);
    // The second box adds 40 percent of its damage, and only when neither box was hit by a bomb.
    // Damage of 20 and 10 gives 24.
    if (!bomb1 && !bomb2) d = static_cast<int32_t>(static_cast<float>(d) + static_cast<float>(d2) / 2.5f);
  }
  const bool bombHit = bomb1 || bomb2;
  e->m_bBombHit = bombHit;
  if (d > 0) {
    const bool focused = g_Player.m_bFocused != 0;
    // No quendle is gained while a bomb is running, or for focused damage to an enemy that is not
    // a boss.
    if (!g_Player.m_Bomb.running && !(!e->IsBoss() && focused)) {
      const int stage = g_GameManager.m_nStage;
      // A boss hit while unfocused uses 10 - stage; every other case uses 30 - 2 * stage. On stage
      // 3, 50 damage to an unfocused boss gives 50 / 7 * 10 = 70.
      int32_t divisor = e->IsBoss() && !focused ? 10 - stage : 30 - 2 * stage;
      if (divisor < 1) divisor = 1;  // stages past the table's reach
      int32_t gain = d / divisor * 10;
      // When the gain rounds to 0 it becomes 10: always when unfocused, and on odd clock frames
      // when focused.
      if (gain == 0 && (!focused || (e->m_tmClock.current & 1))) gain = 10;
      g_GameManager.AddQuendle(gain);
    }
    // The clamp comes before the score, so one enemy adds at most 70 / 5 = 14 tenths, or 140
    // points, per frame.
    if (d > 70) d = 70;
    AddScore(d / 5);
    if (f1 & EnemyFlags::LosesLife) {
      const SpellCardState& sp = m_spell;
      // During a spell card, shot damage is divided by 7 (at least 1), and bomb damage is divided
      // by 3 only when the bomb mark is set, otherwise it is 0. 70 shot damage becomes 10.
      if (sp.m_nState != 0) {
        if (!bombHit) {
          d = d / 7 > 0 ? d / 7 : 1;
        } else if (sp.m_nBombMark != 0) {
          d = d / 3 > 0 ? d / 3 : 1;
        } else {
          d = 0;
        }
      }
      // While invulnerable, a boss takes a ninth of the damage and any other enemy takes none.
      if (e->m_tmInvulnerable.current > 0) d = e->IsBoss() ? d / 9 : 0;
      e->m_nLife -= d;
      e->m_nDamageTaken = d;
    }
    e->m_bHitThisFrame = 1;
  }

  // Aim targets of the player's homing and aimed shots.
  platform::Vector3& t1 = g_Player.m_vHomingTarget;
  platform::Vector3& t2 = g_Player.m_vAimTarget;
  int32_t& claimed = g_Player.m_nTargetChosen;
  const platform::Vector3& pp = *g_GameLink.pPlayerPos;
  const bool character2 = *g_GameLink.pCharacter == 2;
  const float dx = std::fabs(e->m_vPos.x - pp.x);
  if (e->IsBoss()) {
    const bool wasClaimed = claimed != 0;
    // A boss takes the homing target when no boss has claimed it yet this pass, or when the boss
    // is horizontally closer to the player than the current target.
    if (!wasClaimed || dx < std::fabs(t1.x - pp.x)) t1 = e->m_vPos;
    if (character2) {
      if (InUpwardCone(pp, e->m_vPos)) {
        if (!wasClaimed || dx < std::fabs(t2.x - pp.x)) t2 = e->m_vPos;
        claimed = 1;
      }
    } else {
      claimed = 1;
    }
  }
  // Once a boss has claimed the targets, other enemies leave them alone. Otherwise the enemy with
  // the largest y takes the homing target.
  if (!claimed) {
    if (e->m_vPos.y > t1.y) t1 = e->m_vPos;
    // For character 2, the first enemy in the upward cone takes the aim target, but only while
    // that target's y is still below -900.
    if (character2 && t2.y < -900.0f && InUpwardCone(pp, e->m_vPos)) t2 = e->m_vPos;
  }
}

void CEnemyManager::Die(CEnemy* e, int slot) {
  // Clearing the thresholds and the time limit keeps both triggers from firing after death.
  for (int32_t& t : e->m_anLifeThreshold) t = -1;
  e->m_nTimeLimit = -1;
  const int mode = e->DeathModeValue();
  bool drop = false, bossPart = false;
  switch (mode) {
    case DEATH_FREE:
      AddScore(e->m_nScore / 10);
      e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
      // A freed boss gives its slot up.
      if (e->IsBoss() && e->m_byBossIndex < BOSS_SLOTS && m_apBoss[e->m_byBossIndex] == e)
        m_apBoss[e->m_byBossIndex] = nullptr;
      // A freed enemy scores, drops an item and gives up its boss slot.
      bossPart = drop = true;
      break;
    case DEATH_STAY:
      AddScore(e->m_nScore / 10);
      // A stay death keeps the slot in use but stops the enemy from interacting.
      e->m_abyFlags[1] &= static_cast<uint8_t>(~EnemyFlags::Interacts);
      bossPart = drop = true;
      break;
    case DEATH_KEEP:
      drop = true;
      break;
    case DEATH_REVIVE:
      // A revive brings the enemy back with 1 life, no longer losing life and with no death mode.
      // It gets three death effects but no score or item.
      e->m_nLife = 1;
      e->m_abyFlags[1] &= static_cast<uint8_t>(~EnemyFlags::LosesLife);
      e->m_abyFlags[2] &= static_cast<uint8_t>(~EnemyFlags::DeathModeMask);
      g_Hud.m_bBossBar = 0;
      AddReplayEvent(REPLAY_EVENT_ENEMY_GONE);
      if (e->m_cDeathEffect >= 0)
        for (int k = 0; k < 3; ++k) g_EffectManager.SpawnEffect(e->m_cDeathEffect, e->m_vPos, 1, kEffectWhite);
      break;
    default:
      break;
  }
  if (bossPart && e->IsBoss()) {
    g_Hud.m_bBossBar = 0;
    e->ReleaseAttachedEffects();
  }
  if (drop) {
    // Items from an enemy hit by a bomb get motion 1.
    const int motion = e->m_bBombHit ? 1 : 0;
    // A drop of 0 or more is a fixed item and a drop of -1 is a random one. Any lower value drops
    // nothing and leaves the kill counter alone.
    if (e->m_nItemDrop >= 0) {
      g_EffectManager.SpawnEffect(ScatterEffectType(e), e->m_vPos, 3, kEffectWhite);
      g_ItemManager.SpawnItem(e->m_vPos, e->m_nItemDrop, motion);
    } else if (e->m_nItemDrop == -1) {
      if (m_wKillCounter % 3 == 0) {
        g_EffectManager.SpawnEffect(ScatterEffectType(e), e->m_vPos, 6, kEffectWhite);
        g_ItemManager.SpawnItem(e->m_vPos, RandomItemDropTable[m_wDropIndex % 32], motion);
        m_wDropIndex = static_cast<uint16_t>((m_wDropIndex + 1) % 32);
      }
      m_wKillCounter += 1;
    }
    // A boss killed outside a spell card turns bullets and non-boss enemies into points, capped at
    // 8000 each.
    if (e->IsBoss() && m_spell.m_nState == 0) {
      int32_t total = g_BulletManager.CancelAllBulletsToPoints(8000, 1);
      total = ConvertEnemiesToPoints(8000, total);
      if (total != 0) {
        AddScore(total / 10);
        g_Hud.ShowPointBonus(total);
      }
    }
    e->m_nLife = 0;
    AddReplayEvent(REPLAY_EVENT_ENEMY_GONE);
  }
  // The death sound alternates with the parity of the slot.
  g_SoundPlayer.PlaySoundEffect(slot % 2 == 0 ? kDeathSoundEven : kDeathSoundOdd);
  if (e->m_cDeathEffect >= 0) {
    g_EffectManager.SpawnEffect(e->m_cDeathEffect, e->m_vPos, 1, kEffectWhite);
    g_EffectManager.SpawnEffect(ScatterEffectType(e), e->m_vPos, 4, kEffectWhite);
  }
  // The phase is reset before the death sub starts, and the sub is cleared so it starts only once.
  if (e->m_nDeathSub >= 0) {
    e->ResetPhase();
    g_EclFile.StartSub(&e->m_Context, e->m_nDeathSub);
    e->m_nDeathSub = -1;
  }
}

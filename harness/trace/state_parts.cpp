// The parts of the game's state (state_parts.h), each folded field by field
// after a step while what it covers is on the screen; and the state a
// playback must reproduce.
#include "harness/trace/state_parts.h"

#include <cstring>

#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "core/config.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "frontend/music_room.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/replay_manager.h"
#include "game/run_record.h"
#include "player/player.h"
#include "stage/stage_bg.h"

namespace harness {

namespace {

// Folds the timer as two values: its whole count under the given name, then its fraction always
// under "fraction", so only the count's name tells one timer from another.
void Timer(Digest& g, const char* name, const ScaledTimer& t) {
  g.Int(name, t.current);
  g.Float("fraction", t.fraction);
}

// Only x and y are folded; the vector's z never enters the digest.
void Vec(Digest& g, const char* x, const char* y, const platform::Vector3& v) {
  g.Float(x, v.x);
  g.Float(y, v.y);
}

// True only in the game scene itself, so the parts that test it fold nothing on the result screen,
// the title or the music room.
bool InGame() { return g_Supervisor.m_nScene == SCENE_GAME; }

// What a player reads off the run record: in play, and on the result
// screen that shows its figures.
bool RunShown() { return g_Supervisor.m_nScene == SCENE_GAME || g_Supervisor.m_nScene == SCENE_RESULT; }

}  // namespace

// Folded in every scene with no check: the draw count makes two steps that leave the generator in
// the same state after a different number of draws digest differently.
void RandomPart(Digest& g) {
  g.Int("state", g_Random.m_wState);
  g.Int("draws", g_Random.m_dwCallCount);
}

// Nothing at all is folded, not even the game manager's rank and gauge fields below, unless the
// game or result scene is up and a run record exists.
void RunPart(Digest& g) {
  const CGameManager& gm = g_GameManager;
  const StgDataInf* r = gm.m_pRunRecord;
  if (!RunShown() || r == nullptr) return;
  g.Int("score", r->dwScore);
  g.Int("shown", r->dwShownScore);
  g.Int("hiscore", r->dwHiScore);
  g.Float("lives", r->fLives);
  g.Float("bombs", r->fBombs);
  g.Float("power", r->fPower);
  g.Float("misses", r->fMisses);
  g.Float("bombsused", r->fBombsUsed);
  g.Int("graze", r->dwStageGraze);
  g.Int("totalgraze", r->dwTotalGraze);
  g.Int("points", r->dwStagePoints);
  g.Int("totalpoints", r->dwTotalPoints);
  g.Int("extend", r->nExtendIndex);
  g.Int("nextextend", r->dwNextExtend);
  g.Int("cards", r->dwCardsCaptured);
  g.Int("continues", r->byContinues);
  g.Int("rank", gm.m_nRank);
  g.Int("subrank", gm.m_nRankFraction);
  g.Int("rankmin", gm.m_nRankMin);
  g.Int("rankmax", gm.m_nRankMax);
  g.Int("quendle", gm.m_nQuendle);
  g.Int("quendlemax", gm.m_nQuendleMax);
  g.Int("border", gm.m_nBorderGauge);
  g.Int("chain", gm.m_cFullPowerChain);
  g.Int("shottype", gm.m_byShotType);
  g.Int("difficulty", gm.m_nDifficulty);
  g.Int("progress", gm.m_nProgress);
  g.Hex("modes", gm.m_dwModeFlags);
  // The slow rate is not a stored field: it is computed by ComputeSlowRate at the moment of
  // folding, from whatever that reads after the step.
  g.Float("slowrate", ComputeSlowRate());
}

// The player's own fields first, then one record per shot in use; nothing outside the game scene.
void PlayerPart(Digest& g) {
  const CPlayer& p = g_Player;
  if (!InGame()) return;
  Vec(g, "x", "y", p.m_vPos);
  g.Int("state", p.m_byState);
  g.Int("focused", p.m_bFocused);
  g.Int("formation", p.m_byFormation);
  g.Int("border", p.m_byBorderState);
  Timer(g, "statetimer", p.m_StateTimer);
  Timer(g, "shottimer", p.m_ShotTimer);
  Vec(g, "opt1x", "opt1y", p.m_avOptionPos[0]);
  Vec(g, "opt2x", "opt2y", p.m_avOptionPos[1]);
  g.Int("bombwindow", p.m_nBombWindow);
  g.Int("bombcooldown", p.m_nBombCooldown);
  g.Int("bomb", p.m_Bomb.running);
  g.Int("bombfocused", p.m_Bomb.focused);
  Timer(g, "bombtimer", p.m_Bomb.timer);
  // A free shot slot adds nothing; each shot in use is opened by a record carrying its pool index,
  // so the same shots held in other slots digest differently.
  for (int i = 0; i < PLAYER_SHOTS; ++i) {
    const PlayerBullet& s = p.m_aShots[i];
    if (s.state == SHOT_FREE) continue;
    g.Record("shot", i);
    Vec(g, "x", "y", s.position);
    g.Float("vx", s.vx);
    g.Float("vy", s.vy);
    g.Float("speed", s.speed);
    g.Float("angle", s.angle);
    g.Int("state", s.state);
    g.Int("kind", s.kind);
    g.Int("damage", s.damage);
    Timer(g, "age", s.age);
  }
}

// The manager's live count, kill counter and drop index first, then one indexed record per enemy
// in use.
void EnemiesPart(Digest& g) {
  if (!InGame()) return;
  const CEnemyManager& m = g_EnemyManager;
  g.Int("live", m.m_nLiveEnemies);
  g.Int("kills", m.m_wKillCounter);
  g.Int("drop", m.m_wDropIndex);
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    const CEnemy& e = m.m_aEnemies[i];
    if (!e.IsInUse()) continue;
    g.Record("enemy", i);
    Vec(g, "x", "y", e.m_vPos);
    g.Int("life", e.m_nLife);
    g.Int("maxlife", e.m_nMaxLife);
    g.Int("sub", e.m_Context.m_wSubId);
    g.Hex("ip", e.m_Context.m_dwIp);
    Timer(g, "time", e.m_Context.m_tmScript);
    g.Int("depth", e.m_nDepth);
    // The flag bytes are folded as one hex word: memcpy takes the first four bytes of the byte
    // array into a uint32_t without casting the array's address.
    uint32_t flags;
    std::memcpy(&flags, e.m_abyFlags, sizeof flags);
    g.Hex("flags", flags);
    g.Float("angle", e.m_fAngle);
    g.Float("speed", e.m_fSpeed);
    // The first four integer and eight float script variables, each under one repeated name, so
    // only their order tells them apart.
    for (int k = 0; k < 4; ++k) g.Int("i", e.m_Context.m_Vars.m_anInt[k]);
    for (int k = 0; k < 8; ++k) g.Float("f", e.m_Context.m_Vars.m_afFloat[k]);
  }
}

// The live count first, then each bullet not in BULLET_FREE as an indexed record with its
// position, velocity, motions and age.
void BulletsPart(Digest& g) {
  if (!InGame()) return;
  const CBulletManager& m = g_BulletManager;
  g.Int("live", m.m_nLiveBullets);
  for (int i = 0; i < BULLET_POOL; ++i) {
    const CBullet& b = m.m_aBullets[i];
    if (b.m_wState == BULLET_FREE) continue;
    g.Record("bullet", i);
    Vec(g, "x", "y", b.m_vPos);
    Vec(g, "vx", "vy", b.m_vVelocity);
    g.Float("speed", b.m_fSpeed);
    g.Float("angle", b.m_fAngle);
    g.Int("state", b.m_wState);
    g.Int("color", b.m_wColor);
    g.Hex("motions", b.m_wRunningMotions);
    Timer(g, "age", b.m_tmActive);
  }
}

// Unlike the bullets and items, no live count is folded here: only the lasers in use, each as an
// indexed record.
void LasersPart(Digest& g) {
  if (!InGame()) return;
  for (int i = 0; i < LASER_POOL; ++i) {
    const CLaser& l = g_BulletManager.m_aLasers[i];
    if (!l.m_bInUse) continue;
    g.Record("laser", i);
    Vec(g, "x", "y", l.m_vOrigin);
    g.Float("angle", l.m_fAngle);
    g.Float("speed", l.m_fSpeed);
    g.Float("tail", l.m_fTail);
    g.Float("tip", l.m_fTip);
    g.Float("width", l.m_fCurWidth);
    g.Int("phase", l.m_byPhase);
    g.Int("color", l.m_wColor);
    Timer(g, "time", l.m_tmPhase);
  }
}

// The active count, then each item in use as an indexed record with its position, velocity, type,
// motion and age.
void ItemsPart(Digest& g) {
  if (!InGame()) return;
  const CItemManager& m = g_ItemManager;
  g.Int("live", m.m_nActiveItems);
  for (int i = 0; i < ITEM_POOL; ++i) {
    const Item& it = m.m_aItems[i];
    if (!it.m_bInUse) continue;
    g.Record("item", i);
    Vec(g, "x", "y", it.m_vPos);
    Vec(g, "vx", "vy", it.m_vVelocity);
    g.Int("type", it.m_cType);
    g.Int("motion", it.m_cMotion);
    Timer(g, "age", it.m_tmAge);
  }
}

namespace {

// The records or result screen's state: where its menus and pages stand,
// the name being typed, the entry the run makes, the replay slots listed.
void ResultScreen(Digest& g, const ResultSysInf& r) {
  // Folded by ClockPart whenever the result object exists, whatever the scene, so the records
  // screen and the result screen both pass through here.
  g.Int("resultmode", r.m_nMode);
  g.Int("resultstate", r.m_nState);
  g.Int("resultframes", r.m_nFrames);
  g.Int("resultcursor", r.m_nCursor);
  g.Int("savedtable", r.m_nSavedTableCursor);
  g.Int("savedpage", r.m_nSavedHistoryPage);
  g.Int("pagecharacter", r.m_nPageCharacter);
  g.Int("slide", r.m_bSlide);
  g.Int("menurow", r.m_nMenuRow);
  g.Int("tableshot", r.m_nTableShot);
  g.Int("tabledifficulty", r.m_nTableDifficulty);
  // All seven capture counts, in order, under one name.
  for (int c = 0; c < 7; ++c) g.Int("captured", r.m_anCaptureCounts[c]);
  g.Int("entryplace", r.m_nNewEntryPos);
  // The new entry's fields are folded only when its place is zero or more; otherwise the place
  // alone stands for it.
  if (r.m_nNewEntryPos >= 0) {
    const HighScoreEntry& e = r.m_NewEntry;
    g.Int("entryscore", e.score);
    g.Int("entrycontinues", e.continues);
    g.Int("entrystage", e.stage);
    g.Float("entryslowrate", e.slowRate);
    g.Text("entryname", e.name, sizeof e.name);
    g.Text("entrydate", e.date, sizeof e.date);
  }
  g.Int("namepos", r.m_nNamePos);
  g.Int("gridcursor", r.m_nGridCursor);
  g.Text("replayname", r.m_szReplayName, sizeof r.m_szReplayName);
  g.Text("lastname", r.m_LastName.name, sizeof r.m_LastName.name);
  g.Int("lastnamepresent", r.m_bLastNamePresent);
  g.Int("yesno", r.m_nYesNo);
  g.Int("chosenslot", r.m_nChosenSlot);
  // Only the slots marked valid are folded, each opened by a record with its slot index; an
  // invalid slot adds nothing.
  for (int i = 0; i < RESULT_SLOT_COUNT; ++i) {
    if (!r.m_abSlotValid[i]) continue;
    const ReplayHeader& h = r.m_aSlotHeaders[i];
    g.Record("slot", i);
    g.Text("name", h.name, sizeof h.name);
    g.Text("date", h.date, sizeof h.date);
    g.Int("shottype", h.shotType);
    g.Int("score", h.shownScore);
  }
}

// The options' values and the pad's key map while the options or the key
// configuration are open; the replay list while it is shown.
void TitleMenus(Digest& g, const titleSysInf& t) {
  // The configuration's values are folded only while the options or the key configuration are
  // open, and the title's working key map only in the key configuration.
  const ConfigInf& c = g_Supervisor.m_Config;
  if (t.m_nState == TITLE_OPTION || t.m_nState == TITLE_KEY_CONFIG) {
    g.Int("lives", c.lives);
    g.Int("bombs", c.bombs);
    g.Int("colordepth", c.colorDepth);
    g.Int("bgmmode", c.bgmMode);
    g.Int("se", c.seEnabled);
    g.Int("windowed", c.windowed);
    g.Int("slowmode", c.slowMode);
    g.Int("autofocus", c.autoFocus);
    for (int16_t b : c.padButton) g.Int("padbutton", b);
  }
  if (t.m_nState == TITLE_KEY_CONFIG)
    for (int16_t b : t.m_aKeyMap) g.Int("keymap", b);
  if (t.m_nState == TITLE_REPLAY) {
    g.Int("replays", t.m_nReplayCount);
    g.Int("selected", t.m_nSelectedReplay);
    g.Int("chosenstage", t.m_nChosenStage);
    // The loop is bounded both by the list's count and by TITLE_REPLAYS, so a count above the
    // arrays' size still reads no further than they hold.
    for (int i = 0; i < t.m_nReplayCount && i < TITLE_REPLAYS; ++i) {
      const ReplayHeader& h = t.m_aReplayHeaders[i];
      g.Record("replay", i);
      g.Text("label", t.m_aszReplayLabels[i], sizeof t.m_aszReplayLabels[i]);
      g.Text("path", t.m_aszReplayPaths[i], sizeof t.m_aszReplayPaths[i]);
      g.Text("name", h.name, sizeof h.name);
      g.Int("shottype", h.shotType);
      g.Int("difficulty", h.difficulty);
      g.Int("score", h.shownScore);
      // Every stage offset is folded, zeros included, so the offsets of the stages a replay does
      // not hold count too.
      for (uint32_t o : h.stageOffset) g.Int("stageoffset", o);
    }
  }
}

// The music room: its cursor and the piece playing (the titles and comments
// it prints are the draw watch's).
void MusicRoomPart(Digest& g) {
  // Called only while the music room scene is up.
  const CMusicRoom& m = g_MusicRoom;
  g.Int("roomstate", m.m_nState);
  g.Int("roomcursor", m.m_nCursor);
  g.Int("playing", m.m_nPlaying);
  g.Int("top", m.m_nTop);
}

}  // namespace

// The scene and next scene are folded in every scene; the title's and result screen's parts
// whenever their objects exist; the game's clocks and timelines only in the game scene.
void ClockPart(Digest& g) {
  const CSupervisor& sv = g_Supervisor;
  g.Int("scene", sv.m_nScene);
  g.Int("next", sv.m_nNextScene);
  if (g_pTitle != nullptr) {
    g.Int("title", g_pTitle->m_nState);
    g.Int("substate", g_pTitle->m_nSubState);
    g.Int("cursor", g_pTitle->m_nCursor);
    TitleMenus(g, *g_pTitle);
  }
  if (g_pResult != nullptr) ResultScreen(g, *g_pResult);
  if (sv.m_nScene == SCENE_MUSIC_ROOM) MusicRoomPart(g);
  if (!InGame()) return;
  const CGameManager& gm = g_GameManager;
  g.Int("stage", gm.m_nStage);
  g.Int("frame", gm.m_nFrame);
  g.Int("pause", gm.m_byPauseState);
  g.Int("continuemenu", gm.m_byContinueMenu);
  g.Float("speed", sv.m_fGameSpeed);
  Timer(g, "enemyclock", g_EnemyManager.m_tmClock);
  // Only bound timelines are folded, each as a record with its slot index.
  for (int i = 0; i < ECL_TIMELINE_SLOTS; ++i) {
    const TimelineRunner& t = g_EnemyManager.m_aTimelines[i];
    if (!t.m_bBound) continue;
    g.Record("timeline", i);
    Timer(g, "time", t.m_tmClock);
    g.Hex("record", t.m_dwRecord);
  }
  Timer(g, "stageclock", g_StageBg.m_ScriptClock);
  g.Int("instr", g_StageBg.m_nInstrIndex);
  // The dialogue check is folded as 0 or 1.
  g.Int("dialogue", g_Hud.IsDialogueRunning());
}

// The spell card's state, card, bonuses, bomb mark and timer; nothing outside the game scene.
void SpellPart(Digest& g) {
  if (!InGame()) return;
  const SpellCardState& s = g_EnemyManager.m_spell;
  g.Int("state", s.m_nState);
  g.Int("card", s.m_nCard);
  g.Int("bonuslive", s.m_bBonusLive);
  g.Int("bonus", s.m_nBonus);
  g.Int("extra", s.m_nExtraBonus);
  g.Int("persecond", s.m_nBonusPerSecond);
  g.Int("bombmark", s.m_nBombMark);
  Timer(g, "time", s.m_tmCard);
}

// What a playback must reproduce frame by frame: the generator, the run's
// figures, the player, the spell card, and how many enemies, bullets and
// items there are.
uint64_t PlayState() {
  // A fresh digest on each call, with no scene check: the generator, rank, gauge, chain, player
  // and spell fields are folded even where no game is running.
  Digest g;
  const CGameManager& gm = g_GameManager;
  g.Int("random", g_Random.m_wState);
  // The run's figures are folded only when a run record exists; the fields after this block are
  // folded either way.
  if (const StgDataInf* r = gm.m_pRunRecord) {
    g.Int("score", r->dwScore);
    g.Float("lives", r->fLives);
    g.Float("bombs", r->fBombs);
    g.Float("power", r->fPower);
    g.Int("graze", r->dwStageGraze);
    g.Int("totalgraze", r->dwTotalGraze);
    g.Int("points", r->dwStagePoints);
    g.Int("totalpoints", r->dwTotalPoints);
    g.Int("cards", r->dwCardsCaptured);
    g.Int("extend", r->nExtendIndex);
  }
  g.Int("rank", gm.m_nRank);
  g.Int("subrank", gm.m_nRankFraction);
  g.Int("quendle", gm.m_nQuendle);
  g.Int("border", gm.m_nBorderGauge);
  g.Int("chain", gm.m_cFullPowerChain);
  const CPlayer& p = g_Player;
  Vec(g, "x", "y", p.m_vPos);
  g.Int("state", p.m_byState);
  g.Int("focused", p.m_bFocused);
  g.Int("bomb", p.m_Bomb.running);
  // Enemies, bullets and items enter only as counts (and the kill counter), not one by one as in
  // the parts above.
  g.Int("enemies", g_EnemyManager.m_nLiveEnemies);
  g.Int("kills", g_EnemyManager.m_wKillCounter);
  g.Int("bullets", g_BulletManager.m_nLiveBullets);
  g.Int("items", g_ItemManager.m_nActiveItems);
  g.Int("spell", g_EnemyManager.m_spell.m_nState);
  g.Int("card", g_EnemyManager.m_spell.m_nCard);
  // The 64-bit value is what the tours compare, frame by frame, with the value a run recorded for
  // the same frame.
  return g.Value();
}

}  // namespace harness

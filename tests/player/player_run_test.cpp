// The player in a running game through the harness: its registration and
// removal, movement and formations frame by frame on the late game input
// word, the shot file's bombs per life, the border through the game
// manager, and the start refused for a damaged or missing file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/start_components.h"
#include "graphics/sprite_manager.h"
#include "player/player.h"
#include "harness/harness.h"
#include "sampledata/player.h"

namespace {

std::string FixturePath() {
  return std::string(QZ09_BUILD_DIR) + "/player_run_fixture_" + std::to_string(getpid()) + ".dat";
}

class PlayerRun : public ::testing::Test {
 protected:
  void TearDown() override {
    h.Stop();
    unlink(FixturePath().c_str());
  }
  void Boot(const harness::FixtureArchive& archive) {
    ASSERT_EQ(archive.Write(FixturePath()), 0);
    ASSERT_TRUE(h.Start(FixturePath())) << harness::LogText();
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
  }
  void Begin(int character = 0, int variant = 0) {
    Boot(harness::FixtureArchive());
    ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL, character, variant), FRAME_GO_ON) << harness::LogText();
  }
  harness::GameHarness h;
  CPlayer& p = g_Player;
};

TEST_F(PlayerRun, TheGameRegistersTheRealPlayerAndRemovesItAtTheEnd) {
  Begin();
  EXPECT_EQ(harness::LogText().find("失敗"), std::string::npos) << harness::LogText();
  EXPECT_TRUE(g_FrameChain.Contains(&p.m_UpdateNode));
  EXPECT_TRUE(g_FrameChain.Contains(&p.m_DrawNode));
  EXPECT_TRUE(g_FrameChain.Contains(&p.m_SparkDrawNode));
  EXPECT_EQ(p.m_UpdateNode.priority, 8);
  EXPECT_EQ(p.m_DrawNode.priority, 6);
  EXPECT_EQ(p.m_SparkDrawNode.priority, 8);
  ASSERT_NE(g_pSprtCtrlInf->GetScript(PLAYER_SCRIPT_BODY), nullptr);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_FLOAT_EQ(g_GameManager.m_pRunRecord->fBombs, 3.0f);  // the shot file's bombs per life
  EXPECT_FLOAT_EQ(Components().playerX(), p.m_vPos.x);
  // The game manager's gauge starts the border through the player (pending
  // while the stage's invulnerability runs).
  g_GameManager.AddQuendle(kBorderGaugeFull);
  EXPECT_EQ(Components().playerBorderState(), BORDER_PENDING);
  h.Run(3);
  g_Supervisor.m_nNextScene = SCENE_GAME_TO_TITLE;
  h.Run(2);
  EXPECT_FALSE(g_FrameChain.Contains(&p.m_UpdateNode));
  EXPECT_FALSE(g_FrameChain.Contains(&p.m_DrawNode));
  EXPECT_EQ(p.NormalFile(), nullptr);
  EXPECT_EQ(g_pSprtCtrlInf->GetScript(PLAYER_SCRIPT_BODY), nullptr);
}

TEST_F(PlayerRun, BombsPerLifeComeFromTheCharactersShotFile) {
  Begin(1, 1);
  EXPECT_EQ(g_GameManager.m_byShotType, 3);
  EXPECT_FLOAT_EQ(g_GameManager.m_pRunRecord->fBombs, 2.0f);
  EXPECT_EQ(Components().bombsPerLife(), 2);
}

// Each update moves by the word of the update before (the recorder gives
// gameplay its input one frame late); the left option's offset follows the
// focus the same way.
TEST_F(PlayerRun, MovementAndFormationsFrameByFrame) {
  Begin();
  h.Run(2);
  ASSERT_FLOAT_EQ(p.m_vPos.x, 192.0f);
  ASSERT_FLOAT_EQ(p.m_vPos.y, 384.0f);
  const float d = 4.0f / std::sqrt(2.0f);
  const struct {
    uint16_t word;
    float x, y;    // the player
    float ox, oy;  // left option - player
  } frames[] = {
      {INPUT_RIGHT, 192, 384, -24, 0},
      {INPUT_RIGHT, 196, 384, -24, 0},
      {INPUT_UP | INPUT_LEFT, 200, 384, -24, 0},
      {INPUT_UP | INPUT_LEFT, 200 - d, 384 - d, -24, 0},
      {INPUT_FOCUS | INPUT_DOWN, 200 - 2 * d, 384 - 2 * d, -24, 0},
      {INPUT_FOCUS | INPUT_DOWN, 200 - 2 * d, 386 - 2 * d, -23.75f, -4},
      {INPUT_FOCUS | INPUT_LEFT | INPUT_RIGHT, 200 - 2 * d, 388 - 2 * d, -23.0f, -8},
      {0, 202 - 2 * d, 388 - 2 * d, -21.75f, -12},
      {0, 202 - 2 * d, 388 - 2 * d, -14.25f, -12},
      {0, 202 - 2 * d, 388 - 2 * d, -17.0f, -8},
  };
  for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
    ASSERT_EQ(h.Step(frames[i].word), FRAME_GO_ON);
    EXPECT_NEAR(p.m_vPos.x, frames[i].x, 1e-3f) << i;
    EXPECT_NEAR(p.m_vPos.y, frames[i].y, 1e-3f) << i;
    EXPECT_NEAR(p.m_avOptionPos[0].x - p.m_vPos.x, frames[i].ox, 1e-4f) << i;
    EXPECT_NEAR(p.m_avOptionPos[0].y - p.m_vPos.y, frames[i].oy, 1e-4f) << i;
  }
}

TEST_F(PlayerRun, ShotsFlyAndEndWithTheirScripts) {
  Begin(1, 0);  // shot type 2: lasers from the options
  g_GameManager.m_pRunRecord->fPower = 128.0f;
  h.Run(3, INPUT_SHOT);
  ASSERT_NE(p.m_aLaserSlots[0].shot, nullptr);
  PlayerBullet* laser = p.m_aLaserSlots[0].shot;
  EXPECT_NE(laser->sprite.m_pScript, nullptr);  // held by its script
  // Focus: the laser is told to fade and its script ends it.
  h.Run(40, INPUT_SHOT | INPUT_FOCUS);
  EXPECT_FALSE(laser->state != SHOT_FREE && laser->tick == 4);
  ASSERT_NE(p.m_aLaserSlots[2].shot, nullptr);
  EXPECT_EQ(p.m_aLaserSlots[2].shot->tick, 5u);
}

class PlayerRunDamaged : public PlayerRun {
 protected:
  // The sample's files but one, replaced.
  void BootWith(const char* name, const std::vector<uint8_t>* bytes) {
    harness::FixtureArchive archive(false);
    sampledata::AddPlayerFiles([&](const char* n, const std::vector<uint8_t>& b) {
      if (std::strcmp(n, name) != 0) archive.Add(n, b);
    });
    if (bytes != nullptr) archive.Add(name, *bytes);
    Boot(archive);
  }
};

TEST_F(PlayerRunDamaged, ARefusedShotFileFailsTheStartWithItsLines) {
  std::vector<uint8_t> bytes = WriteShotFile(sampledata::PlayerShotDesc(0, false));
  bytes[0x08] = 0;  // deathbomb window 0
  bytes[0x09] = bytes[0x0a] = bytes[0x0b] = 0;
  BootWith("data/ply00a.sht", &bytes);
  h.StartGame(DIFFICULTY_NORMAL, 0, 0);
  const std::string log = harness::LogText();
  EXPECT_NE(log.find("error : data/ply00a.sht : deathbomb window below 1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("error : プレイヤーの初期化に失敗しました\r\n"), std::string::npos) << log;
  EXPECT_FALSE(g_FrameChain.Contains(&p.m_DrawNode));
}

TEST_F(PlayerRunDamaged, AMissingSpriteFileFailsTheStart) {
  BootWith("data/player02.anm", nullptr);
  h.StartGame(DIFFICULTY_NORMAL, 2, 0);
  EXPECT_NE(harness::LogText().find("error : プレイヤーの初期化に失敗しました\r\n"), std::string::npos);
  EXPECT_FALSE(g_FrameChain.Contains(&p.m_DrawNode));
}

}  // namespace

namespace {

// The sample data set: every shot type plays a while with every key, its
// two bombs included, drawing through the sprite manager, and the player
// stays whole.
TEST(PlayerSample, EveryShotTypePlaysItsShotsAndBothBombs) {
  for (int type = 0; type < SHOT_TYPE_COUNT; ++type) {
    SCOPED_TRACE(type);
    harness::GameHarness h;
    ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL, type / 2, type % 2), FRAME_GO_ON) << harness::LogText();
    CPlayer& p = g_Player;
    g_GameManager.m_pRunRecord->fPower = 128.0f;
    g_GameManager.m_nQuendle = 50000;
    int shotsSeen = 0, bombsSeen = 0, bombsPressed = 0;
    for (int f = 0; f < 1400; ++f) {
      // The stage's enemies may hit the player: the run goes on, and each
      // bomb is pressed once the player can bomb.
      g_GameManager.m_pRunRecord->fLives = 2.0f;
      uint16_t word = INPUT_SHOT | ((f / 40) % 2 ? INPUT_LEFT : INPUT_RIGHT) | ((f / 25) % 3 == 0 ? INPUT_UP : 0);
      if (f >= 700) word |= INPUT_FOCUS;
      if (f >= (bombsPressed == 0 ? 260 : 960) && bombsPressed < 2 && p.m_byState == PLAYER_NORMAL && !p.m_Bomb.running) {
        word |= INPUT_BOMB;
        ++bombsPressed;
      }
      ASSERT_EQ(h.Step(word), FRAME_GO_ON) << f;
      ASSERT_TRUE(std::isfinite(p.m_vPos.x) && std::isfinite(p.m_vPos.y)) << f;
      ASSERT_GE(p.m_vPos.x, 8.0f);
      ASSERT_LE(p.m_vPos.x, 376.0f);
      for (const PlayerBullet& s : p.m_aShots) {
        if (s.state == SHOT_FREE) continue;
        ++shotsSeen;
        ASSERT_TRUE(std::isfinite(s.position.y) && std::isfinite(s.vx) && std::isfinite(s.vy)) << f;
      }
      bombsSeen += p.m_Bomb.running;
    }
    EXPECT_GT(shotsSeen, 1000);
    EXPECT_GE(bombsSeen, 300);
    EXPECT_FLOAT_EQ(g_GameManager.m_pRunRecord->fBombsUsed, 2.0f);
    EXPECT_TRUE(g_FrameChain.Contains(&p.m_DrawNode));
    EXPECT_EQ(harness::LogText().find("error"), std::string::npos) << harness::LogText();
    h.Stop();
  }
}

}  // namespace

namespace {

// The sample's shots through the sprite manager, whose script ends free them.
class PlayerSampleShots : public PlayerRun {
 protected:
  void BeginFullPower(int shotType) {
    Begin(shotType / 2, shotType % 2);
    g_GameManager.m_pRunRecord->fPower = 128.0f;
  }
  // Shots held whose sprite no longer touches the play field.
  int ShotsOutside() const {
    int n = 0;
    for (const PlayerBullet& s : p.m_aShots) {
      if (s.state == SHOT_FREE) continue;
      const AnmSprite* rect = s.sprite.m_pSprite;
      const float w = rect != nullptr ? rect->m_fWidth : 0.0f;
      const float h = rect != nullptr ? rect->m_fHeight : 0.0f;
      n += !g_GameManager.OverlapsPlayField(s.position.x, s.position.y, w, h);
    }
    return n;
  }
  int MainShots() const {
    int n = 0;
    for (const PlayerBullet& s : p.m_aShots)
      n += s.state != SHOT_FREE && s.entry != nullptr && s.entry->origin == 0 &&
           s.entry->script == sampledata::kShotScriptNormal;
    return n;
  }
};

// No sample shot's script holds for ever unless a laser slot's timer tells
// it to go: the others end by themselves, the lasers on interrupt 1. Piercing
// shots (kinds 4 and 5) are not freed at the field's edge, so they must.
TEST_F(PlayerSampleShots, EveryShotScriptEndsByItselfOrOnItsLasersInterrupt) {
  Begin();
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  ASSERT_NE(sprites, nullptr);
  int piercing = 0;
  for (int type = 0; type < SHOT_TYPE_COUNT; ++type) {
    for (int focused = 0; focused < 2; ++focused) {
      const ShotFileDesc desc = sampledata::PlayerShotDesc(type, focused != 0);
      for (const std::vector<ShotEntry>& list : desc.lists) {
        for (const ShotEntry& e : list) {
          SCOPED_TRACE(::testing::Message() << "type " << type << " focused " << focused << " script " << e.script);
          piercing += e.kind == 4 || e.kind == 5;
          ASSERT_NE(sprites->GetScript(e.script), nullptr);
          SprtInf s;
          sprites->StartScript(&s, e.script);
          int frames = 0;
          while (frames < 600 && sprites->RunScript(&s) == 0) ++frames;
          const bool laser = e.fire == SHOT_FIRE_LASER || e.fire == SHOT_FIRE_LASER_FOCUSED;
          if (!laser) {
            EXPECT_LT(frames, 600) << "holds with nothing to end it";
            continue;
          }
          ASSERT_EQ(frames, 600) << "a laser lasts as long as its slot";
          EXPECT_NE(s.m_dwFlags & SprtFlags::Stopped, 0u);
          s.SetInterrupt(1);
          frames = 0;
          while (frames < 600 && sprites->RunScript(&s) == 0) ++frames;
          EXPECT_LT(frames, 70) << "a fading laser outlives its slot's fade";
        }
      }
    }
  }
  EXPECT_GT(piercing, 0);
}

// Holding the shot key with every shot type at full power: the shots that
// left the field are freed, and the main shot keeps its slots.
TEST_F(PlayerSampleShots, HoldingTheShotKeyLeavesTheSlotsToShotsInTheField) {
  for (int type = 0; type < SHOT_TYPE_COUNT; ++type) {
    SCOPED_TRACE(type);
    BeginFullPower(type);
    int worst = 0, fewestMain = PLAYER_SHOTS;
    for (int f = 0; f < 2000; ++f) {
      g_GameManager.m_pRunRecord->fLives = 2.0f;
      ASSERT_EQ(h.Step(INPUT_SHOT), FRAME_GO_ON) << f;
      if (f < 1000) continue;
      const int outside = ShotsOutside();
      if (outside > worst) worst = outside;
      if (type != 2 && f % 30 == 0) fewestMain = std::min(fewestMain, MainShots());
    }
    EXPECT_LT(worst, PLAYER_SHOTS / 2);
    EXPECT_LT(ShotsOutside(), PLAYER_SHOTS / 2);
    // Four main shots every four frames, each some 24 frames in the field:
    // about 24 in flight when nothing takes their slots.
    if (type != 2) {
      EXPECT_GE(fewestMain, 16);
    }
    h.Stop();
  }
}

// A laser's script ends it 20 frames into its fade while its slot still runs:
// the slot lets go of the shot, and a main shot fired into the same index
// is left alone by the slot's upkeep when focus releases the lasers.
TEST_F(PlayerSampleShots, AMainShotInAFreedLasersIndexIsNotToldToFade) {
  BeginFullPower(2);
  PlayerBullet* laser = nullptr;
  int f = 0;
  for (; f < 20 && laser == nullptr; ++f) {
    ASSERT_EQ(h.Step(INPUT_SHOT), FRAME_GO_ON);
    laser = p.m_aLaserSlots[0].shot;
  }
  ASSERT_NE(laser, nullptr);
  // Until its script has ended it and the index flies again as a main shot.
  for (; f < 400 && !(laser->state == SHOT_FLYING && laser->tick == 0); ++f) {
    ASSERT_EQ(h.Step(INPUT_SHOT), FRAME_GO_ON);
  }
  ASSERT_EQ(laser->state, SHOT_FLYING) << f;
  ASSERT_EQ(laser->entry->script, sampledata::kShotScriptNormal);
  EXPECT_GT(p.m_aLaserSlots[0].timer.current, 0);  // the slot still runs
  EXPECT_NE(p.m_aLaserSlots[0].shot, laser);
  // Focus: the next frames release the unfocused lasers.
  int checked = 0;
  for (int i = 0; i < 3; ++i) {
    const int age = laser->age.current;
    ASSERT_EQ(h.Step(INPUT_SHOT | INPUT_FOCUS), FRAME_GO_ON);
    if (laser->state != SHOT_FLYING || laser->age.current <= age) break;  // freed, or fired anew
    // Not faded: the script's clock follows the shot's age, alpha is whole.
    EXPECT_LE(laser->sprite.m_Clock.current, laser->age.current + 1) << i;
    EXPECT_EQ(laser->sprite.m_dwColor >> 24, 0xffu) << i;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
  EXPECT_NE(p.m_byFormation, FORMATION_UNFOCUSED);
}

}  // namespace

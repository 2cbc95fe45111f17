// The trail history: read through TrailAt / TrailAnyAt it must give, point
// by point, the history a shift by one every frame gives (points past the
// length stay where they are), through the moves back up when the room is
// used, length changes part-way down the room, lengths of 0, 1 and the whole
// history, and a trail set up again; and a ribbon's kept turn must stay with
// its point.
#include <cstdint>
#include <cstring>
#include <set>

#include "tests/enemy/enemy_test_util.h"

namespace {

using enemytest::EnemyTest;

// The history as a shift keeps it: every push moves points 0 to
// length - 2 along by one; the turns move with them as a ribbon's did.
struct ShiftedTrail {
  EnemyTrailPoint point[ENEMY_TRAIL_POINTS];
  EnemyTrailTurn turn[ENEMY_TRAIL_POINTS];
  int length = 0;
  void Push(const EnemyTrailPoint& p) {
    for (int k = length - 1; k >= 1; --k) point[k] = point[k - 1];
    point[0] = p;
    if (length > 1) std::memmove(&turn[1], &turn[0], sizeof(EnemyTrailTurn) * (length - 1));
  }
};

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Every point and every turn the same bytes in the same order, and the
// slots a permutation of the history.
void ExpectSame(const CEnemy& e, const ShiftedTrail& old) {
  std::set<int> slots;
  for (int k = 0; k < ENEMY_TRAIL_POINTS; ++k) {
    SCOPED_TRACE(k);
    const int slot = e.TrailSlot(k);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, ENEMY_TRAIL_SLOTS);
    slots.insert(slot);
    ASSERT_EQ(std::memcmp(&e.TrailAnyAt(k), &old.point[k], sizeof(EnemyTrailPoint)), 0)
        << e.TrailAnyAt(k).pos.x << " vs " << old.point[k].pos.x;
    // Below the length (once the span has taken it up) the quick read is
    // the same point.
    if (k < e.m_nTrailSpan) {
      ASSERT_EQ(&e.TrailAt(k), &e.TrailAnyAt(k));
    }
    ASSERT_EQ(std::memcmp(&e.m_aTrailTurn[slot], &old.turn[k], sizeof(EnemyTrailTurn)), 0);
  }
  ASSERT_EQ(slots.size(), size_t(ENEMY_TRAIL_POINTS));
}

// Every slot lays its history out at its own place in the room: the first
// slots, the last phase, one past it (the first again) and the spare.
class TrailBySlot : public EnemyTest, public ::testing::WithParamInterface<int> {};

TEST_P(TrailBySlot, TheTrailReadsAsTheShiftedHistory) {
  CEnemy* e = &g_EnemyManager.m_aEnemies[GetParam()];
  ShiftedTrail old;
  uint32_t seed = 0x1234567u;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int serial = 0;
  auto setUp = [&] {
    *e = g_EnemyManager.m_template;
    std::memcpy(old.point, e->m_aTrail, sizeof old.point);
    std::memcpy(old.turn, e->m_aTrailTurn, sizeof old.turn);
  };
  // The length set as the trail action does, or only stored (taken up by
  // the next push).
  auto setLength = [&](int n) {
    old.length = n;
    if (next(3) == 0)
      e->m_nTrailLength = static_cast<int16_t>(n);
    else
      e->SetTrailLength(n);
  };
  setUp();
  setLength(7);
  int pushes = 0, wrapped = 0, changedRound = 0;
  for (int op = 0; op < 6000; ++op) {
    SCOPED_TRACE(op);
    const uint32_t what = next(100);
    if (what < 4) {
      // A length change, often with the window part-way down the room.
      const uint32_t pick = next(8);
      const int n = pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? ENEMY_TRAIL_POINTS : pick == 3 ? old.length : static_cast<int>(1 + next(ENEMY_TRAIL_POINTS));
      changedRound += e->m_nTrailHead != ENEMY_TRAIL_ROOM;
      setLength(n);
      ExpectSame(*e, old);
    } else if (what < 5) {
      // Set up again (a new enemy in the slot), keeping the length asked for.
      const int n = old.length;
      setUp();
      setLength(n);
      ExpectSame(*e, old);
    } else {
      if (what < 15) {
        // A ribbon keeps turns at some points by their logical place.
        for (int t = 0; t < 3; ++t) {
          const int k = static_cast<int>(next(ENEMY_TRAIL_POINTS));
          const EnemyTrailTurn turn{Bits(static_cast<float>(serial)), 1, static_cast<float>(serial), -1.0f};
          ++serial;
          e->m_aTrailTurn[e->TrailSlot(k)] = turn;
          old.turn[k] = turn;
        }
      }
      const EnemyTrailPoint p{platform::Vector3(static_cast<float>(++serial), static_cast<float>(next(448)), 0.5f),
                              static_cast<float>(next(6283)) / 1000.0f - 3.14f};
      const int headWas = e->m_nTrailHead;
      e->PushTrailPoint(p);
      old.Push(p);
      ++pushes;
      wrapped += headWas == 0;  // the kept points moved back up
      // The newest point's turn entry is whichever one its slot held (a kept
      // turn is only read back for its own angle; the ribbon sets it at its
      // first draw); every other one must be the turn its point had.
      old.turn[0] = e->TrailTurnAt(0);
      ExpectSame(*e, old);
    }
  }
  // The history moved back up often and changed length part-way down.
  EXPECT_GT(pushes, 5000);
  EXPECT_GT(wrapped, 50);
  EXPECT_GT(changedRound, 100);
}

INSTANTIATE_TEST_SUITE_P(Slots, TrailBySlot, ::testing::Values(0, 1, 2, 17, 32, 33, ENEMY_COUNT - 1, ENEMY_COUNT));

// A wave: enemies set up on one frame in slots side by side move their kept
// points back up on different frames, each every ENEMY_TRAIL_ROOM + 1
// frames, not all on the same one.
TEST_F(EnemyTest, AWavesTrailsMoveBackUpOnDifferentFrames) {
  constexpr int kWave = 2 * (ENEMY_TRAIL_ROOM + 1);
  for (int i = 0; i < kWave; ++i) {
    CEnemy* e = &g_EnemyManager.m_aEnemies[100 + i];
    *e = g_EnemyManager.m_template;
    e->SetTrailLength(ENEMY_TRAIL_POINTS);
  }
  int movesOfOne[kWave] = {};
  for (int frame = 0; frame < 4 * (ENEMY_TRAIL_ROOM + 1); ++frame) {
    int moves = 0;
    for (int i = 0; i < kWave; ++i) {
      CEnemy* e = &g_EnemyManager.m_aEnemies[100 + i];
      const bool moving = e->m_nTrailHead == 0;
      e->PushTrailPoint(EnemyTrailPoint{platform::Vector3(static_cast<float>(frame), 0.0f, 0.0f), 0.0f});
      moves += moving;
      movesOfOne[i] += moving;
      ASSERT_EQ(e->TrailAt(0).pos.x, static_cast<float>(frame));
    }
    // Two enemies a phase: slots 33 apart.
    EXPECT_LE(moves, 2) << "frame " << frame;
  }
  for (int i = 0; i < kWave; ++i) EXPECT_GE(movesOfOne[i], 3) << "slot " << 100 + i;
}

// The readers through the update: an enemy's trail under its own script,
// with the trail set up again at other lengths as it goes, against the
// shifted history of the positions and angles it had at the end of each
// frame.
TEST_F(EnemyTest, AnEnemysTrailIsTheShiftedHistoryOfWhereItWas) {
  Load("sub a\n  0 SetSprite 0\n  0 SetTrail 0x1e, 30, 40, 2\n"
       "  0 StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0\n"
       "  70 SetTrail 0x1e, 75, 10, 3\n  140 SetTrail 0x1, 5, 96, 1\n  170 SetTrail 0x8, 96, 96, 4\n"
       "  300 SetTrail 0x8, 40, 0, 4\n  9999 End\n");
  CEnemy* e = Spawn(0);
  ASSERT_NE(e, g_EnemyManager.Spare());
  ShiftedTrail old;
  std::memcpy(old.point, g_EnemyManager.m_template.m_aTrail, sizeof old.point);
  std::memcpy(old.turn, e->m_aTrailTurn, sizeof old.turn);
  for (int frame = 0; frame < 400; ++frame) {
    SCOPED_TRACE(frame);
    Frames(1);
    ASSERT_TRUE(e->IsInUse());
    old.length = e->m_nTrailLength;
    old.Push(EnemyTrailPoint{e->m_vPos, e->m_fAngle});
    for (int k = 0; k < ENEMY_TRAIL_POINTS; ++k)
      ASSERT_EQ(std::memcmp(&e->TrailAnyAt(k), &old.point[k], sizeof(EnemyTrailPoint)), 0) << k;
    for (int k = 0; k < old.length; ++k) ASSERT_EQ(&e->TrailAt(k), &e->TrailAnyAt(k)) << k;
  }
}

}  // namespace

// A bullet's draw keeps the turn of the angle it drew last (with its sine
// and cosine) while the angle keeps its bits: every draw must queue what the
// sprite manager's rotated draw queues for the turn taken afresh, whatever
// the angles before it.
#include "tests/bullets/bullet_fixture.h"

#include "core/angle.h"
#include "graphics/sprite_manager.h"

namespace bullet_test {
namespace {

class BulletDraw : public BulletFixture {
 protected:
  struct Queued {
    int result = 0;
    std::vector<uint8_t> bytes;  // the batch from its start
    float turn = 0.0f;
    uint32_t flags = 0;
  };
  static std::vector<uint8_t> Batch() {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(g_pSprtCtrlInf->m_aBatch);
    return std::vector<uint8_t>(b, reinterpret_cast<const uint8_t*>(g_pSprtCtrlInf->m_pBatchWrite));
  }
  static void Fresh() {
    g_pSprtCtrlInf->ResetBatch();
    g_pSprtCtrlInf->InvalidateRenderCache();
  }
  // What the bullet's draw did before it kept the turn: the turn taken and
  // the rotated draw of the sprite manager.
  static Queued Reference(CBullet b) {
    Fresh();
    SprtInf* s = &b.m_type.sprMain;
    s->m_vPos = Vec(b.m_vPos.x + g_GameManager.m_rcPlayField.x, b.m_vPos.y + g_GameManager.m_rcPlayField.y, 0.05f);
    s->m_dwColor = (s->m_dwColor & 0xff000000u) | 0x00ffffffu;
    s->m_vRotation.z = WrapAngle(b.m_fAngle, kPi / 2.0f);
    s->m_dwFlags |= SprtFlags::RotationDirty;
    Queued q;
    q.result = g_pSprtCtrlInf->DrawRotated(s);
    q.bytes = Batch();
    q.turn = s->m_vRotation.z;
    q.flags = s->m_dwFlags;
    return q;
  }
  static Queued Drawn(CBullet* b) {
    Fresh();
    g_BulletManager.DrawBullet(b);
    Queued q;
    q.bytes = Batch();
    q.turn = b->m_type.sprMain.m_vRotation.z;
    q.flags = b->m_type.sprMain.m_dwFlags;
    return q;
  }
};

TEST_F(BulletDraw, KeptTurnDrawsAsTheTurnTakenAfresh) {
  CBullet* b = One(Vec(150.0f, 200.0f, 0.0f), 0.3f, 0.0f);
  ASSERT_NE(b, nullptr);
  b->m_wState = BULLET_ACTIVE;
  b->m_type.sprMain.m_nUserValue = 1;  // a sprite that turns with its bullet
  const float nan = std::nanf("");
  // Angles in the order drawn: repeats, returns to an earlier angle, a turn
  // of 0 (the upright draw), both zeros, a wrapped angle, a value that is
  // not a number, and the bits of one angle drawn in another bullet.
  const float angles[] = {0.3f,  0.3f,  1.2f, 0.3f,  -kPi / 2.0f, -kPi / 2.0f, 0.0f,    -0.0f, -0.0f, 0.0f,
                          40.0f, 40.0f, nan,  nan,   0.3f,        2.9f,        -2.9f,   -2.9f, 1e-8f, 1e-8f};
  int drawn = 0;
  for (float a : angles) {
    b->m_fAngle = a;
    b->m_vPos.x += 1.37f;
    const Queued want = Reference(*b);
    const Queued got = Drawn(b);
    EXPECT_TRUE(got.bytes == want.bytes) << "angle " << a;
    EXPECT_EQ(std::memcmp(&got.turn, &want.turn, sizeof got.turn), 0) << "angle " << a;
    EXPECT_EQ(got.flags, want.flags) << "angle " << a;
    drawn += !want.bytes.empty();
  }
  EXPECT_GE(drawn, 18);  // all but the two that are not a number

  // A bullet spawned into the slot keeps its own draws apart from the last
  // bullet's: the kept turn is the angle's, not the slot's.
  CBullet copy = *b;
  copy.m_fAngle = 0.7f;
  const Queued want = Reference(copy);
  b->m_fAngle = 0.7f;
  EXPECT_TRUE(Drawn(b).bytes == want.bytes);
}

}  // namespace
}  // namespace bullet_test

// The screen-facing sprites' projection through a kept product of view and
// projection: every bit the same as Vec3Project, and the product made again
// as soon as either matrix changes in any bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/gfx/math3d.h"
#include "stage/projection_cache.h"

namespace {

using platform::Matrix;
using platform::Vector3;
using platform::Viewport;

constexpr float kPi = 3.14159265f;

bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Matrix LookAt(Vector3 eye, Vector3 at, Vector3 up) {
  Matrix m;
  platform::MatrixLookAtLH(&m, &eye, &at, &up);
  return m;
}

Matrix Perspective(float fov, float aspect, float zn, float zf) {
  Matrix m;
  platform::MatrixPerspectiveFovLH(&m, fov, aspect, zn, zf);
  return m;
}

struct Camera {
  const char* name;
  Matrix view, projection;
};

std::vector<Camera> Cameras() {
  std::vector<Camera> c;
  c.push_back({"stage", LookAt({10, -40, -300}, {12, 60, 0}, {0, 0, 1}), Perspective(kPi / 6.0f, 384.0f / 448.0f, 30, 1800)});
  c.push_back({"screen", LookAt({192, 224, 707.2f}, {192, 224, 0}, {0, -1, 0}), Perspective(kPi / 10.0f, 384.0f / 448.0f, 1, 10000)});
  // The stage camera with one element's sign of zero turned: equal as
  // floats, not as bits.
  Camera z = c[0];
  z.view._14 = -0.0f;
  z.name = "stage with -0";
  c.push_back(z);
  // One element a bit off.
  Camera b = c[0];
  b.view._41 = std::nextafter(b.view._41, 1e9f);
  b.name = "stage one ulp off";
  c.push_back(b);
  // Every element non-zero, so that any other order of the sums shows.
  Camera dense{"dense", {}, {}};
  for (int i = 0; i < 16; ++i) {
    dense.view.Data()[i] = 0.37f * static_cast<float>(i % 5) - 0.61f + 0.013f * static_cast<float>(i);
    dense.projection.Data()[i] = 1.1f - 0.29f * static_cast<float>((i * 7) % 9) + 0.0071f * static_cast<float>(i);
  }
  c.push_back(dense);
  // w comes out 0 for points on the eye plane; an infinity and a NaN.
  Matrix flat{};
  flat._11 = flat._22 = flat._33 = 1.0f;
  c.push_back({"w zero", flat, flat});
  Camera inf = c[0];
  inf.projection._11 = std::numeric_limits<float>::infinity();
  inf.name = "infinite";
  c.push_back(inf);
  Camera nan = c[1];
  nan.view._22 = std::numeric_limits<float>::quiet_NaN();
  nan.name = "NaN";
  c.push_back(nan);
  return c;
}

// Edge points and a spread of others from a fixed generator, enough that
// any other order of the sums rounds differently somewhere.
std::vector<Vector3> Points() {
  std::vector<Vector3> p = {{0, 0, 0}, {12, 60, 0}, {-0.0f, 0, 0}, {12.25f, 59.75f, -0.0f}, {1e-7f, -1e-7f, 3}};
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f * 2000.0f - 1000.0f;
  };
  for (int i = 0; i < 200; ++i) {
    const float x = next(), y = next(), z = next();
    p.push_back({x, y, z});
  }
  return p;
}

TEST(ProjectionCache, SameBitsAsVec3ProjectWhateverTheOrderOfCameras) {
  const Viewport vp{32, 16, 384, 448, 0.0f, 1.0f};
  const std::vector<Camera> cameras = Cameras();
  const std::vector<Vector3> points = Points();
  CProjectionCache cache;
  // Every camera after every other: a product kept from the one before must
  // never be used for the next.
  for (const Camera& a : cameras) {
    for (const Camera& b : cameras) {
      for (const Camera* c : {&a, &b}) {
        const Matrix& m = cache.Combined(c->projection, c->view);
        for (const Vector3& p : points) {
          Vector3 want, got;
          platform::Vec3Project(&want, &p, &vp, &c->projection, &c->view, nullptr);
          CProjectionCache::Project(&got, p, vp, m);
          EXPECT_TRUE(SameBits(want, got) || (std::isnan(want.x) && std::isnan(got.x)))
              << a.name << " then " << b.name << ": (" << p.x << ", " << p.y << ", " << p.z << ") gives (" << got.x
              << ", " << got.y << ", " << got.z << "), not (" << want.x << ", " << want.y << ", " << want.z << ")";
        }
      }
    }
  }
}

TEST(ProjectionCache, MatricesChangedInPlaceAreNoticed) {
  // The supervisor's matrices are rewritten in place, so the cache must look
  // at their bits, not at where they are.
  const Viewport vp{0, 0, 640, 480, 0.0f, 1.0f};
  const std::vector<Camera> cameras = Cameras();
  Matrix view = cameras[0].view, projection = cameras[0].projection;
  CProjectionCache cache;
  const Vector3 p(-150, 300, -20.5f);
  Vector3 first;
  CProjectionCache::Project(&first, p, vp, cache.Combined(projection, view));
  view = cameras[1].view;
  projection = cameras[1].projection;
  Vector3 want, got;
  platform::Vec3Project(&want, &p, &vp, &projection, &view, nullptr);
  CProjectionCache::Project(&got, p, vp, cache.Combined(projection, view));
  EXPECT_TRUE(SameBits(want, got));
  EXPECT_FALSE(SameBits(first, got));
  // Only the projection changes.
  projection = cameras[0].projection;
  platform::Vec3Project(&want, &p, &vp, &projection, &view, nullptr);
  CProjectionCache::Project(&got, p, vp, cache.Combined(projection, view));
  EXPECT_TRUE(SameBits(want, got));
}

}  // namespace

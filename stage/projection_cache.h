// Projection of stage-space points to the screen with the supervisor's view
// and projection, as the stage's screen-facing sprites need it twice each,
// many times a layer: the product of the two matrices is kept with the
// matrices it was made from and made again whenever either differs in any
// bit (a 3D sprite of the other camera may switch them halfway through).
#pragma once

#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

class CProjectionCache {
 public:
  // The product Vec3Project forms without a world matrix: identity, times
  // view, times projection.
  const platform::Matrix& Combined(const platform::Matrix& projection, const platform::Matrix& view);

  // The same bits as platform::Vec3Project(out, v, &viewport, &projection,
  // &view, nullptr) when combined is Combined(projection, view).
  static void Project(platform::Vector3* out, const platform::Vector3& v, const platform::Viewport& viewport,
                      const platform::Matrix& combined);

 private:
  platform::Matrix m_View{}, m_Projection{}, m_Combined{};
  bool m_bValid = false;
};

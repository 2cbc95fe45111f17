// .anm loading from hostile bytes on the headless device, then a bounded run
// of every loaded script (with interrupts) and a draw through every path.
// Byte 0 chooses options; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "tests/headless_device.h"

namespace {

// Builds the headless device and the global sprite controller that every input shares; if the
// graphics system or device can't be made, it returns false and all inputs are skipped.
bool Init() {
  platform::GraphicsSystem* system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
  if (!system) return false;
  platform::Device* device = testutil::CreateHeadlessDevice(system);
  if (!device) return false;
  g_Supervisor.m_pDevice = device;
  g_Supervisor.m_fGameSpeed = 1.0f;
  g_Supervisor.m_Viewport = {0, 0, 640, 480, 0.0f, 1.0f};
  platform::MatrixIdentity(&g_Supervisor.m_matView);
  // A field of view of pi/6 (30 degrees) and an aspect of 640/480, matching the viewport above.
  platform::MatrixPerspectiveFovLH(&g_Supervisor.m_matProjection, 0.5235988f, 1.3333334f, 100.0f, 10000.0f);
  g_pSprtCtrlInf = new SprtCtrlInf;
  g_pSprtCtrlInf->CreateQuadVertexBuffer();
  g_pSprtCtrlInf->m_vStageCameraSide = platform::Vector3(1, 0, 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static local runs Init once, on the first input.
  static bool ready = Init();
  if (!ready || size < 1 || size > (1u << 20)) return 0;
  SprtCtrlInf& m = *g_pSprtCtrlInf;
  const uint8_t options = data[0];
  g_Supervisor.m_Config.options = (options & 1) ? CONFIG_OPTION_REDUCED_COLOR : 0;
  if (options & 2) g_Supervisor.m_Config.options |= CONFIG_OPTION_NO_VERTEX_BUFFER;
  g_Supervisor.m_fGameSpeed = (options & 4) ? 0.5f : 1.0f;

  // Copies the file into its own heap block, allocating one byte when it is empty so malloc never
  // gets zero.
  uint8_t* file = static_cast<uint8_t*>(std::malloc(size - 1 ? size - 1 : 1));
  if (size > 1) std::memcpy(file, data + 1, size - 1);
  // The high nibble picks the slot, from 3 to 18: options 0x5A gives 3 + 5 = 8.
  const int slot = 3 + (options >> 4);
  m.LoadAnmBuffer(slot, file, size - 1, (options & 8) ? 2000 : 0);

  int started = 0;
  for (int n = 0; n < SPRT_SPRITE_COUNT && started < 16; ++n) {
    if (!m.GetScript(n)) continue;
    ++started;
    SprtInf s;
    m.StartScript(&s, n);
    for (int frame = 0; frame < 32; ++frame) {
      // Interrupts fire on frames 3, 10, 17, 24 and 31.
      if (frame % 7 == 3) s.SetInterrupt(frame);
      if (m.RunScript(&s)) break;
      m.ResetBatch();
      m.Draw(&s);
      m.DrawRotated(&s);
      m.DrawProjected(&s);
      m.Draw3D(&s);
      m.DrawWorldQuad(&s);
      BatchVertex strip[6] = {};
      m.BuildStripVertices(&s, strip, 6);
      m.DrawStrip(&s, strip, 6);
      m.FlushBatch();
    }
  }
  m.ReleaseAnm(slot);
  // Clears the log and its fatal flag so the next input starts from the same state.
  g_LogBuffer.Reset();
  g_LogBuffer.m_bFatal = 0;
  return 0;
}

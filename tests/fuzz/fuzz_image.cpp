// Image files as the texture and picture loaders receive them from the
// archive: probing, decoding, and loading into a texture on the headless
// device (colour key, power-of-two stretch, format conversion).
#include <cstddef>
#include <cstdint>

#include "platform/gfx/device.h"
#include "platform/gfx/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::GraphicsSystem* s_pSystem = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
  static platform::Device* s_pDevice = [] {
    platform::PresentParams pp = {};
    pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
    pp.windowed = 1;
    platform::Device* d = nullptr;
    s_pSystem->CreateDevice(platform::DeviceType::Hal, nullptr, platform::CreateHardwareVertexProcessing, &pp, &d);
    return d;
  }();
  platform::ImageInfo info;
  bool probed = platform::ProbeImage(data, size, &info);
  platform::DecodedImage img;
  bool decoded = platform::DecodeImage(data, size, &img);
  if (decoded && img.argb.size() != static_cast<size_t>(img.width) * img.height) __builtin_trap();
  // Keep the texture work small: big images only decode.
  if (probed && s_pDevice && info.width * info.height <= 256 * 256) {
    platform::Texture* t = nullptr;
    if (platform::GfxSucceeded(platform::CreateTextureFromFileInMemoryEx(
            s_pDevice, data, size, platform::kSizeFromFile, platform::kSizeFromFile, 1, 0,
            size & 1 ? platform::TextureFormat::A4R4G4B4 : platform::TextureFormat::Unknown,
            platform::Pool::Managed, platform::FilterLinear, platform::FilterLinear, 0xff000000u, nullptr, &t))) {
      t->Release();
    }
  }
  return 0;
}

// Whether the screen of a private X server shows the title: the title's
// picture, from the build's archive, in a region no menu sprite covers.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file.h"
#include "platform/gfx/image_codec.h"
#include "tests/system/startup_xserver.h"

namespace testsystem {

inline bool LoadTitlePicture(platform::DecodedImage* image) {
  uint8_t* data = nullptr;
  int32_t size = 0;
  const std::string archive = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
  if (OpenDataArchiveAt(archive.c_str(), &data, &size) != 0) return false;
  std::free(data);
  uint8_t* jpeg = LoadFile("data/title/title00.jpg", 0);
  const int32_t jpegSize = LastLoadedFileSize;
  const bool ok = jpeg != nullptr && platform::DecodeImage(jpeg, static_cast<size_t>(jpegSize), image);
  std::free(jpeg);
  g_ArcFile.Close();
  return ok && image->width == 640 && image->height == 480;
}

// Nine in ten sampled pixels of the left middle of the screen match the
// picture (the title's fade-in over, no other scene shown).
inline bool ShowsTitle(const PrivateXServer& x, const platform::DecodedImage& title) {
  std::vector<uint32_t> screen;
  if (!x.ReadScreen(&screen) || screen.size() < 640u * 480u) return false;
  int close = 0, total = 0;
  for (int y = 180; y < 420; y += 7)
    for (int px = 8; px < 300; px += 9) {
      const uint32_t a = screen[size_t(y) * 640 + size_t(px)], b = title.argb[size_t(y) * 640 + size_t(px)];
      bool near = true;
      for (int s = 0; s < 24; s += 8) near &= std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)) <= 24;
      close += near;
      ++total;
    }
  return close > total * 9 / 10;
}

}  // namespace testsystem

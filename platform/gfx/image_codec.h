// Image files in memory: PNG (libpng), JPEG (libjpeg) and uncompressed BMP
// decoded to 0xAARRGGBB pixels, and PNG and JPEG written from them (the
// sample-data tool and the tests make their pictures with the writers).
// Every decoder treats its input as hostile: a damaged or truncated file,
// or one whose size exceeds kMaxImageSide, fails cleanly; the size is read
// from the header, so such a picture fails before any pixel is decoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform {

// No picture larger than the largest texture a device reports: one costs at
// most 2048 x 2048 x 4 bytes decoded, whatever its file declares.
constexpr uint32_t kMaxImageSide = kMaxTextureSide;

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageFileFormat fileFormat = ImageFileFormat::Png;
  TextureFormat fileTextureFormat = TextureFormat::X8R8G8B8;  // A8R8G8B8 when the file has alpha
  bool hasAlpha = false;
  std::vector<uint32_t> argb;  // width × height, top row first; opaque images have alpha 0xff
};

// The file's kind and size without decoding the pixels; false when it is not
// an image this layer reads.
bool ProbeImage(const void* data, size_t size, ImageInfo* out);
// Decodes a PNG, JPEG or BMP file. False on any damage.
bool DecodeImage(const void* data, size_t size, DecodedImage* out);

// Writers. PNG keeps alpha when withAlpha (8-bit RGBA) else writes RGB;
// JPEG writes RGB at quality 1..100. Pixels are width × height 0xAARRGGBB,
// top row first. False on failure (out then holds nothing to use).
bool EncodePng(const uint32_t* argb, uint32_t width, uint32_t height, bool withAlpha,
               std::vector<uint8_t>* out);
bool EncodeJpeg(const uint32_t* argb, uint32_t width, uint32_t height, int quality,
                std::vector<uint8_t>* out);

}  // namespace platform

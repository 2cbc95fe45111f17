/*
 * Recognises PNG, JPEG and BMP files by their leading bytes and turns them into DecodedImage
 * pixels as packed 0xAARRGGBB words, top row first; it also writes PNG and JPEG from such words.
 * Decode picks the format from the signature. Each format decoder checks the header's width and
 * height against kMaxImageSide, fills the size and format fields, and stops there when headerOnly
 * is set, so ProbeImage and DecodeImage share one path. PNG goes through libpng's png_image API.
 * JPEG reading and writing share one setjmp/longjmp error manager.
 */
#include "platform/gfx/image_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace platform {

namespace {

// Needs all eight signature bytes, so shorter input never matches.
bool IsPng(const uint8_t* p, size_t n) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  return n >= 8 && std::memcmp(p, kSig, 8) == 0;
}
// The start-of-image marker plus the 0xff that opens the next marker, so three bytes are needed.
bool IsJpeg(const uint8_t* p, size_t n) { return n >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff; }
// 54 bytes is the 14-byte file header plus a 40-byte info header, so DecodeBmp can read every
// field up to offset 34 without another size check.
bool IsBmp(const uint8_t* p, size_t n) { return n >= 54 && p[0] == 'B' && p[1] == 'M'; }

// Little-endian read of four bytes that the caller has already bounded; bytes 36 00 00 00 give 54.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// --- PNG

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header. It fails on a bad signature or damaged header, and otherwise sets
  // width, height and format.
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // Size limits are checked before any allocation. Every early return frees the png_image, because
  // begin_read set it up.
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    png_image_free(&image);
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  out->fileFormat = ImageFileFormat::Png;
  // Alpha is taken from the file's own format as libpng reported it, before format is overwritten
  // below for the output layout.
  out->hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  out->fileTextureFormat = out->hasAlpha ? TextureFormat::A8R8G8B8 : TextureFormat::X8R8G8B8;
  if (headerOnly) {
    png_image_free(&image);
    return true;
  }
  // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine.
  image.format = PNG_FORMAT_BGRA;
  // One zero-filled word per pixel; the row stride of width * 4 bytes matches that. On failure the
  // buffer is cleared, so callers never see partial pixels.
  out->argb.assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, out->argb.data(), static_cast<png_int_32>(image.width * 4),
                             nullptr)) {
    png_image_free(&image);
    out->argb.clear();
    return false;
  }
  return true;
}

// --- JPEG

struct JpegError {
  // The library's error manager must be the first member: JpegFail casts cinfo->err back to
  // JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  // The row buffer lives here, in memory the jump cannot lose (a local
  // changed after setjmp is indeterminate after longjmp).
  uint8_t* volatile row;
};

// error_exit must not return into libjpeg, so control jumps to the setjmp in the current reader or
// writer.
void JpegFail(j_common_ptr cinfo) {
  JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(e->jump, 1);
}
// Warnings and trace messages are swallowed; a warning does not stop decoding.
void JpegSilence(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// Errors jump back to the caller's setjmp; messages are dropped.
jpeg_error_mgr* InitJpegError(JpegError* err) {
  // jpeg_std_error fills in the defaults, and then three handlers are replaced. Resetting row lets
  // the error path call free on it even before allocation.
  jpeg_error_mgr* mgr = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = JpegFail;
  err->mgr.emit_message = JpegSilence;
  err->mgr.output_message = JpegNoMessage;
  err->row = nullptr;
  return mgr;
}

// Plain data only between setjmp and the longjmp: nothing here has a
// destructor that the jump could skip.
bool DecodeJpegInto(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                    uint32_t* pixels, size_t capacity, bool headerOnly) {
  // pixels must hold at least capacity words. DecodeJpeg calls this twice: first for the header,
  // then for the pixels.
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = InitJpegError(&err);
  // A nonzero return means JpegFail jumped here. The row (null until allocated) is freed and the
  // decompressor destroyed.
  if (setjmp(err.jump)) {
    std::free(err.row);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The const_cast only fits the parameter type this API takes.
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxImageSide ||
      cinfo.image_height > kMaxImageSide) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *width = cinfo.image_width;
  *height = cinfo.image_height;
  if (headerOnly) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // Guards the caller's buffer in the pixel pass. The header-only pass returns before this, so its
  // zero capacity is never compared.
  if (static_cast<size_t>(*width) * *height > capacity) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Asks for three-component RGB output. The component count and width are only final after
  // jpeg_start_decompress, so they are checked afterwards.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3 || cinfo.output_width != *width) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The row pointer is stored in err so the longjmp path can free it.
  err.row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(*width) * 3));
  uint8_t* row = err.row;
  if (!row) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // output_scanline gives the row being filled. A read returning other than one row stops the loop
  // and leaves the remaining rows as prefilled.
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    uint32_t* dst = pixels + static_cast<size_t>(y) * *width;
    for (uint32_t x = 0; x < *width; ++x) {
      // R=0x12, G=0x34, B=0x56 packs to 0xff123456.
      dst[x] = 0xff000000u | (static_cast<uint32_t>(row[x * 3]) << 16) |
               (static_cast<uint32_t>(row[x * 3 + 1]) << 8) | row[x * 3 + 2];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(err.row);
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
  uint32_t w = 0, h = 0;
  // First pass, headerOnly and with no buffer, learns the size so the vector is allocated outside
  // any setjmp region.
  if (!DecodeJpegInto(data, size, &w, &h, nullptr, 0, true)) return false;
  out->width = w;
  out->height = h;
  out->fileFormat = ImageFileFormat::Jpg;
  out->hasAlpha = false;
  out->fileTextureFormat = TextureFormat::X8R8G8B8;
  if (headerOnly) return true;
  // Truncated files decode as far as they go; the rest stays black.
  out->argb.assign(static_cast<size_t>(w) * h, 0xff000000u);
  // Second pass parses the header again and decodes into exactly w × h words.
  if (!DecodeJpegInto(data, size, &w, &h, out->argb.data(), out->argb.size(), false)) {
    out->argb.clear();
    return false;
  }
  return true;
}

// --- BMP (uncompressed 24- and 32-bit)

bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
  if (!IsBmp(data, size)) return false;
  // Standard BMP fields: pixel data offset at 10, info header size at 14, width and height at 18
  // and 22, bit count at 28, compression at 30.
  uint32_t offset = Le32(data + 10);
  uint32_t headerSize = Le32(data + 14);
  // The info header must be at least 40 bytes and lie inside the file.
  if (headerSize < 40 || 14 + static_cast<size_t>(headerSize) > size) return false;
  int32_t width = static_cast<int32_t>(Le32(data + 18));
  int32_t height = static_cast<int32_t>(Le32(data + 22));
  uint16_t bits = Le16(data + 28);
  uint32_t compression = Le32(data + 30);
  // Accepts uncompressed 24- or 32-bit data, and compression code 3 only at 32 bits.
  if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32))) return false;
  bool topDown = height < 0;
  // A negative height marks top-down rows. Negating in 64 bits keeps INT32_MIN from overflowing.
  int64_t h64 = topDown ? -static_cast<int64_t>(height) : height;
  if (width <= 0 || h64 <= 0 || width > static_cast<int32_t>(kMaxImageSide) || h64 > kMaxImageSide) return false;
  uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(h64);
  // Rows are padded to four bytes: width 3 at 24 bits is 9 bytes, rounded to 12.
  size_t stride = ((static_cast<size_t>(w) * bits / 8) + 3) & ~static_cast<size_t>(3);
  // offset is tested first so size - offset cannot wrap before the pixel rows are bounded.
  if (offset > size || stride * h > size - offset) return false;
  out->width = w;
  out->height = h;
  out->fileFormat = ImageFileFormat::Bmp;
  out->hasAlpha = false;
  // At 32 bits the fourth byte is ignored and alpha is forced to 0xff below.
  out->fileTextureFormat = bits == 32 ? TextureFormat::X8R8G8B8 : TextureFormat::R8G8B8;
  if (headerOnly) return true;
  out->argb.assign(static_cast<size_t>(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // Bottom-up files store the last row first, so output row y reads file row h-1-y.
    const uint8_t* src = data + offset + stride * (topDown ? y : h - 1 - y);
    uint32_t* dst = out->argb.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = src + x * (bits / 8);
      // Pixels are stored blue, green, red, so p[2] is red.
      dst[x] = 0xff000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
  }
  return true;
}

bool Decode(const void* data, size_t size, DecodedImage* out, bool headerOnly) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Null data, empty input or a null out fail before any format test.
  if (!p || size == 0 || !out) return false;
  if (IsPng(p, size)) return DecodePng(p, size, out, headerOnly);
  if (IsJpeg(p, size)) return DecodeJpeg(p, size, out, headerOnly);
  if (IsBmp(p, size)) return DecodeBmp(p, size, out, headerOnly);
  return false;
}

}  // namespace

// Decodes only the header. out may be null to just ask whether the bytes are a readable image.
bool ProbeImage(const void* data, size_t size, ImageInfo* out) {
  DecodedImage img;
  if (!Decode(data, size, &img, true)) return false;
  if (out) {
    out->width = img.width;
    out->height = img.height;
    out->depth = 1;
    out->mipLevels = 1;
    out->format = img.fileTextureFormat;
    out->resourceType = ResourceType::Texture;
    out->imageFileFormat = img.fileFormat;
  }
  return true;
}

bool DecodeImage(const void* data, size_t size, DecodedImage* out) { return Decode(data, size, out, false); }

bool EncodePng(const uint32_t* argb, uint32_t width, uint32_t height, bool withAlpha,
               std::vector<uint8_t>* out) {
  // Rejects sizes the decoders would also refuse, so written files can be read back.
  if (!argb || !out || width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  const uint32_t* src = argb;
  if (!withAlpha) {
    // Written as RGB: the simplified writer drops the alpha channel when
    // asked for PNG_FORMAT_BGR, so feed it packed BGR rows.
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
      // The low byte of each word is blue, then green, then red, matching PNG_FORMAT_BGR.
      bgr[i * 3] = static_cast<uint8_t>(argb[i]);
      bgr[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
      bgr[i * 3 + 2] = static_cast<uint8_t>(argb[i] >> 16);
    }
    // A null buffer makes libpng report the needed size in bytes. The second call writes into out,
    // and out is emptied if it fails.
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, bgr.data(), static_cast<png_int_32>(width * 3),
                                   nullptr)) {
      return false;
    }
    out->resize(bytes);
    bool ok = png_image_write_to_memory(&image, out->data(), &bytes, 0, bgr.data(),
                                        static_cast<png_int_32>(width * 3), nullptr) != 0;
    out->resize(ok ? bytes : 0);
    return ok;
  }
  png_alloc_size_t bytes = 0;
  // With alpha the words are passed straight through as BGRA bytes, four per pixel.
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, src, static_cast<png_int_32>(width * 4), nullptr)) {
    return false;
  }
  out->resize(bytes);
  bool ok = png_image_write_to_memory(&image, out->data(), &bytes, 0, src, static_cast<png_int_32>(width * 4),
                                      nullptr) != 0;
  out->resize(ok ? bytes : 0);
  return ok;
}

namespace {

// jpeg_mem_dest allocates *buffer; the caller must free it whether or not this succeeds.
bool EncodeJpegRaw(const uint32_t* argb, uint32_t width, uint32_t height, int quality, uint8_t** buffer,
                   unsigned long* bytes) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = InitJpegError(&err);
  if (setjmp(err.jump)) {
    std::free(err.row);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, bytes);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Quality is clamped: 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The row is allocated after compression starts, and the longjmp path frees it through err.
  err.row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3));
  uint8_t* row = err.row;
  if (!row) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t* src = argb + static_cast<size_t>(cinfo.next_scanline) * width;
    for (uint32_t x = 0; x < width; ++x) {
      // Each word is unpacked into red, green and blue bytes; alpha is dropped.
      row[x * 3] = static_cast<uint8_t>(src[x] >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(src[x]);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(err.row);
  return true;
}

}  // namespace

bool EncodeJpeg(const uint32_t* argb, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>* out) {
  if (!argb || !out || width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return false;
  }
  uint8_t* buffer = nullptr;
  unsigned long bytes = 0;
  bool ok = EncodeJpegRaw(argb, width, height, quality, &buffer, &bytes);
  // The buffer is copied into out and then freed on every path. Success also needs a nonempty
  // result.
  if (ok && buffer) out->assign(buffer, buffer + bytes);
  std::free(buffer);
  return ok && bytes > 0;
}

}  // namespace platform

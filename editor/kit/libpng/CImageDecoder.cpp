/*
 * Decodes PNG bytes held in memory into a canvas of 8-bit RGBA pixels through libpng's simplified
 * API, answering null when the header or the pixels cannot be read.
 */
#include "editor/kit/CImageDecoder.h"

#include <png.h>

#include <cstring>
#include <vector>

std::unique_ptr<CCanvas> decodePng(const uint8_t* bytes, size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, size) == 0) return nullptr;
  // The format is set after the header is read, asking libpng to convert whatever the file holds
  // to RGBA.
  image.format = PNG_FORMAT_RGBA;
  auto canvas =
      std::make_unique<CCanvas>(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means packed rows of width × 4 bytes, 40 for a 10-pixel width.
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return nullptr;
  }
  const size_t stride = static_cast<size_t>(image.width) * 4;
  for (int32_t y = 0; y < canvas->height(); ++y)
    std::memcpy(canvas->row(y), pixels.data() + y * stride, stride);
  return canvas;
}

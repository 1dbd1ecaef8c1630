#pragma once
#include <cstddef>
#include <cstdint>

// The image resources a product embeds in its library, found by ID and by the scale (percent) they
// were drawn for. The product supplies the table (the build generates it from its PNG files).
struct CResource {
  int32_t id;
  int32_t percent;
  const uint8_t* bytes;
  size_t size;
};

// The resource with `id` drawn at `percent` (100: its own size), or null.
const CResource* findResource(int32_t id, int32_t percent = 100);

// Where one number names an image at a scale (Windows resource IDs): the ID itself at 100 %, else
// percent × 100 + ID. Unique for IDs 100-199 and the kit's scale steps; 16 bits hold up to 655 %.
constexpr int32_t scaledResourceId(int32_t id, int32_t percent) {
  return percent == 100 ? id : percent * 100 + id;
}

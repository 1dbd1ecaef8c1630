#pragma once
#include <cstddef>
#include <cstdint>

// The image resources a product embeds in its library, found by ID. The product supplies the table
// (the build generates it from its PNG files).
struct CResource {
  int32_t id;
  const uint8_t* bytes;
  size_t size;
};

// The resource with `id`, or null.
const CResource* findResource(int32_t id);

#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "editor/kit/CCanvas.h"

// Decodes PNG bytes into an RGBA canvas; null when the bytes are not a readable PNG. One
// implementation per platform (libpng on Linux).
std::unique_ptr<CCanvas> decodePng(const uint8_t* bytes, size_t size);

#pragma once
#include <filesystem>

// Where the plug-in library itself was loaded from.
class LibraryLocation {
 public:
  // The folder of the library file holding this code; empty when the system cannot tell.
  static std::filesystem::path directory();
};

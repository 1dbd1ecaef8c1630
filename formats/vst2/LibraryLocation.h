#pragma once
#include <filesystem>
#include <string_view>

// Where the plug-in library itself was loaded from.
class LibraryLocation {
 public:
  // The folder of the library file holding this code; empty when the system cannot tell.
  static std::filesystem::path directory();
  // A path that a host handed over as 8-bit text. Windows hosts give either UTF-8 or the system's
  // ANSI code page (what the narrow Win32 calls return): text that is valid UTF-8 is read as UTF-8,
  // other text in the ANSI code page. Elsewhere the bytes are the path. Empty when it cannot be read.
  static std::filesystem::path fromHostText(std::string_view text);
  // The directory joined with a separator and `fileName`. The directory is the host's answer when it
  // gives one, else the library's own; empty when neither is known (never the working directory).
  static std::filesystem::path fileBeside(const char* hostDirectory, const char* fileName);
};

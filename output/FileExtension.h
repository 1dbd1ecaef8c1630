#pragma once
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

// A file name's extension with its dot, in lower case ("Song.VGZ" -> ".vgz"; none -> ""), so that
// formats chosen by name ignore the letter case.
inline std::string lowerCaseExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

#pragma once
// Points the platform's per-user settings folder (XDG_CONFIG_HOME on Linux, APPDATA on Windows) at a
// fresh temporary folder for the life of the object, so tests never read or write the user's own.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

class SettingsFolder {
 public:
#ifdef _WIN32
  static constexpr const char* kVariable = "APPDATA";
  static void put(const char* value) {
    _putenv_s(kVariable, value);
  }
#else
  static constexpr const char* kVariable = "XDG_CONFIG_HOME";
  static void put(const char* value) {
    setenv(kVariable, value, 1);
  }
#endif
  SettingsFolder() {
    const char* saved = std::getenv(kVariable);
    previous_ = saved ? saved : "";
    put(folder_.path().string().c_str());
  }
  ~SettingsFolder() {
    put(previous_.c_str());
  }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  const std::filesystem::path& path() const {
    return folder_.path();
  }
  // The editor's settings file in it.
  std::filesystem::path editorSettings() const {
    return folder_.path() / "ZELK FM" / "editor.conf";
  }

 private:
  TempFolder folder_;
  std::string previous_;
};

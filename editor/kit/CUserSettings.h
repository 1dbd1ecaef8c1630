#pragma once
#include <filesystem>
#include <string>

// A small per-user settings file of "key=value" lines, in a folder named after the product inside the
// platform's folder for such files (XDG_CONFIG_HOME, else ~/.config, on Linux; %APPDATA% on Windows).
// A missing or unreadable file reads as empty. User-interface thread.
class CUserSettings {
 public:
  CUserSettings(const std::string& product, const std::string& fileName);

  // The value of `key`; empty when the file or the key is missing.
  std::string get(const std::string& key) const;
  // Sets `key` (an empty value removes it) and writes the file anew; false when it cannot be written.
  bool set(const std::string& key, const std::string& value);
  // Where the file lies; empty when the platform names no folder for it.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The platform's folder for per-user settings; empty when there is none.
std::filesystem::path userConfigFolder();

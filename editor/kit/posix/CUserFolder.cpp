#include <cstdlib>

#include "editor/kit/CUserSettings.h"

// The XDG base directory rule: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::filesystem::path userConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config";
  return {};
}

#include <windows.h>

#include <cstdlib>

#include "editor/kit/CUserSettings.h"

// %APPDATA%, the user's roaming application data folder.
std::filesystem::path userConfigFolder() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || appData[0] == L'\0') return {};
  return std::filesystem::path(appData);
}

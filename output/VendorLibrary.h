#pragma once
#include "output/C86Interfaces.h"

// Finds and loads the vendor chip library. The places searched belong to the platform: on Windows
// c86ctl.dll from the plug-in's own folder, else from the system folder, never the current directory;
// elsewhere no such library exists, so only a library named by the ZELK_C86CTL_LIBRARY environment
// variable (an absolute path) is loaded, which is how tests reach the link.
class VendorLibrary {
 public:
  static constexpr const char* kPathVariable = "ZELK_C86CTL_LIBRARY";

  // Loads the library, or answers null. A loaded library stays loaded for the life of the process.
  static void* load();
  // The library's CreateInstance export, or null.
  static c86::CreateInstanceFn createInstance(void* library);
};

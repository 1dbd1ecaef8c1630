// zelk-host-info PLUGIN: loads a plug-in file as a host does and prints what the host learns.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/host/TestHost.h"

int main(int argc, char** argv) {
  // Without an argument the plug-in path comes from TestHost::builtPlugin.
  std::string path = argc > 1 ? argv[1] : TestHost::builtPlugin();
  std::error_code error;
  // The path printed and loaded is the resolved one; if resolving fails, the path as given is
  // used.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (!error) path = resolved.string();
  TestHost host(path);
  // A library that fails to load and a library that yields no effect each exit with 1 and their
  // own message.
  if (!host.libraryLoaded()) {
    std::fprintf(stderr, "zelk-host-info: cannot load %s\n", path.c_str());
    return 1;
  }
  if (!host.hasEffect()) {
    std::fprintf(stderr, "zelk-host-info: %s gave no effect\n", path.c_str());
    return 1;
  }
  const AEffect* e = host.effect();
  auto code = [](int32_t id) {
    std::string s;
    // The ID is printed as four characters, most significant byte first, so 0x41424344 reads
    // "ABCD".
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((id >> shift) & 0xFF);
    return s;
  };
  std::printf("plug-in:   %s\n", path.c_str());
  std::printf("name:      %s\n", host.effectName().c_str());
  std::printf("vendor:    %s\n", host.vendorString().c_str());
  std::printf("product:   %s\n", host.productString().c_str());
  std::printf("unique ID: '%s'\n", code(e->uniqueID).c_str());
  std::printf("version:   %d (VST %d)\n", e->version, static_cast<int>(host.dispatch(kOpGetVstVersion)));
  // Any category other than synth prints as "other".
  std::printf("category:  %s\n", host.dispatch(kOpGetPlugCategory) == kCategorySynth ? "synth" : "other");
  std::printf("programs:  %d, parameters: %d\n", e->numPrograms, e->numParams);
  std::printf("audio:     %d in, %d out\n", e->numInputs, e->numOutputs);
  std::printf("editor:    %s\n", (e->flags & kFlagHasEditor) ? "yes" : "no");
  std::printf("program 0: %s\n", host.programName().c_str());
  return 0;
}

#pragma once
// Moves a whole bank between a file and a running instance; the file kind follows its extension:
// ".opm" is the text tone file, ".fxb" the VST bank file holding the instance's bank chunk.
#include <string>

class RenderHost;

class BankTransfer {
 public:
  // True when `path` ends in .opm or .fxb (any letter case).
  static bool knownKind(const std::string& path);
  static bool load(RenderHost& host, const std::string& path, std::string& error);
  // Writes the bank into `writePath` in the kind of `path`; messages name `path`.
  static bool save(RenderHost& host, const std::string& path, const std::string& writePath,
                   std::string& error);
};

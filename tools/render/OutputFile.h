#pragma once
// One file that zelk-render writes. The data goes to a temporary file in the same folder, which
// replaces the named file only when the whole run has succeeded, so a failed run leaves nothing
// behind and never destroys an earlier file. Devices and pipes (no regular file to replace) are
// written directly.
#include <string>
#include <vector>

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares the output `path`: creates its temporary file. False with `error` set when the folder
  // is missing or not writable, or `path` names a folder.
  bool create(const std::string& path, std::string& error);
  // Where the writer writes: the temporary file, or `path` itself for a device or pipe.
  const std::string& writePath() const { return writePath_; }
  // Moves the temporary file into place. False with `error` set when that fails.
  bool commit(std::string& error);

  // Whether the two paths name one file: the same file when both exist (any spelling, links
  // followed), else the same place once the folders are resolved.
  static bool sameFile(const std::string& a, const std::string& b);
  // False with `error` set when an output is one of the inputs or another output. Empty paths and
  // the standard streams ("-") are skipped.
  static bool distinct(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                       std::string& error);

 private:
  std::string target_;     // the file replaced on commit (links resolved)
  std::string writePath_;  // what the writer opens
  bool temporary_ = false;
  bool committed_ = false;
};

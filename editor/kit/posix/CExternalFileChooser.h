#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "editor/kit/CFileChooser.h"

// File dialogs of the desktop's own chooser program (zenity, else kdialog), found on PATH and started
// as a child process without a shell, its arguments passed as a vector. The chosen path arrives on
// the child's standard output; poll reads it without waiting, so the host's thread never blocks.
class CExternalFileChooser : public CFileChooser {
 public:
  CExternalFileChooser() = default;
  ~CExternalFileChooser() override;
  CExternalFileChooser(const CExternalFileChooser&) = delete;
  CExternalFileChooser& operator=(const CExternalFileChooser&) = delete;

  bool start(const CFileRequest& request) override;
  State poll(std::string& path) override;
  void abort() override;

  // The chooser programs tried, in order.
  static const std::vector<std::string>& programs();
  // The full path of `program` in the directories of PATH, or empty.
  static std::string findOnPath(const std::string& program);
  // The arguments (after the program name) that show `request` with the chooser `program`.
  static std::vector<std::string> arguments(const std::string& program, const CFileRequest& request);
  // `path` with ".`extension`" added when its last component has no extension.
  static std::string withDefaultExtension(const std::string& path, const std::string& extension);

 private:
  // Reads what the child wrote; true once its output has ended.
  bool drainOutput();
  void reset();

  pid_t child_ = -1;
  int output_ = -1;  // read end of the child's standard output, non-blocking
  std::string received_;
  std::string program_;
  CFileRequest request_;
};

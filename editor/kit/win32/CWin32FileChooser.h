#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "editor/kit/CFileChooser.h"

// The Windows common open and save dialogs (Unicode paths), shown by a thread of their own so the
// host's user-interface thread keeps running; poll collects the answer, abort cancels the dialog and
// waits for its thread. Chosen paths are UTF-8.
class CWin32FileChooser : public CFileChooser {
 public:
  CWin32FileChooser() = default;
  ~CWin32FileChooser() override;
  CWin32FileChooser(const CWin32FileChooser&) = delete;
  CWin32FileChooser& operator=(const CWin32FileChooser&) = delete;

  bool start(const CFileRequest& request) override;
  State poll(std::string& path) override;
  void abort() override;

  // The dialog's filter list: description, NUL, pattern, NUL for each filter, and a closing NUL.
  static std::wstring filterList(const CFileRequest& request);

 private:
  // The dialog thread: shows the dialog and leaves its answer in the members below.
  void run(CFileRequest request);

  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> done_{false};
  // Written by the dialog thread before done_ is set, read after it.
  State answer_ = State::kIdle;
  std::string chosen_;
  std::string threadFailure_;
};

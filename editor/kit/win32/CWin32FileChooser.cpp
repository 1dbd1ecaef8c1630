/*
 * Shows the Windows common open or save dialog on a thread of its own and hands the answer back to
 * the caller's thread. start clears the shared answer and launches run with a copy of the request.
 * run shows the dialog, leaves the path or the failure in the members, then sets done_ with a
 * release store. poll's acquire load sees that flag, joins the thread and hands the answer over
 * once. abort keeps cancelling the dialog's windows until the thread ends, and the destructor
 * calls it so no thread outlives the object. Text is converted between UTF-8 and the dialog's
 * UTF-16.
 */
#include "editor/kit/win32/CWin32FileChooser.h"

#include <commdlg.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace {
// The longest path the wide-character calls take.
constexpr DWORD kLongestPath = 32768;

// Converts an explicit byte count rather than a NUL-terminated string, so the result holds no
// terminator; a failed conversion (n of 0) gives an empty string.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

// The input is NUL-terminated (-1), so n counts the terminator: L"a.png" gives n = 6 and "a.png"
// after the resize; n of 1 means empty input.
std::string narrow(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

// Asks every window of the dialog thread to cancel.
BOOL CALLBACK cancelWindow(HWND window, LPARAM) {
  // PostMessageW does not wait for the dialog thread; returning TRUE keeps the enumeration going
  // over the thread's other windows.
  PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}
}  // namespace

std::unique_ptr<CFileChooser> createPlatformFileChooser() {
  return std::make_unique<CWin32FileChooser>();
}

CWin32FileChooser::~CWin32FileChooser() {
  abort();
}

// With description "PNG images" and pattern "*.png" and no more filters this yields "PNG
// images\0*.png\0\0".
std::wstring CWin32FileChooser::filterList(const CFileRequest& request) {
  std::wstring list = widen(request.filterDescription);
  list.push_back(L'\0');
  list += widen(request.filterPattern);
  list.push_back(L'\0');
  for (const CFileFilter& f : request.moreFilters) {
    list += widen(f.description);
    list.push_back(L'\0');
    list += widen(f.pattern);
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  return list;
}

bool CWin32FileChooser::start(const CFileRequest& request) {
  // A joinable thread means a dialog whose answer neither poll nor abort has collected yet, even
  // if the dialog has already closed.
  if (thread_.joinable()) {
    failure_ = "A file dialog is already open.";
    return false;
  }
  done_.store(false);
  answer_ = State::kIdle;
  chosen_.clear();
  threadFailure_.clear();
  // std::thread copies the request, so the caller's request may go away while the dialog is up.
  thread_ = std::thread(&CWin32FileChooser::run, this, request);
  return true;
}

void CWin32FileChooser::run(CFileRequest request) {
  // abort needs this ID to find the dialog's windows; while it is still 0, abort only waits.
  threadId_.store(GetCurrentThreadId());
  // The dialogs host shell components, which want a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // In and out buffer: it starts with the initial name and receives the chosen path; the zero fill
  // terminates the copied name, which stops one short of the end.
  std::wstring file(kLongestPath, L'\0');
  std::wstring initial = widen(request.initialName);
  initial.copy(file.data(), std::min<size_t>(initial.size(), kLongestPath - 1));
  const std::wstring filters = filterList(request);
  const std::wstring title = widen(request.title);
  const std::wstring extension = widen(request.defaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(request.owner);
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kLongestPath;
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The host's working folder stays as it is.
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  BOOL chosen;
  if (request.kind == CFileRequest::Kind::kOpen) {
    dialog.Flags |= OFN_FILEMUSTEXIST;
    chosen = GetOpenFileNameW(&dialog);
  } else {
    dialog.Flags |= OFN_OVERWRITEPROMPT;
    chosen = GetSaveFileNameW(&dialog);
  }
  if (chosen) {
    chosen_ = narrow(file.c_str());
    answer_ = State::kChosen;
  } else if (DWORD error = CommDlgExtendedError(); error != 0) {
    threadFailure_ = "The file dialog failed (error " + std::to_string(error) + ").";
    answer_ = State::kFailed;
  } else {
    answer_ = State::kCancelled;
  }
  // Only a successful initialisation (S_FALSE included) is balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  // The release store makes answer_, chosen_ and threadFailure_ visible to the acquire load in
  // poll and abort.
  done_.store(true, std::memory_order_release);
}

CFileChooser::State CWin32FileChooser::poll(std::string& path) {
  if (!thread_.joinable()) return State::kIdle;
  if (!done_.load(std::memory_order_acquire)) return State::kRunning;
  thread_.join();
  threadId_.store(0);
  if (answer_ == State::kChosen) path = chosen_;
  if (answer_ == State::kFailed) failure_ = threadFailure_;
  // The answer is handed out once; the member returns to kIdle.
  return std::exchange(answer_, State::kIdle);
}

void CWin32FileChooser::abort() {
  if (!thread_.joinable()) return;
  // The dialog may not be up yet: keep asking until its thread has ended.
  while (!done_.load(std::memory_order_acquire)) {
    if (DWORD id = threadId_.load(); id != 0) EnumThreadWindows(id, cancelWindow, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread_.join();
  threadId_.store(0);
  // The dialog's answer, even a chosen path, is dropped.
  answer_ = State::kIdle;
}

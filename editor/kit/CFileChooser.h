#pragma once
#include <memory>
#include <string>
#include <vector>

// One choice of files a dialog offers: its description ("OPM File {*.opm}") and its patterns, several
// separated by ';' ("*.vgm;*.vgz").
struct CFileFilter {
  std::string description;
  std::string pattern;
};

// What a file dialog asks the user for.
struct CFileRequest {
  enum class Kind { kOpen, kSave };

  Kind kind = Kind::kOpen;
  std::string title;
  // The filter the dialog starts with: its description and its pattern, as in CFileFilter.
  std::string filterDescription;
  std::string filterPattern;
  // Filters offered after it.
  std::vector<CFileFilter> moreFilters;
  // The name the dialog starts with.
  std::string initialName;
  // Without a dot ("opm"); a save dialog's answer carries it when the user typed a name without one.
  std::string defaultExtension;
  // Platform handle of the window the dialog belongs to (X11 Window, HWND); null for none.
  void* owner = nullptr;
};

// A file dialog that never holds up the host's user-interface thread: start shows it, poll (from the
// host's idle) reports the answer once the user has given it. One dialog at a time. A platform whose
// dialogs run their own modal loop may finish the dialog inside start; poll then answers at once.
// User-interface thread only.
class CFileChooser {
 public:
  enum class State {
    kIdle,       // no dialog
    kRunning,    // the dialog is up
    kChosen,     // the user chose a path (reported once, then idle)
    kCancelled,  // the user closed the dialog without a choice (reported once, then idle)
    kFailed,     // the dialog could not be shown or ended abnormally (reported once, then idle)
  };

  virtual ~CFileChooser() = default;

  // Shows a dialog. False when none can be shown (no chooser available, one already up); failure()
  // then says why.
  virtual bool start(const CFileRequest& request) = 0;
  // The dialog's state; `path` (UTF-8) is set with kChosen and failure() with kFailed.
  virtual State poll(std::string& path) = 0;
  // Closes a dialog that is still up, dropping its answer.
  virtual void abort() = 0;
  // A sentence for the user about the last failure.
  const std::string& failure() const { return failure_; }

 protected:
  std::string failure_;
};

// The platform's file dialogs.
std::unique_ptr<CFileChooser> createPlatformFileChooser();

// The Windows file dialogs: the filter list the common dialogs read, one dialog at a time, and a
// dialog that is still up is cancelled and its thread ended by abort.
#include <gtest/gtest.h>

#include <string>

#include "editor/kit/win32/CWin32FileChooser.h"

namespace {

CFileRequest toneRequest() {
  CFileRequest r;
  r.title = "Import OPM Tone data by txt";
  r.filterDescription = "OPM File {*.opm}";
  r.filterPattern = "*.opm";
  r.initialName = "*.opm";
  r.defaultExtension = "opm";
  return r;
}

TEST(Win32FileChooser, FilterListIsDescriptionAndPatternEachEndedByANul) {
  EXPECT_EQ(CWin32FileChooser::filterList(toneRequest()), std::wstring(L"OPM File {*.opm}\0*.opm\0\0", 24));
}

TEST(Win32FileChooser, FurtherFiltersFollowTheFirstWithAllTheirPatterns) {
  CFileRequest r = toneRequest();
  r.moreFilters = {{"Register log", "*.vgm;*.s98"}};
  EXPECT_EQ(CWin32FileChooser::filterList(r),
            std::wstring(L"OPM File {*.opm}\0*.opm\0Register log\0*.vgm;*.s98\0\0", 49));
}

TEST(Win32FileChooser, OneDialogAtATimeAndAbortEndsIt) {
  CWin32FileChooser chooser;
  ASSERT_TRUE(chooser.start(toneRequest()));
  EXPECT_FALSE(chooser.start(toneRequest()));
  EXPECT_EQ(chooser.failure(), "A file dialog is already open.");
  chooser.abort();
  std::string path = "unchanged";
  EXPECT_EQ(chooser.poll(path), CFileChooser::State::kIdle);
  EXPECT_EQ(path, "unchanged");
  // A new dialog can be shown after the abort; the destructor ends it too.
  CFileRequest save = toneRequest();
  save.kind = CFileRequest::Kind::kSave;
  EXPECT_TRUE(chooser.start(save));
}

}  // namespace

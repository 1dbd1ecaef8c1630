// The external chooser behind the editor's file dialogs, run against stand-in chooser scripts on PATH
// that record their arguments and answer as zenity or kdialog would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/kit/posix/CExternalFileChooser.h"

namespace {

namespace fs = std::filesystem;
using State = CFileChooser::State;

class FileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, which is why the pattern is a writable
    // array and is copied into dir only after the call.
    char pattern[] = "/tmp/zelk-chooser-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    const char* path = std::getenv("PATH");
    // An unset PATH is saved as the empty string, so TearDown leaves PATH set but empty rather
    // than unset.
    savedPath = path ? path : "";
    // Only the stand-ins and the one program the scripts use, so an installed chooser stays unseen.
    fs::create_directory(dir / "tools");
    fs::create_symlink(fs::path("/bin/sleep"), dir / "tools" / "sleep");
    setenv("PATH", (dir.string() + ":" + (dir / "tools").string()).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    fs::remove_all(dir);
  }

  // A chooser stand-in named `program` that records its arguments, one a line, then runs `body`.
  void install(const std::string& program, const std::string& body) {
    const fs::path script = dir / program;
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before chmod and before any start runs it.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (dir / "args").string() << "'\n"
                          << body << "\n";
    chmod(script.c_str(), 0755);
  }
  std::vector<std::string> recordedArgs() const {
    std::vector<std::string> lines;
    std::ifstream in(dir / "args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Polls as the host's idle would until the dialog has answered.
  State answer(CExternalFileChooser& chooser, std::string& path) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    State s = chooser.poll(path);
    while (s == State::kRunning && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      s = chooser.poll(path);
    }
    return s;
  }

  // The open and save tests share one request shape; only the title depends on kind.
  static CFileRequest opmRequest(CFileRequest::Kind kind) {
    CFileRequest r;
    r.kind = kind;
    r.title =
        kind == CFileRequest::Kind::kOpen ? "Import OPM Tone data by txt" : "Export OPM Tone data by txt";
    r.filterDescription = "OPM File {*.opm}";
    r.filterPattern = "*.opm";
    r.initialName = "*.opm";
    r.defaultExtension = "opm";
    return r;
  }

  fs::path dir;
  std::string savedPath;
};

TEST_F(FileChooser, ZenityIsStartedWithTheRequestAsAnArgumentVector) {
  install("zenity", "echo /music/bank.opm");
  CExternalFileChooser chooser;
  CFileRequest request = opmRequest(CFileRequest::Kind::kOpen);
  // Shell syntax in a title stays text: no shell sees it.
  request.title = "Tones $(touch " + (dir / "ran").string() + "); \"quoted\" *";
  // The owner pointer is passed through as a hexadecimal window id: 0x2a00005 becomes
  // --attach=0x2a00005.
  request.owner = reinterpret_cast<void*>(0x2a00005);
  ASSERT_TRUE(chooser.start(request)) << chooser.failure();
  std::string path;
  EXPECT_EQ(answer(chooser, path), State::kChosen);
  EXPECT_EQ(path, "/music/bank.opm");
  EXPECT_EQ(recordedArgs(),
            (std::vector<std::string>{"--file-selection", "--title=" + request.title,
                                      "--file-filter=OPM File {*.opm} | *.opm", "--attach=0x2a00005"}));
  // The $(touch ...) in the title would have created this file had a shell expanded it.
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_EQ(chooser.poll(path), State::kIdle) << "an answer is reported once";
}

TEST_F(FileChooser, TheChooserInheritsNoneOfTheHostsFiles) {
  // A file the host opened without close-on-exec, as many do.
  const int hostFile = open((dir / "host-file").c_str(), O_CREAT | O_WRONLY, 0644);
  // A number of 3 or more keeps the check away from stdin, stdout and stderr, which the child may
  // rightly hold.
  ASSERT_GE(hostFile, 3);
  install("zenity", "if [ -e /proc/$$/fd/" + std::to_string(hostFile) +
                        " ]; then echo /inherited; else echo /clean; fi");
  CExternalFileChooser chooser;
  ASSERT_TRUE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
  std::string path;
  EXPECT_EQ(answer(chooser, path), State::kChosen);
  EXPECT_EQ(path, "/clean");
  close(hostFile);
}

TEST_F(FileChooser, ASaveDialogAsksBeforeOverwritingAndAddsTheDefaultExtension) {
  struct Case {
    const char* printed;
    const char* expected;
  };
  // A name with no extension gets .opm, an existing .txt is kept, a dot in a directory name is not
  // taken as an extension, and a space stays part of the name.
  const Case cases[] = {
      {"/music/bank", "/music/bank.opm"},
      {"/music/bank.txt", "/music/bank.txt"},
      {"/music.d/bank", "/music.d/bank.opm"},
      {"/music/my bank", "/music/my bank.opm"},
  };
  for (const Case& c : cases) {
    // printf with the name in single quotes prints it exactly, spaces included.
    install("zenity", std::string("printf '%s\\n' '") + c.printed + "'");
    CExternalFileChooser chooser;
    CFileRequest request = opmRequest(CFileRequest::Kind::kSave);
    request.initialName = "bank.opm";
    ASSERT_TRUE(chooser.start(request));
    std::string path;
    EXPECT_EQ(answer(chooser, path), State::kChosen) << c.printed;
    EXPECT_EQ(path, c.expected);
  }
  // Checked after the loop, these are the last case's arguments; every case sends the same
  // request, and the initial name becomes --filename.
  EXPECT_EQ(recordedArgs(),
            (std::vector<std::string>{"--file-selection", "--title=Export OPM Tone data by txt",
                                      "--file-filter=OPM File {*.opm} | *.opm", "--save",
                                      "--confirm-overwrite", "--filename=bank.opm"}));
}

TEST_F(FileChooser, AnOpenDialogsAnswerIsTakenAsItIs) {
  install("zenity", "echo /music/bank");
  CExternalFileChooser chooser;
  ASSERT_TRUE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
  std::string path;
  EXPECT_EQ(answer(chooser, path), State::kChosen);
  EXPECT_EQ(path, "/music/bank");
}

TEST_F(FileChooser, KdialogIsTheFallback) {
  install("kdialog", "echo /music/log.S98");
  CExternalFileChooser chooser;
  CFileRequest request;
  request.kind = CFileRequest::Kind::kSave;
  request.title = "Save S98 Log data";
  request.filterDescription = "S98 File {*.S98}";
  request.filterPattern = "*.S98";
  request.initialName = "*.S98";
  request.defaultExtension = "S98";
  ASSERT_TRUE(chooser.start(request));
  std::string path;
  EXPECT_EQ(answer(chooser, path), State::kChosen);
  EXPECT_EQ(path, "/music/log.S98");
  // kdialog receives '.' as its start place for the initial name *.S98, and its filter is the
  // pattern, then '|', then the description.
  EXPECT_EQ(recordedArgs(), (std::vector<std::string>{"--title", "Save S98 Log data", "--getsavefilename",
                                                      ".", "*.S98|S98 File {*.S98}"}));
}

TEST_F(FileChooser, FurtherFiltersAreOfferedAfterTheFirstByBothChoosers) {
  CFileRequest request = opmRequest(CFileRequest::Kind::kOpen);
  // Semicolons in a pattern list become spaces for both choosers; kdialog puts each filter on its
  // own line.
  request.moreFilters = {{"Register log", "*.vgm;*.vgz;*.s98"}, {"Any", "*"}};
  EXPECT_EQ(
      CExternalFileChooser::arguments("zenity", request),
      (std::vector<std::string>{"--file-selection", "--title=Import OPM Tone data by txt",
                                "--file-filter=OPM File {*.opm} | *.opm",
                                "--file-filter=Register log | *.vgm *.vgz *.s98", "--file-filter=Any | *"}));
  EXPECT_EQ(CExternalFileChooser::arguments("kdialog", request),
            (std::vector<std::string>{"--title", "Import OPM Tone data by txt", "--getopenfilename", ".",
                                      "*.opm|OPM File {*.opm}\n*.vgm *.vgz *.s98|Register log\n*|Any"}));
}

TEST_F(FileChooser, CancelAndFailureAreToldApart) {
  struct Case {
    const char* body;
    State expected;
  };
  // Exit codes 0 and 1 count as a cancel even when a path was printed; exit 255 and a death by
  // signal count as failure.
  const Case cases[] = {
      {"exit 1", State::kCancelled},
      {"exit 0", State::kCancelled},  // confirmed without a name
      {"echo /music/half.opm; exit 1", State::kCancelled},
      {"exit 255", State::kFailed},
      {"kill -9 $$", State::kFailed},
  };
  for (const Case& c : cases) {
    install("zenity", c.body);
    CExternalFileChooser chooser;
    ASSERT_TRUE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
    std::string path;
    EXPECT_EQ(answer(chooser, path), c.expected) << c.body;
    EXPECT_TRUE(path.empty()) << c.body;
    if (c.expected == State::kFailed) {
      EXPECT_NE(chooser.failure().find("zenity"), std::string::npos);
    }
  }
}

TEST_F(FileChooser, WithoutAChooserOnPathNoDialogStartsAndTheReasonIsGiven) {
  CExternalFileChooser chooser;
  EXPECT_FALSE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
  EXPECT_EQ(chooser.failure(), "No file dialog: install zenity or kdialog.");
  std::string path;
  // A start that failed leaves the chooser idle, so poll reports kIdle rather than kFailed.
  EXPECT_EQ(chooser.poll(path), State::kIdle);
}

TEST_F(FileChooser, StartReturnsWhileTheUserIsStillChoosing) {
  const fs::path go = dir / "go";
  install("zenity", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; echo /music/late.opm");
  CExternalFileChooser chooser;
  ASSERT_TRUE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
  std::string path;
  // Two polls in a row return kRunning at once, which shows poll does not wait for the dialog.
  EXPECT_EQ(chooser.poll(path), State::kRunning);
  EXPECT_EQ(chooser.poll(path), State::kRunning);
  // The refused second start leaves the first dialog running; it still answers below.
  EXPECT_FALSE(chooser.start(opmRequest(CFileRequest::Kind::kOpen))) << "one dialog at a time";
  EXPECT_EQ(chooser.failure(), "A file dialog is already open.");
  std::ofstream(go) << "";
  EXPECT_EQ(answer(chooser, path), State::kChosen);
  EXPECT_EQ(path, "/music/late.opm");
}

TEST_F(FileChooser, AbortEndsTheDialogAndReapsIt) {
  // exec keeps the shell's process id, so the id written to the pid file is the very process the
  // chooser started.
  install("zenity", "echo $$ > '" + (dir / "pid").string() + "'; exec sleep 60");
  CExternalFileChooser chooser;
  ASSERT_TRUE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t pid = 0;
  while (pid == 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream(dir / "pid") >> pid;
  }
  ASSERT_GT(pid, 0);
  chooser.abort();
  // waitpid returning -1 here means the process is no longer a child left to reap.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "already reaped";
  // kill with signal 0 sends nothing and only reports whether the process still exists.
  EXPECT_NE(kill(pid, 0), 0) << "no longer exists";
  std::string path;
  EXPECT_EQ(chooser.poll(path), State::kIdle);
  // After abort the same chooser object can start a new dialog and take its answer.
  install("zenity", "echo /music/next.opm");
  ASSERT_TRUE(chooser.start(opmRequest(CFileRequest::Kind::kOpen)));
  EXPECT_EQ(answer(chooser, path), State::kChosen);
}

}  // namespace

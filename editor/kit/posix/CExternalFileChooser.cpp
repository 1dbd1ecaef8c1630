/*
 * Runs zenity or kdialog as a child process to choose a file, its standard output going into a
 * pipe the parent reads without blocking. start launches it, poll is called again and again until
 * it answers something other than running, and abort kills it; only one dialog runs at a time. The
 * child's pid, the pipe end and the gathered output are shared by these calls, and reset clears
 * the pipe and output after each dialog.
 */
#include "editor/kit/posix/CExternalFileChooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Exit status both choosers use for a dialog closed without a choice.
constexpr int kCancelStatus = 1;
// More than any path the user can choose; the rest of a runaway output is dropped.
constexpr size_t kMaxOutput = 64 * 1024;

// The owner pointer becomes a hex window id for --attach; a value of 255 gives "0xff".
std::string ownerId(void* owner) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%jx", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(owner)));
  return text;
}

// A name with wildcards only filters the list on Windows ("*.opm"); the chooser's own filter does
// that here, and the dialog would otherwise offer to save a file of that literal name.
bool isPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("*?") == std::string::npos;
}

}  // namespace

std::unique_ptr<CFileChooser> createPlatformFileChooser() {
  return std::make_unique<CExternalFileChooser>();
}

CExternalFileChooser::~CExternalFileChooser() {
  CExternalFileChooser::abort();
}

const std::vector<std::string>& CExternalFileChooser::programs() {
  // Searched in this order, so zenity wins when both are installed.
  static const std::vector<std::string> names{"zenity", "kdialog"};
  return names;
}

std::string CExternalFileChooser::findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string dirs = path;
  size_t begin = 0;
  // The `<=` keeps going past a trailing ':'; entries not starting with '/' are skipped like empty
  // ones.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry means the current directory; a plug-in never runs programs from there.
    if (end > begin) {
      std::string candidate = dirs.substr(begin, end - begin) + "/" + program;
      if (candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    begin = end + 1;
  }
  return {};
}

std::vector<std::string> CExternalFileChooser::arguments(const std::string& program,
                                                         const CFileRequest& request) {
  const bool save = request.kind == CFileRequest::Kind::kSave;
  // The request's own filter comes first, then the extra ones in order.
  std::vector<CFileFilter> filters = {{request.filterDescription, request.filterPattern}};
  filters.insert(filters.end(), request.moreFilters.begin(), request.moreFilters.end());
  // Both choosers separate the patterns of one filter by spaces.
  for (CFileFilter& f : filters) std::replace(f.pattern.begin(), f.pattern.end(), ';', ' ');
  std::vector<std::string> args;
  if (program == "kdialog") {
    std::string list;
    // kdialog takes one "pattern|description" per line.
    for (const CFileFilter& f : filters) list += (list.empty() ? "" : "\n") + f.pattern + "|" + f.description;
    args = {"--title", request.title, save ? "--getsavefilename" : "--getopenfilename",
            isPlainName(request.initialName) ? request.initialName : ".", list};
    if (request.owner) args.push_back("--attach=" + ownerId(request.owner));
    return args;
  }
  args = {"--file-selection", "--title=" + request.title};
  for (const CFileFilter& f : filters) args.push_back("--file-filter=" + f.description + " | " + f.pattern);
  if (save) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
  }
  if (isPlainName(request.initialName)) args.push_back("--filename=" + request.initialName);
  if (request.owner) args.push_back("--attach=" + ownerId(request.owner));
  return args;
}

std::string CExternalFileChooser::withDefaultExtension(const std::string& path,
                                                       const std::string& extension) {
  // "/tmp/song" with "opm" gives "/tmp/song.opm"; "/tmp/song.txt" and a path ending in '/' stay as
  // they are, while a dot in a folder name does not count.
  if (extension.empty()) return path;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find('.') != std::string::npos) return path;
  return path + "." + extension;
}

bool CExternalFileChooser::start(const CFileRequest& request) {
  if (child_ != -1) {
    failure_ = "A file dialog is already open.";
    return false;
  }
  std::string executable;
  for (const std::string& p : programs()) {
    executable = findOnPath(p);
    if (!executable.empty()) {
      program_ = p;
      break;
    }
  }
  if (executable.empty()) {
    failure_ = "No file dialog: install zenity or kdialog.";
    return false;
  }

  std::vector<std::string> args = arguments(program_, request);
  std::vector<char*> argv;
  // argv[0] is the bare program name; the pointers stay valid because `args` outlives posix_spawn.
  argv.push_back(program_.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  // Close-on-exec keeps both ends out of other children; the dup2 below still gives this child its
  // stdout.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    failure_ = std::string("Cannot start the file dialog: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing else of the host's (audio devices, sockets, pipes it waits on) stays open in the chooser.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The host may block or ignore signals on its thread; the chooser starts with the defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, reading reaches end of file once the child exits.
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    failure_ = "Cannot start " + program_ + ": " + std::strerror(error);
    return false;
  }
  // Non-blocking, so poll never stalls the user-interface thread.
  fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
  child_ = pid;
  output_ = pipeEnds[0];
  received_.clear();
  request_ = request;
  return true;
}

bool CExternalFileChooser::drainOutput() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n > 0) {
      // Output past the cap is still read and dropped, so the child never blocks on a full pipe.
      const size_t room = kMaxOutput - std::min(kMaxOutput, received_.size());
      received_.append(buffer, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    // End of file answers true and "nothing yet" answers false; other errors answer true.
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

CFileChooser::State CExternalFileChooser::poll(std::string& path) {
  if (child_ == -1) return State::kIdle;
  int status = 0;
  const pid_t r = waitpid(child_, &status, WNOHANG);
  // Still running: reading now keeps the pipe from filling.
  if (r == 0) {
    drainOutput();
    return State::kRunning;
  }
  drainOutput();
  // ECHILD: the host lets the system reap its children, so the status is lost; the output decides.
  const bool known = r == child_;
  child_ = -1;
  State result;
  if (known && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !received_.empty()) {
    result = State::kChosen;
  } else if (!known) {
    result = received_.empty() ? State::kCancelled : State::kChosen;
  } else if (WIFEXITED(status) && (WEXITSTATUS(status) == kCancelStatus || WEXITSTATUS(status) == 0)) {
    result = State::kCancelled;
  } else {
    result = State::kFailed;
    failure_ = WIFEXITED(status) ? "The file dialog " + program_ + " failed (status " +
                                       std::to_string(WEXITSTATUS(status)) + ")."
                                 : "The file dialog " + program_ + " was stopped.";
  }
  if (result == State::kChosen) {
    std::string chosen = received_;
    // Only one trailing newline is removed.
    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    if (chosen.empty()) {
      result = State::kCancelled;
    } else {
      // The default extension is added only when saving.
      path = request_.kind == CFileRequest::Kind::kSave
                 ? withDefaultExtension(chosen, request_.defaultExtension)
                 : chosen;
    }
  }
  reset();
  return result;
}

void CExternalFileChooser::abort() {
  if (child_ != -1) {
    // Reaping after the kill keeps abort and the destructor from leaving a zombie behind.
    kill(child_, SIGKILL);
    // Killed, it ends at once; reaping it leaves no zombie behind.
    while (waitpid(child_, nullptr, 0) == -1 && errno == EINTR) continue;
  }
  child_ = -1;
  reset();
}

void CExternalFileChooser::reset() {
  if (output_ != -1) close(output_);
  output_ = -1;
  received_.clear();
}

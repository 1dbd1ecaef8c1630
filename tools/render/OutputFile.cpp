/*
 * Writes each output through a temporary file beside its target, renamed over the target on
 * commit, and checks in advance that no output path names an input or another output. create
 * resolves the target with links followed. It then writes "-" and existing non-regular files in
 * place, and for everything else creates a mkstemp file with the permissions the replaced file
 * had. commit renames that file into place once, and the destructor deletes it if it was never
 * committed, so the order is create, write to writePath, commit. sameFile compares by file
 * identity when both paths exist, else by resolved path, and distinct applies it to every input
 * and output pair.
 */
#include "tools/render/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any file the tool creates

bool standardStream(const std::string& path) {
  return path == "-";
}

// The permissions the committed file gets: those of the file it replaces, else a new file's.
mode_t permissionsFor(const struct stat* existing) {
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits of st_mode.
  if (existing != nullptr) return existing->st_mode & 07777;
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with umask
  // 022 a new file gets 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return kNewFileMode & ~mask;
}
}  // namespace

OutputFile::~OutputFile() {
  // Only a temporary file is removed; a device, pipe or "-" written directly is never unlinked.
  if (temporary_ && !committed_) ::unlink(writePath_.c_str());
}

bool OutputFile::create(const std::string& path, std::string& error) {
  std::error_code ec;
  // A link is followed: the file it points to is replaced, the link stays.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // When the path cannot be resolved, the path as given becomes the target.
  target_ = ec ? path : resolved.string();
  struct stat info {};
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
  // Renaming onto a pipe or device would replace the node itself, so those and "-" are written in
  // place with no temporary file.
  if (standardStream(path) || (exists && !S_ISREG(info.st_mode))) {
    writePath_ = path;
    return true;
  }
  // The temporary sits in the target's own folder, so the rename in commit stays inside one
  // folder; mkstemp fills the six X with a unique suffix and creates the file exclusively.
  std::string name = target_ + ".partXXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, permissionsFor(exists ? &info : nullptr));
  ::close(fd);
  // The descriptor is closed, and the writer later opens this path by name.
  writePath_ = name;
  temporary_ = true;
  return true;
}

bool OutputFile::commit(std::string& error) {
  // Direct writes have nothing to move, and a second commit does nothing; both report success.
  if (!temporary_ || committed_) return true;
  if (std::rename(writePath_.c_str(), target_.c_str()) != 0) {
    error = target_ + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool OutputFile::sameFile(const std::string& a, const std::string& b) {
  // Empty paths and "-" never match, so two outputs on standard output are not refused.
  if (a.empty() || b.empty() || standardStream(a) || standardStream(b)) return false;
  std::error_code ec;
  // When both exist, the comparison is by file identity, so a link and its target match; an error
  // counts as no match.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  // If a path cannot be resolved, only an identical spelling counts as the same file.
  if (ec) return a == b;
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && pa == pb;
}

bool OutputFile::distinct(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                          std::string& error) {
  // Each output is checked against all inputs, then only against later outputs, so each pair is
  // compared once and the first clash is reported.
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (const std::string& in : inputs) {
      if (sameFile(outputs[i], in)) {
        error = outputs[i] + " is an input (" + in + "); it would be overwritten";
        return false;
      }
    }
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (sameFile(outputs[i], outputs[j])) {
        error = outputs[i] + " and " + outputs[j] + " are the same file; each output needs its own";
        return false;
      }
    }
  }
  return true;
}

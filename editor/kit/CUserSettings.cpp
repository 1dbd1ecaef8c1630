/*
 * Keeps "key=value" lines in one file, reading the whole file again on every get and set, so
 * nothing is cached between calls. set rebuilds the text without the key, appends the new line and
 * replaces the file through a temporary beside it.
 */
#include "editor/kit/CUserSettings.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace {
// Files larger than this read as having no lines.
constexpr size_t kLongestFile = 64 * 1024;

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::error_code error;
  // A missing file makes file_size report an error, so it reads as empty too.
  if (path.empty() || std::filesystem::file_size(path, error) > kLongestFile || error) return lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Lines ending in CR LF lose the CR, so files saved with Windows line ends match as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
}  // namespace

CUserSettings::CUserSettings(const std::string& product, const std::string& fileName) {
  const std::filesystem::path folder = userConfigFolder();
  // With no folder `path_` stays empty: get finds nothing and set answers false.
  if (!folder.empty()) path_ = folder / product / fileName;
}

std::string CUserSettings::get(const std::string& key) const {
  const std::string prefix = key + "=";
  for (const std::string& line : readLines(path_)) {
    // The prefix includes '=', so key "a" does not match "ab=1"; the first matching line wins.
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return {};
}

bool CUserSettings::set(const std::string& key, const std::string& value) {
  if (path_.empty()) return false;
  const std::string prefix = key + "=";
  std::string text;
  for (const std::string& line : readLines(path_)) {
    // Every line of the key is dropped, so duplicates collapse: "a=1", "b=2" with set("a", "3")
    // gives "b=2\na=3\n".
    if (line.compare(0, prefix.size(), prefix) != 0) text += line + "\n";
  }
  if (!value.empty()) text += prefix + value + "\n";
  std::error_code error;
  // A failure here is not checked; the write below then fails instead.
  std::filesystem::create_directories(path_.parent_path(), error);
  // Written beside and renamed over the old file, so a failed write never leaves half a file.
  std::filesystem::path temporary = path_;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, path_, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

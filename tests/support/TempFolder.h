/*
 * Creates a uniquely named folder under the system temporary directory when constructed and
 * deletes it recursively when destroyed, so the folder lives exactly as long as the object.
 * Copying is deleted so only one object ever removes a given folder. The static write and read
 * helpers take any path, not only paths inside the folder.
 */
#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it at the end of
// the scope.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("zelk-test-" + std::to_string(random()));
      // create_directory answers false when the name already exists, so a collision just tries
      // another random name; after 100 collisions the constructor throws.
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no temporary folder");
  }
  ~TempFolder() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws, for example when the folder is already
    // gone.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  static void write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write covers both a file that could not be opened and a write
    // that fell short.
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  static void write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    write(file, std::string(bytes.begin(), bytes.end()));
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file reads as an empty string, since an unopened stream yields an empty range.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

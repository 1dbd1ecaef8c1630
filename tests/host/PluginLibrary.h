#pragma once
// Loading a built plug-in file the way hosts do: dlopen on Linux, LoadLibraryW on Windows.
#include <string>

class PluginLibrary {
 public:
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The exported symbol `name`, or null.
  void* symbol(const char* name) const;

  // The path of a file this build made, given as its build-tree path: on Windows a copy beside the
  // test program comes first, else wine's name for the Unix path.
  static std::string builtFile(const char* unixPath, const char* fileName);
  // The folder part of a path, "." when it has none.
  static std::string folderOf(const std::string& path);

 private:
  void* handle_ = nullptr;
};

// The Windows side of the vendor-library loader: c86ctl.dll comes from the folder of the module that
// holds the link, else from the system folder, and never from the working folder or PATH. Each
// scenario runs in a process of its own, some from a copy of this program in a folder without the
// library, because a loaded library stays loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "output/Gmcc86.h"
#include "tests/host/TestHost.h"
#include "tests/output/PluginDriving.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

const wchar_t kLibrary[] = L"c86ctl.dll";

std::filesystem::path thisProgram() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// The stand-in library the build puts beside this program.
std::filesystem::path standIn() {
  return thisProgram().parent_path() / kLibrary;
}

// The file the process loaded as c86ctl.dll, or empty when none is loaded.
std::wstring loadedLibrary() {
  HMODULE module = GetModuleHandleW(kLibrary);
  if (module == nullptr) return {};
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::wstring x = a.lexically_normal().wstring(), y = b.lexically_normal().wstring();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    wchar_t p = x[i] == L'/' ? L'\\' : x[i], q = y[i] == L'/' ? L'\\' : y[i];
    if (std::towlower(p) != std::towlower(q)) return false;
  }
  return true;
}

std::filesystem::path systemFolder() {
  wchar_t folder[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, n);
}

// The folders a child runs in; the parent makes them, the child only runs there.
struct ChildFolders {
  std::unique_ptr<TempFolder> programFolder;
  std::unique_ptr<TempFolder> workingFolder;
  ChildPlace place;
};

// A copy of this program alone in a fresh folder (no c86ctl.dll beside it), started in a working
// folder that holds the stand-in when `libraryInWorkingFolder`.
ChildFolders lonelyCopy(bool libraryInWorkingFolder) {
  ChildFolders f;
  if (isScenarioChild()) return f;
  f.programFolder = std::make_unique<TempFolder>();
  std::filesystem::path program = f.programFolder->path() / thisProgram().filename();
  std::filesystem::copy_file(thisProgram(), program);
  f.place.program = program.wstring();
  f.place.workingFolder = f.programFolder->path().wstring();
  if (libraryInWorkingFolder) {
    f.workingFolder = std::make_unique<TempFolder>();
    std::filesystem::copy_file(standIn(), f.workingFolder->path() / kLibrary);
    f.place.workingFolder = f.workingFolder->path().wstring();
  }
  return f;
}

// Sets an environment variable of this process (and so of its children) for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    std::wstring old(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    had_ = n > 0;
    old.resize(n);
    old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  bool had_;
  std::wstring old_;
};

// Puts the stand-in into the system folder for the life of the object (the parent's only).
class SystemInstall {
 public:
  SystemInstall() {
    if (isScenarioChild()) return;
    installed_ = systemFolder() / kLibrary;
    if (std::filesystem::exists(installed_)) throw std::runtime_error("a c86ctl.dll is installed already");
    std::filesystem::copy_file(standIn(), installed_);
  }
  ~SystemInstall() {
    std::error_code error;
    if (!installed_.empty()) std::filesystem::remove(installed_, error);
  }
  SystemInstall(const SystemInstall&) = delete;
  SystemInstall& operator=(const SystemInstall&) = delete;

 private:
  std::filesystem::path installed_;
};

TEST(VendorLibraryWin32, TakesTheLibraryBesideTheModule) {
  ASSERT_TRUE(std::filesystem::exists(standIn()));
  inChildProcess([] {
    std::unique_ptr<GmcInterface> link = Gmcc86::openOpm();
    EXPECT_NE(link, nullptr);
    EXPECT_TRUE(samePath(loadedLibrary(), standIn())) << std::filesystem::path(loadedLibrary()).string();
  });
}

TEST(VendorLibraryWin32, WithoutTheLibraryThereIsNoLink) {
  ChildFolders copy = lonelyCopy(false);
  inChildProcess(
      [] {
        Gmcc86 link;
        EXPECT_EQ(link.attach(), GmcInterface::kNotAvailable);
        EXPECT_EQ(link.isBound(), 0);
        EXPECT_EQ(Gmcc86::openOpm(), nullptr);
        EXPECT_EQ(loadedLibrary(), L"");
      },
      copy.place);
}

TEST(VendorLibraryWin32, NeverSearchesTheWorkingFolderOrPath) {
  ChildFolders copy = lonelyCopy(true);
  std::unique_ptr<ScopedVariable> path;
  if (!isScenarioChild()) {
    std::wstring old(32768, L'\0');
    old.resize(GetEnvironmentVariableW(L"PATH", old.data(), static_cast<DWORD>(old.size())));
    path = std::make_unique<ScopedVariable>(L"PATH", copy.place.workingFolder + L";" + old);
  }
  inChildProcess(
      [] {
        ASSERT_NE(GetFileAttributesW(kLibrary), INVALID_FILE_ATTRIBUTES)
            << "the library lies in the working folder";
        EXPECT_EQ(Gmcc86::openOpm(), nullptr);
        EXPECT_EQ(loadedLibrary(), L"");
      },
      copy.place);
}

// The plug-in looks beside itself, not beside the program that loaded it (which has the stand-in).
TEST(VendorLibraryWin32, APluginFolderWithoutTheLibraryGivesNoLink) {
  inChildProcess([] {
    TempFolder folder;
    std::filesystem::path plugin = folder.path() / "ZELK.dll";
    std::filesystem::copy_file(thisProgram().parent_path() / "ZELK.dll", plugin);
    TestHost host(plugin.string());
    ASSERT_TRUE(host.hasEffect());
    host.start();
    EXPECT_GT(playNote(host, 60), 0.01f) << "the emulation sounds";
    host.close();
    EXPECT_EQ(loadedLibrary(), L"");
  });
}

// Changes the system folder of the (throwaway) prefix, so the build runs it while no other test runs.
TEST(VendorLibraryWin32SystemFolder, TakesTheLibraryFromTheSystemFolder) {
  ChildFolders copy = lonelyCopy(false);
  SystemInstall install;
  inChildProcess(
      [] {
        std::unique_ptr<GmcInterface> link = Gmcc86::openOpm();
        EXPECT_NE(link, nullptr);
        EXPECT_TRUE(samePath(loadedLibrary(), systemFolder() / kLibrary))
            << std::filesystem::path(loadedLibrary()).string();
      },
      copy.place);
}

}  // namespace

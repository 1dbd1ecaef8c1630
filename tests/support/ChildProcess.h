#pragma once
// Runs a test scenario in a child process, for state that lives once per process (a loaded library
// that stays loaded, claims that are never given back). The scenario's gtest failures print from the
// child; the parent fails when the child fails or dies.
//
// POSIX forks. Windows cannot fork: the test program starts itself again for the current test, and the
// new process runs only the scenario with the same number, then exits with kScenarioPassed, so a child
// that never reached its scenario cannot pass. The child runs the test body up to its scenario again:
// work there that belongs to the parent alone (files made for the child) checks isScenarioChild(). A
// Windows child may also be started from a copy of the program in another folder and in another
// working folder (ChildPlace).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#include <string>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

struct ChildPlace {
  std::wstring program;        // empty: this program
  std::wstring workingFolder;  // empty: the parent's
};

namespace child_process {
constexpr wchar_t kScenarioVariable[] = L"ZELK_CHILD_SCENARIO";
constexpr DWORD kScenarioPassed = 90;

inline std::string currentTest() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Scenarios are numbered in the order the test reaches them, from 0 in every test.
inline int nextScenario() {
  static std::string test;
  static int count = 0;
  std::string name = currentTest();
  if (name != test) {
    test = name;
    count = 0;
  }
  return count++;
}

inline int chosenScenario() {
  wchar_t chosen[16] = {};
  if (GetEnvironmentVariableW(kScenarioVariable, chosen, 16) == 0) return -1;
  return static_cast<int>(std::wcstol(chosen, nullptr, 10));
}

inline std::wstring thisProgram() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}
}  // namespace child_process

inline bool isScenarioChild() {
  return child_process::chosenScenario() >= 0;
}

inline void inChildProcess(const std::function<void()>& scenario, const ChildPlace& place = {}) {
  using namespace child_process;
  int number = nextScenario();
  if (isScenarioChild()) {
    if (chosenScenario() != number) return;
    scenario();
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(::testing::Test::HasFailure() ? 1 : kScenarioPassed);
  }
  std::wstring program = place.program.empty() ? thisProgram() : place.program;
  std::string test = currentTest();
  std::wstring command =
      L"\"" + program + L"\" --gtest_brief=1 --gtest_filter=" + std::wstring(test.begin(), test.end());
  std::fflush(stdout);
  std::fflush(stderr);
  SetEnvironmentVariableW(kScenarioVariable, std::to_wstring(number).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  BOOL started =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     place.workingFolder.empty() ? nullptr : place.workingFolder.c_str(), &startup, &child);
  DWORD error = GetLastError();
  SetEnvironmentVariableW(kScenarioVariable, nullptr);
  ASSERT_TRUE(started) << "cannot start the scenario's process, error " << error;
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(code, kScenarioPassed) << "the scenario failed in its own process (see above)";
}

#else

inline void inChildProcess(const std::function<void()>& scenario) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    scenario();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the scenario's process did not end normally";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in its own process (see above)";
}

#endif

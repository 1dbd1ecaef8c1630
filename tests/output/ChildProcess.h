#pragma once
// Runs a test scenario in a child process, for state that lives once per process (the vendor
// library, once loaded, stays loaded with the chip count it first reported, and its chip claims).
// The scenario's gtest failures print from the child; the parent fails when the child fails or dies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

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

#pragma once
// Runs a built tool through the shell as a user would, and gathers what it prints.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

struct ToolOutcome {
  int code;            // the exit code; -1 when the tool could not start or did not exit
  std::string output;  // standard output and standard error
};

inline std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// `arguments` are passed to the shell as written; quote paths with quoted().
inline ToolOutcome runTool(const std::filesystem::path& program, const std::string& arguments) {
  const std::string command = quoted(program) + " " + arguments + " 2>&1";
  ToolOutcome r{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs the folio program itself, for end-to-end tests of its commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/scratch.h"

namespace folio::test {

struct CommandResult {
  int status;  // exit status, or -1 when killed
  std::string out;
  std::string err;
};

// Runs COMMAND through the shell (the tests' own text).
inline CommandResult run_command(const std::string& command) {
  static int calls = 0;
  const std::string err_path = process_dir() + "/stderr." + std::to_string(++calls);
  const std::string cmd = command + " 2>" + err_path;
  CommandResult r{};
  FILE* f = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  const int st = pclose(f);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(err_path);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  return r;
}

// Runs `folio ARGS` through the shell, from folder DIR when one is given;
// the test process's own folder stays put.
inline CommandResult run_folio(const std::string& args, const std::string& dir = "") {
  const std::string cd = dir.empty() ? "" : "cd '" + dir + "' && ";
  return run_command(cd + FOLIO_BINARY + " " + args);
}

// Writes bytes to a file in the test process's folder; returns its path.
inline std::string write_fixture(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = process_dir() + "/" + name;
  write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return path;
}

}  // namespace folio::test

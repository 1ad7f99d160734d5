// Runs the real `folio play` binary on a fixture document and picks the
// members of its JSON answer that navigation tests look at.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/image_writer.h"

#include "support/scratch.h"

namespace folio::test {

struct PlayOutput {
  int status = -1;   // the process's exit status
  std::string json;  // its standard output
  // The raw text of a member's value, up to the comma or line end.
  std::string member(const std::string& name) const {
    const std::string key = "\"" + name + "\": ";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "<missing " + name + ">";
    const size_t from = at + key.size();
    if (json.compare(from, 1, "[") == 0) return json.substr(from, json.find("],\n", from) + 1 - from);
    return json.substr(from, json.find_first_of(",\n", from) - from);
  }
};

inline PlayOutput run_folio_play(const ImageSpec& spec, const std::string& script) {
  static int serial = 0;
  const std::string path = process_dir() + "/play_" + std::to_string(serial++) + ".fol";
  const std::vector<uint8_t> bytes = write_image(spec);
  write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // The scripts of these tests hold no single quote.
  const std::string command = std::string("'") + FOLIO_BINARY + "' play --keys '" + script + "' '" + path + "'";
  PlayOutput out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.json.append(buf, n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(path.c_str());
  return out;
}

}  // namespace folio::test

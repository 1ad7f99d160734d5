/*
 * Turns argv into an Arguments by looking each word up in a CommandSpec, and builds the help and
 * error text from that same spec. The parser goes left to right and stops at the first word that
 * settles the outcome, so a bad option before --help gives the error, not the help. Each option
 * read keeps a pointer into the spec's options, which must therefore outlive the Arguments.
 */
#include "host/command_line/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/text/escape.h"
#include "host/version/version.h"

namespace folio {

namespace {

constexpr OptionSpec kVersionOption{"--version", nullptr, "print the version"};

// What the option column shows: "-o OUTPUT".
std::string shown_name(const OptionSpec& o) {
  return o.argument == nullptr ? o.name : std::string(o.name) + " " + o.argument;
}

const OptionSpec* find_option(const CommandSpec& c, const std::string& name) {
  for (const OptionSpec& o : c.options) {
    // The whole word must match: "-oFILE" or "--name=value" is not split and counts as unknown.
    if (name == o.name) return &o;
  }
  return nullptr;
}

void append_option(std::string& out, const OptionSpec& o, size_t column) {
  std::string line = "  " + shown_name(o);
  line.append(line.size() < column ? column - line.size() : 1, ' ');
  for (const char* h = o.help; *h != '\0'; ++h) {
    line += *h;
    // Lines after a line feed are indented to the help column, under the first.
    if (*h == '\n') line.append(column, ' ');
  }
  out += line + "\n";
}

}  // namespace

bool Arguments::has(const char* name) const {
  for (const Given& g : options) {
    if (std::strcmp(g.option->name, name) == 0) return true;
  }
  return false;
}

std::string Arguments::value(const char* name) const {
  std::string v;
  for (const Given& g : options) {
    // No early return: a later match overwrites an earlier one, so the last wins.
    if (std::strcmp(g.option->name, name) == 0) v = g.value;
  }
  return v;
}

std::string command_title(const CommandSpec& c) {
  return *c.name == '\0' ? "folio" : std::string("folio ") + c.name;
}

std::string option_lines(const CommandSpec& c) {
  size_t column = 14;
  for (const OptionSpec& o : c.options) {
    // The 4 is two spaces of indent and at least two before the help. A 12-character name moves
    // the column to 16; "-o OUTPUT" (9) needs 13 and leaves it at 14.
    if (o.help != nullptr) column = std::max(column, shown_name(o).size() + 4);
  }
  std::string out;
  for (const OptionSpec& o : c.options) {
    if (o.help != nullptr) append_option(out, o, column);
  }
  append_option(out, kVersionOption, column);
  return out;
}

std::string usage_lines(const CommandSpec& c) {
  std::string out = "usage: " + command_title(c) + " ";
  for (const char* s = c.synopsis; *s != '\0'; ++s) {
    out += *s;
    // Seven spaces, the width of "usage: ", line up the further usage lines.
    if (*s == '\n') out += "       " + command_title(c) + " ";
  }
  return out + "\n";
}

std::string command_help(const CommandSpec& c) {
  return usage_lines(c) + "\n" + c.description + "\n" + option_lines(c);
}

int usage_error(const CommandSpec& c, const std::string& message) {
  print_error(command_title(c) + ": " + message);
  std::fputs(command_help(c).c_str(), stderr);
  return 2;
}

int parse_arguments(const CommandSpec& c, int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(command_help(c).c_str(), stdout);
      return 0;
    }
    if (a == "--version") return print_version();
    // A lone "-" is a name: standard input or output, or a file.
    if (a.size() > 1 && a[0] == '-') {
      const OptionSpec* o = find_option(c, a);
      if (o == nullptr) return usage_error(c, "unknown option " + a);
      Arguments::Given given{o, {}};
      if (o->argument != nullptr) {
        if (i + 1 >= argc) {
          const std::string message = a + " needs " + o->missing;
          // A test's own option gets the line alone.
          if (o->help == nullptr) {
            print_error(command_title(c) + ": " + message);
            return 2;
          }
          return usage_error(c, message);
        }
        // The next word is taken whatever it looks like, so "-o --help" gives -o the value
        // "--help".
        given.value = argv[++i];
      }
      out.options.push_back(std::move(given));
    } else if (c.operands != Operands::kMany && !out.operands.empty()) {
      return usage_error(c, c.too_many);
    } else {
      out.operands.push_back(a);
    }
  }
  // Only the end of the line shows that no operand came; a second one is refused above as it is
  // read.
  if (out.operands.empty() && c.operands != Operands::kAtMostOne) return usage_error(c, c.none);
  return -1;
}

}  // namespace folio

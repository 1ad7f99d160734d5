// Every command's options as data, and the one parser over them: a
// command's --help, --version and its messages about a bad command line
// all come from its CommandSpec, and folio --help from all of them.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace folio {

struct OptionSpec {
  const char* name;      // "--mono", "-o"
  const char* argument;  // what follows it ("OUTPUT"), or null for a flag
  // What it does, in the help's column; lines after the first begin with
  // a line feed. Null for an option that the help does not show (a test's).
  const char* help;
  // The end of "NAME needs ..." when the argument is missing.
  const char* missing = "an argument";
};

enum class Operands : unsigned char {
  kOne,       // exactly one
  kAtMostOne, // none or one
  kMany,      // one or more
};

struct CommandSpec {
  const char* name;      // "build"; "" for folio itself
  // What follows "folio NAME" on its usage line; a line feed starts
  // another usage line.
  const char* synopsis;
  const char* summary;   // folio --help's line for the command
  // Its --help between the usage and the options: paragraphs, each line
  // ending in a line feed.
  const char* description;
  std::span<const OptionSpec> options;
  Operands operands;
  const char* too_many;  // "only one SOURCE"
  const char* none;      // "no SOURCE given"; unused with kAtMostOne
};

// A command line as read: the options in the order given, each with its
// argument, and the operands.
struct Arguments {
  struct Given {
    const OptionSpec* option;
    std::string value;  // empty for a flag
  };
  std::vector<Given> options;
  std::vector<std::string> operands;

  bool has(const char* name) const;
  // The last value given to the option `name`, or "" when none was.
  std::string value(const char* name) const;
};

// "folio build" or "folio".
std::string command_title(const CommandSpec& c);

// "usage: folio NAME SYNOPSIS", a line each.
std::string usage_lines(const CommandSpec& c);
// The command's --help: its usage, description and options.
std::string command_help(const CommandSpec& c);
// Its options, one a line (more for long help), as its --help lists them.
std::string option_lines(const CommandSpec& c);

// Reads argv[1..argc) (argv[0] being the command's name). -h, --help and
// --version are every command's. Returns -1 with `out` filled to go on;
// otherwise the exit status: 0 after printing the help or the version, 2
// after a message on standard error followed by the usage.
int parse_arguments(const CommandSpec& c, int argc, char** argv, Arguments& out);

// A bad command line found after parsing: "folio build: MESSAGE" and the
// usage on standard error. Returns 2, the status for it.
int usage_error(const CommandSpec& c, const std::string& message);

}  // namespace folio

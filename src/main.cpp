// folio: a text-mode hypertext viewer, and the tools to write its documents.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "compiler/check.h"
#include "compiler/commands.h"
#include "host/command_line/command_line.h"
#include "host/document/document_file.h"
#include "host/document/session.h"
#include "host/text/escape.h"
#include "host/text/suggest.h"
#include "import/import.h"
#include "packagers/export.h"
#include "packagers/live_source.h"
#include "packagers/program_writers.h"
#include "play/headless.h"
#include "term/terminal.h"

namespace folio {
namespace {

// view asks for these by the same strings, so a name changed here has to change there too.
const OptionSpec kViewOptions[] = {
    {"--mono", nullptr, "monochrome, whatever the terminal can show"},
    {"--no-mouse", nullptr, "ignore the mouse"},
    {"--watch", nullptr,
     "show DOCUMENT again each time its file changes, on the same\n"
     "page and button; a build error shows on the last row"},
};

// The empty name stands for folio run without a command. This spec is not in kCommands, so help()
// prints it separately, ahead of the others.
const CommandSpec kViewCommand{
    "", "[--mono] [--no-mouse] [--watch] [DOCUMENT]", "",
    "Shows a folio document in the terminal; with no DOCUMENT, the built-in one\n"
    "(or, for a program written with a document of its own, that document).\n"
    "A DOCUMENT that is a source (or a Markdown or Info file) is compiled in\n"
    "memory; its errors are printed as build prints them.\n",
    kViewOptions, Operands::kAtMostOne, "only one document", ""};

DocumentInputs inputs() {
  return {&import::build_converter(), {kBuiltinDocument, kBuiltinDocumentSize}};
}

// The two status checks differ: parse_arguments lets the run go on with a negative value, since 0
// already ends it, while open_input goes on with 0.
int view(int argc, char** argv) {
  Arguments args;
  if (const int status = parse_arguments(kViewCommand, argc, argv, args); status >= 0) return status;
  TerminalOptions options;
  options.mono = args.has("--mono");
  options.no_mouse = args.has("--no-mouse");
  const bool watch = args.has("--watch");
  const std::string* document = args.operands.empty() ? nullptr : &args.operands[0];
  if (watch && document == nullptr) return usage_error(kViewCommand, "--watch needs a DOCUMENT");
  LoadedDocument loaded;
  if (const int status = open_input(document, inputs(), "folio", loaded); status != 0) return status;
  if (!watch) return run_terminal(loaded.image, options, nullptr, std::move(loaded.directory));
  // document is not null here, as --watch without one has returned above. loaded is given up to
  // live, so from here on the image comes from live.
  LiveSource live(*document, inputs().converter, std::move(loaded));
  options.watch = *document;
  return run_terminal(live.image(), options, &live);
}

// Every command: what folio --help lists, and what runs it, given argv
// from the command's name on.
struct Command {
  // A reference, not a copy: the spec has to outlive the table.
  const CommandSpec& spec;
  int (*run)(int argc, char** argv);
};

// The order here is the order in folio --help. A lambda in this table can capture nothing, since
// run is a plain function pointer.
const Command kCommands[] = {
    {kPlayCommand,
     [](int argc, char** argv) {
       return play_main(argc, argv, [](const std::string* path, LoadedDocument& out) {
         return open_input(path, inputs(), "folio play", out);
       });
     }},
    {kBuildCommand,
     [](int argc, char** argv) {
       const ProgramWriters writers = program_writers();
       return build_command(argc, argv, inputs().converter, &writers);
     }},
    {import::kImportCommand, import::import_command},
    {kUnbuildCommand, unbuild_command},
    {kCheckCommand, check_command},
    {kExportCommand, [](int argc, char** argv) { return export_command(argc, argv, inputs()); }},
};

// folio --help: its own usage and options, then each command's usage,
// what it does and its options, as the command's own --help gives them.
std::string help() {
  std::string out = usage_lines(kViewCommand);
  for (const Command& c : kCommands) {
    std::string lines = usage_lines(c.spec);
    // Six blanks take the place of the six characters of "usage:", so the commands line up under
    // the first usage line. The substr relies on usage_lines starting with that word.
    out += "      " + lines.substr(std::string_view("usage:").size());
  }
  out += "\n" + std::string(kViewCommand.description) + "\n" + option_lines(kViewCommand);
  for (const Command& c : kCommands) {
    std::string summary = "  ";
    // Each line of the summary is indented by two: "a\nb" becomes "  a\n  b".
    for (const char* s = c.spec.summary; *s != '\0'; ++s) {
      summary += *s;
      if (*s == '\n') summary += "  ";
    }
    out += "\n" + command_title(c.spec) + ":\n" + summary + "\n" + option_lines(c.spec);
  }
  out += "\nEach command has its own --help. The manual: man folio; the document\n"
         "source language: man 5 folio-source.\n";
  return out;
}

// True for a directory as well; a stat that fails for whatever reason counts as no file.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A first word that names no file and looks like a command, when it
// cannot be a document: another follows it, or it is a slip away from a
// command's name.
bool unknown_command(int argc, char** argv, std::string& message) {
  if (argc < 2 || argv[1][0] == '-') return false;
  const std::string word = argv[1];
  // A dot, slash, digit or capital marks a document's name: "notes.md" goes on to view, which
  // reports it if it cannot be opened.
  for (const char c : word) {
    if (!(c >= 'a' && c <= 'z') && c != '-') return false;
  }
  if (exists(word)) return false;
  std::vector<std::string_view> names;
  for (const Command& c : kCommands) names.push_back(c.spec.name);
  const std::string suggestion = did_you_mean(word, names);
  bool more = false;
  // Options do not count as a further word: "folio zzz --mono" is still taken for a document,
  // "folio zzz abc" is not.
  for (int i = 2; i < argc; ++i) more = more || argv[i][0] != '-';
  if (suggestion.empty() && !more) return false;
  message = "folio: unknown command '" + word + "'" + suggestion;
  return true;
}

}  // namespace
}  // namespace folio

int main(int argc, char** argv) {
  using namespace folio;
  if (argc >= 2) {
    const std::string first = argv[1];
    // Commands come before files, so a document with a command's name has to be given as a path,
    // such as ./name.
    for (const Command& c : kCommands) {
      if (first == c.spec.name) return c.run(argc - 1, argv + 1);
    }
    // Reached only when the first word is no command, so a command's --help goes to the command
    // itself. Here it counts at any position, ahead of the unknown command check.
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--help" || a == "-h") {
        std::fputs(help().c_str(), stdout);
        return 0;
      }
    }
    std::string message;
    if (unknown_command(argc, argv, message)) {
      print_error(message);
      return 2;
    }
  }
  return view(argc, argv);
}

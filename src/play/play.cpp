/*
 * Reads the command line, plays a key script through the viewer with no real screen and writes the
 * outcome to standard output. parse_args fills a PlayArgs, in which the script options add to one
 * list of steps; play_main loads a document, hands the steps to a HeadlessPlatform and runs a
 * Session on it. After the run state_json reads both objects: the screen and viewer state come
 * from the session, the beeps, output and launched programs from the platform. A finished run
 * returns 0 whatever the viewer's own exit code, which appears only in the JSON.
 */
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "console/cp437.h"
#include "host/command_line/command_line.h"
#include "host/document/document_file.h"
#include "host/document/session.h"
#include "host/files/files.h"
#include "host/text/cp437_text.h"
#include "host/text/screen_dump.h"
#include "host/version/version.h"
#include "host/text/escape.h"
#include "play/headless.h"

namespace folio {
namespace {

// parse_args tells these apart by name, and a name it has no branch for goes to add_script as a
// script, so a new option needs a branch there too.
const OptionSpec kPlayOptions[] = {
    {"--keys", "SCRIPT",
     "key names (Esc or Escape, Enter or Return, PgDn or\n"
     "PageDown, F1, Ctrl+A, ...), a single character for itself\n"
     "(q, /; a blank, \", [ or ] only quoted), \"text\", 0xHHHH,\n"
     "click@R,C and the like, [ ... ] typed ahead (man folio)"},
    {"--keys-file", "FILE",
     "a script read from FILE, over any number of lines, where\n"
     "# begins a comment to the end of the line (\"#\" types it);\n"
     "errors give the line and column"},
    {"--text", nullptr, "print the screen's 25 rows instead"},
    {"--mono", nullptr, "monochrome"},
    {"--no-mouse", nullptr, "no mouse driver"},
    // For tests of the start-up's two early ends: the major version DOS
    // reports, and the 16-byte units of memory behind the page directory.
    {"--dos-major", "N", nullptr},
    {"--memory-units", "N", nullptr},
};

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Program output is bytes; show what is not UTF-8 as code page 437.
std::string as_text(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    const int n = utf8_decode(p + i, bytes.size() - i, &c);
    // One bad sequence turns the whole string into code page 437, including any valid UTF-8 before
    // it; the two readings are never mixed.
    if (n == 0) return cp437_to_utf8(bytes);
    i += static_cast<size_t>(n);
  }
  return bytes;
}

const char* wait_name(const Viewer& v, const HeadlessPlatform& p) {
  // Tested first because last_wait still holds a value after the viewer has ended.
  if (v.ended) return "none";
  switch (p.last_wait) {
    case Wait::kMain: return "main";
    case Wait::kEsc: return "esc";
    case Wait::kEdit: return "edit";
    case Wait::kProgram: return "program";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "main";
}

std::string state_json(const Session& s, const HeadlessPlatform& p) {
  const Viewer& v = s.viewer;
  const ScreenBuffer& screen = s.console.screen;
  std::ostringstream o;
  o << "{\n  \"cells\": [\n";
  for (int r = 0; r < kScreenRows; ++r) {
    // The row cells are written between bare quotes without json_string, so they must hold nothing
    // that JSON needs escaped.
    o << "    \"" << row_cells(screen, r) << "\"" << (r + 1 < kScreenRows ? ",\n" : "\n");
  }
  o << "  ],\n  \"text\": [\n";
  for (int r = 0; r < kScreenRows; ++r) {
    o << "    " << json_string(row_text(screen, r)) << (r + 1 < kScreenRows ? ",\n" : "\n");
  }
  o << "  ],\n";
  o << "  \"page\": " << v.state.current_page << ",\n";
  o << "  \"button\": " << v.state.current_button << ",\n";
  o << "  \"history\": [";
  // The separator goes before each entry but the first, so a depth of 0 leaves an empty list.
  for (uint16_t i = 0; i < v.history.depth; ++i) {
    o << (i ? ", " : "") << "[" << v.history.entries[i].page << ", " << v.history.entries[i].button
      << "]";
  }
  o << "],\n";
  o << "  \"beeps\": " << p.beeps << ",\n";
  const CursorView c = s.console.cursor_view();
  // A byte-wide field streamed directly would print as a character; int{} makes it a number.
  o << "  \"cursor\": {\"visible\": " << (c.visible ? "true" : "false") << ", \"row\": " << int{c.row}
    << ", \"col\": " << int{c.col} << "},\n";
  const MouseView m = s.console.mouse_view();
  // The mouse position is in driver units, 8 to a cell: y 99 gives row 12 and x 319 gives column
  // 39.
  o << "  \"mouse\": {\"present\": " << (m.present ? "true" : "false")
    << ", \"shown\": " << (m.shown ? "true" : "false") << ", \"row\": " << m.y / 8
    << ", \"col\": " << m.x / 8 << "},\n";
  o << "  \"mode\": " << static_cast<int>(s.console.video.viewer_mode) << ",\n";
  o << "  \"colours\": {\"colour_offset\": " << int{v.colours.colour_offset}
    << ", \"intensity_toggle\": " << int{v.colours.intensity_toggle} << "},\n";
  o << "  \"ended\": " << (v.ended ? "true" : "false") << ",\n";
  o << "  \"exit_code\": ";
  // null keeps a viewer still waiting for input distinct from one that ended with code 0.
  if (v.ended) {
    o << v.exit_code;
  } else {
    o << "null";
  }
  o << ",\n";
  o << "  \"output\": " << json_string(as_text(p.output)) << ",\n";
  o << "  \"waiting\": \"" << wait_name(v, p) << "\",\n";
  o << "  \"launched\": [";
  for (size_t i = 0; i < p.launched.size(); ++i) {
    const LaunchRecord& l = p.launched[i];
    // The tail is known to be code page 437 and is converted outright; as_text would misread a
    // tail whose bytes happen to form valid UTF-8.
    o << (i ? ",\n    " : "\n    ") << "{\"path\": " << json_string(as_text(l.path))
      << ", \"tail\": " << json_string(cp437_to_utf8(l.tail))
      << ", \"screen_mode\": " << int{l.screen_mode} << ", \"exit_status\": ";
    // The record's -1 becomes null, while an exit status of 0 stays a number.
    if (l.exit_status < 0) {
      o << "null";
    } else {
      o << l.exit_status;
    }
    o << ", \"signal\": ";
    if (l.signal == 0) {
      o << "null";
    } else {
      o << l.signal;
    }
    o << ", \"output\": " << json_string(as_text(l.output)) << "}";
  }
  o << (p.launched.empty() ? "]\n" : "\n  ]\n");
  o << "}\n";
  return o.str();
}

// A number argument of a hidden option, 0-max; false with a message when bad.
bool number_option(const std::string& name, const char* arg, unsigned max, unsigned& out) {
  const std::string s = arg;
  unsigned v = 0;
  // Five digits keep v at 99999 or less, so it cannot overflow; 65536 gets through the loop and is
  // then refused by the test against max.
  bool ok = !s.empty() && s.size() <= 5;
  for (const char c : s) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok || v > max) {
    std::fprintf(stderr, "folio play: %s needs a number from 0 to %u\n", name.c_str(), max);
    return false;
  }
  // Written only on success, so a refused argument leaves the default in place.
  out = v;
  return true;
}

// What the command line asks for.
struct PlayArgs {
  bool mono = false;
  bool mouse = true;
  bool text = false;
  // Hidden options, for tests of the start-up's two early ends: the major
  // version DOS reports, and the 16-byte units of memory behind the page
  // directory.
  unsigned dos_major = 5;
  // play_main copies this and dos_major into the platform on every run, so these defaults override
  // the platform's own.
  unsigned memory_units = 0xFFFF;
  std::vector<ScriptStep> steps;
  std::string document;
  // Kept apart from the name so that an empty operand still counts as a document given.
  bool have_document = false;
};

// A key script is typed by a person or written by a test: a file larger
// than this is none, and is refused before it is read.
constexpr uint64_t kLargestScript = uint64_t{16} << 20;

// The steps of --keys SCRIPT or --keys-file FILE appended to `steps`;
// false with a message when the file cannot be read or the script is bad.
bool add_script(const std::string& option, const std::string& arg, std::vector<ScriptStep>& steps) {
  std::string script = arg, origin = "--keys", error;
  if (option == "--keys-file") {
    ReadRules rules;
    rules.largest = kLargestScript;
    rules.too_large = "larger than 16 MB, more than a key script holds";
    if (!read_whole_file(arg, script, error, rules)) {
      print_error(std::string("folio play: cannot read the key script: ") + error);
      return false;
    }
    origin = arg;
  }
  // Only a script file gets comments; in --keys a # is a key. parse_script appends its steps after
  // the whole text has parsed, so repeated options run in order and a bad script adds nothing.
  if (!parse_script(script, steps, error, option == "--keys-file")) {
    print_error("folio play: bad script (" + origin + "): " + error);
    return false;
  }
  return true;
}

// Reads the command line into `args`. Returns -1 to go on, or the status
// to end with: after --help and --version, or a message for a bad one.
int parse_args(int argc, char** argv, PlayArgs& args) {
  Arguments given;
  if (const int status = parse_arguments(kPlayCommand, argc, argv, given); status >= 0) return status;
  for (const Arguments::Given& g : given.options) {
    const std::string a = g.option->name;
    if (a == "--mono") {
      args.mono = true;
    } else if (a == "--no-mouse") {
      args.mouse = false;
    } else if (a == "--text") {
      args.text = true;
    } else if (a == "--dos-major" || a == "--memory-units") {
      // The limits match the uint8_t and uint16_t that play_main casts to, so neither cast loses
      // bits.
      if (!number_option(a, g.value.c_str(), a == "--dos-major" ? 255 : 0xFFFF,
                         a == "--dos-major" ? args.dos_major : args.memory_units)) {
        return 2;
      }
    } else if (!add_script(a, g.value, args.steps)) {
      return 2;
    }
  }
  if (!given.operands.empty()) {
    args.document = given.operands[0];
    args.have_document = true;
  }
  return -1;
}

}  // namespace

// Operands::kAtMostOne goes with parse_args reading operands[0] alone. The extern declaration in
// the header gives this const external linkage.
const CommandSpec kPlayCommand{
    "play", "[--mono] [--no-mouse] [--keys SCRIPT]... [--keys-file FILE] [--text] [DOCUMENT]",
    "run the viewer headless on a key script and print its state\nas JSON (or the screen's text with --text)",
    "Runs the viewer headless on a key script and, once the script is used up or\n"
    "the viewer has ended, prints its state as JSON. Scripts run in the order given.\n"
    "A DOCUMENT that is a source (or a Markdown or Info file) is compiled in memory;\n"
    "its errors are printed as build prints them.\n",
    kPlayOptions, Operands::kAtMostOne, "only one document", ""};

int play_main(int argc, char** argv, const DocumentOpener& open) {
  PlayArgs args;
  if (const int status = parse_args(argc, argv, args); status >= 0) return status;
  LoadedDocument loaded;
  std::string error;
  if (open) {
    // The opener has printed its reason by the time it returns nonzero, so its status is passed on
    // without another message. A null name leaves the choice of document to it.
    if (const int status = open(args.have_document ? &args.document : nullptr, loaded); status != 0) return status;
  } else if (!(args.have_document ? load_document_file(args.document, loaded, error)
                                  : load_default_document({kBuiltinDocument, kBuiltinDocumentSize}, loaded, error))) {
    print_error(std::string("folio play: ") + error);
    return 2;
  }
  HeadlessPlatform platform(std::move(args.steps), args.mono, args.mouse);
  // Both settings go in before the session exists, since the viewer may ask for them as soon as it
  // starts. The platform is declared before the session and so outlives it.
  platform.dos_major = static_cast<uint8_t>(args.dos_major);
  platform.memory_units = static_cast<uint16_t>(args.memory_units);
  Session session(loaded.image, platform, std::move(loaded.directory));
  session.run(platform);
  // The result is built in full before any of it is written, and a failed write turns the status
  // into 2.
  const std::string out = args.text ? screen_text(session.console.screen) : state_json(session, platform);
  if (!write_standard_output(out, error)) {
    print_error(std::string("folio play: ") + error);
    return 2;
  }
  return 0;
}

}  // namespace folio

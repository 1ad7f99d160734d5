#include "launch/launch.h"

#include <cstring>


namespace folio {
namespace {

using namespace format;

constexpr Attr kMessageAttr = 0x0E;
constexpr uint32_t kRow1 = screen_offset(1, 0);
constexpr uint32_t kRow2 = screen_offset(2, 0);
constexpr uint32_t kRow4 = screen_offset(4, 0);

// Code page 437 texts, 40 characters each but the last.
constexpr char kNoInterpreter[] = " Chemin d'acc\x8As \x85 COMMAND.COM non trouv\x82";
constexpr char kAbsent[] = " est absent du r\x82pertoire courant       ";
constexpr char kCannotRun[] = " Impossible d'ex\x82" "cuter le programme .   ";
constexpr char kShellBanner[] = " Entrez EXIT pour revenir \x85 l'hypertexte";
constexpr char kPressEsc[] = "< Pressez Esc >  ";

static_assert(sizeof kNoInterpreter == 41 && sizeof kAbsent == 41 &&
              sizeof kCannotRun == 41 && sizeof kShellBanner == 41 && sizeof kPressEsc == 18);

// A program record's screen_mode, the byte as documents store it; any
// other value clears the screen.
constexpr uint8_t kKeepPage = 1;
constexpr uint8_t kLeaveScreen = 2;  // also the interactive shell's

uint32_t text_length(const char* s) {
  uint32_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// The value of the first string of the block that starts with `name`
// (which ends in '='), or null. Case-sensitive, only at the start of a
// string; a block without its final empty string ends at its last byte.
const char* find_variable(std::span<const uint8_t> env, const char* name) {
  const uint32_t len = text_length(name);
  size_t p = 0;
  while (p < env.size() && env[p] != 0) {
    size_t i = 0;
    while (i < len && p + i < env.size() && env[p + i] == static_cast<uint8_t>(name[i])) ++i;
    if (i == len) return reinterpret_cast<const char*>(env.data() + p + len);
    // On to the string after the first NUL at or after the difference.
    p += i;
    while (p < env.size() && env[p] != 0) ++p;
    ++p;
  }
  return nullptr;
}

void prepare_program_screen(Console& c, const LauncherState& l) {
  switch (l.exec_screen_mode) {
    case kLeaveScreen:
      break;
    case kKeepPage:
      c.set_cursor_pos(0, 0);
      c.show_saved_cursor();
      break;
    default:
      c.set_viewer_mode();
      break;
  }
}

// The full-screen message for a program that could not run, which stays
// until Esc.
LaunchOutcome exec_error_screen(Console& c, const LauncherState& l, ExecError code) {
  c.set_viewer_mode();
  c.hide_cursor();
  switch (code) {
    case ExecError::kNoMemory:
      c.put_string(kNoMemoryText, kRow1, kMessageAttr);
      break;
    case ExecError::kNoInterpreter:
      c.put_string(kNoInterpreter, kRow1, kMessageAttr);
      break;
    case ExecError::kFileNotFound: {
      const char* path = l.exec_path != nullptr ? l.exec_path : "";
      c.put_string(path, kRow1, kMessageAttr);
      c.put_string(kAbsent, kRow1 + 2 * text_length(path), kMessageAttr);
      break;
    }
    default:
      break;
  }
  c.put_string(kCannotRun, kRow2, kMessageAttr);
  c.put_string(kPressEsc, kRow4, kMessageAttr);
  c.mouse_setup();
  return LaunchOutcome::kErrorScreen;
}

}  // namespace

void find_comspec(LauncherState& l, std::span<const uint8_t> env) {
  // Values are NUL-terminated only when the block ends properly.
  const bool terminated = !env.empty() && env.back() == 0;
  // An empty value names no program: it is passed over.
  const char* comspec = terminated ? find_variable(env, "COMSPEC=") : nullptr;
  l.comspec_path = comspec != nullptr && comspec[0] != '\0' ? comspec : nullptr;
  const char* shell = terminated ? find_variable(env, "SHELL=") : nullptr;
  l.shell_path = shell != nullptr && shell[0] != '\0' ? shell : nullptr;
}

void reserve_program_memory(LauncherState& l, Platform& platform, uint16_t history_units) {
  l.exec_allowed = platform.reserve_program_memory(history_units);
}

LaunchOutcome start_program(const Document& doc, Console& c, LauncherState& l, uint16_t k) {
  if (!l.exec_allowed) return exec_error_screen(c, l, ExecError::kNoMemory);
  const uint8_t* record = find_action_record(doc, k);
  if (record == nullptr) {
    c.mouse_setup();
    return LaunchOutcome::kDone;
  }
  std::memcpy(l.program_name, record + kProgName, kProgNameSize);
  l.program_name[kProgNameSize] = '\0';
  l.exec_path = l.program_name;
  l.exec_screen_mode = record[kProgScreenMode];
  const uint8_t* tail = record + kProgTail;
  const bool interpreter = l.program_name[0] == '\0';
  if (interpreter) {
    // COMSPEC first, as documents expect; a POSIX system names its shell
    // in SHELL instead, and has /bin/sh when it names none.
    const char* path = l.comspec_path;
    if (path == nullptr) path = l.shell_path;
    if (path == nullptr) path = c.platform().default_interpreter();
    if (path == nullptr) return exec_error_screen(c, l, ExecError::kNoInterpreter);
    l.exec_path = path;
    if (tail[0] == 0) {
      c.set_viewer_mode();
      c.put_string(kShellBanner, kRow1, kMessageAttr);
      c.set_cursor_pos(2, 0);
      l.exec_screen_mode = kLeaveScreen;
    }
  }
  prepare_program_screen(c, l);
  c.present();
  l.launch = {l.exec_path, tail, l.exec_screen_mode, interpreter, c.platform().environment_block()};
  return LaunchOutcome::kRun;
}

LaunchOutcome program_ended(Console& c, const LauncherState& l, ExecError error) {
  if (error != ExecError::kNone) return exec_error_screen(c, l, error);
  c.restore_viewer_mode();
  c.mouse_setup();
  return LaunchOutcome::kDone;
}

}  // namespace folio

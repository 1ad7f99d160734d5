// The host services the console layer stands on: what the PC BIOS, the
// mouse driver and DOS gave the original viewer. The terminal, the headless
// front end, DOS and the browser implement it. Showing the screen, the bell
// and the wait for input are each front end's own; every other body here
// is a harmless default (a VGA in colour, no mouse, DOS 5 with memory to
// spare), so a front end overrides only what it has. The BIOS's rules
// (the type-ahead buffer, the mouse buttons read as keys) are the
// console's, the same over every front end.
//
// Call order, for an implementer: startup answers (dos_major_version,
// environment_block, history_memory_units, video mode and adapter
// queries, mouse_installed) come first, once, in the order the start-up
// needs them; then present before every wait for input and before a
// program runs, never between display_off and display_on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/keys.h"
#include "console/screen.h"

namespace folio {

// Where the viewer waits for its next input.
enum class Wait : uint8_t {
  kMain,  // the main loop
  kEsc,   // a screen that covers the page, until Esc
  kEdit,  // the search field
  // A program that a button starts: the front end runs it and steps the
  // viewer with its result. Never passed to wait_for_input.
  kProgram,
};

// The hardware text cursor as the viewer left it.
struct CursorView {
  bool visible;
  uint8_t row;
  uint8_t col;
};

// The mouse driver's cursor, in driver units (8 per cell).
struct MouseView {
  bool present;
  bool shown;
  uint16_t x;
  uint16_t y;
};

// What the reader works on: the rows (top..bottom, top 0-24; bottom may lie past 24) that a
// screen too small to show every row must keep in view, or none (top < 0).
// It is the text cursor's row while the cursor shows, else the selected
// button's rows. `page` tells the same rows on a new page from those of
// the page that was there: a view follows the focus only when one of the
// three changes, so the reader can slide it meanwhile.
struct Focus {
  int16_t top = -1;
  int16_t bottom = -1;
  uint16_t page = 0;
  friend bool operator==(const Focus&, const Focus&) = default;
};

// Everything present hands over besides the cells.
struct ScreenView {
  CursorView cursor;
  MouseView mouse;
  Focus focus;
  // A bare CGA: a write to its text buffer while the picture shows must
  // wait for a retrace.
  bool cga_sync;
};

// The driver's event routine: button state (bit 0 left, 1 right, 2 middle)
// and position in driver units.
using MouseRoutine = void (*)(void* context, uint16_t buttons, uint16_t x, uint16_t y);

// How DOS's load-and-execute ended: DOS's own error codes, which the
// launcher's error screen tells apart for three of them. Any other code a
// system gives is kept as it came.
enum class ExecError : uint16_t {
  kNone = 0,
  kFileNotFound = 2,
  kNoInterpreter = 4,  // DOS's too many open files shows the same screen
  kAccessDenied = 5,
  kNoMemory = 8,
  kBadFormat = 11,
};

// The two text modes the viewer sets, by their BIOS mode numbers.
enum class VideoMode : uint8_t {
  kColour = 3,
  kMonochrome = 7,
};

// A program that a button starts.
struct ProgramLaunch {
  const char* path;     // NUL-terminated; the interpreter's path when `interpreter`
  const uint8_t* tail;  // a DOS command tail: length byte L, L characters, CR
  uint8_t screen_mode;  // 1 keep the page, 2 leave the screen alone, else cleared
  bool interpreter;     // run by the command interpreter (empty name)
  // The environment the program gets a copy of: NUL-terminated NAME=value
  // strings ended by an empty string.
  std::span<const uint8_t> environment;
};

// What a wait for input found.
enum class InputWait : uint8_t {
  kReady,   // input may have been handed over: the console looks again
  kLater,   // nothing yet, and this front end cannot block: the console
            // returns to it, and it hands the input in when it comes
  kClosed,  // no input will ever come again
};

class Console;

class Platform {
 public:
  // --- What every front end provides --------------------------------------
  // Show the screen as it stands. Called before every wait for input and
  // before a program starts, never while the picture is off.
  virtual void present(const ScreenBuffer&, const ScreenView&) = 0;
  virtual void bell() = 0;
  // Waits until input has been handed over (keystroke, mouse_event) or the
  // source watch has something to say, and says so; a front end that
  // cannot block answers kLater at once.
  virtual InputWait wait_for_input(Wait) = 0;

  // --- Video ---------------------------------------------------------------
  // The video mode in force when the viewer started (7 means monochrome).
  virtual uint8_t startup_video_mode() { return 3; }
  // The mode in force now; a program may have changed it.
  virtual uint8_t video_mode() { return current_mode_; }
  // A mode set; the caller clears its screen buffer itself.
  virtual void set_video_mode(uint8_t mode) { current_mode_ = mode; }
  // The cursor shape that a mode set gives the current mode.
  virtual uint16_t mode_cursor_shape() {
    return current_mode_ == static_cast<uint8_t>(VideoMode::kMonochrome) ? 0x0B0C : 0x0607;
  }
  // Whether a VGA/MCGA or an EGA BIOS answers; a colour adapter with
  // neither is a bare CGA (ScreenView::cga_sync). Asked only when the
  // start-up mode is not 7, VGA first.
  virtual bool vga_bios() { return true; }
  virtual bool ega_bios() { return true; }
  // A bare CGA only: the picture switched off (false) around a full
  // redraw, and on again (true).
  virtual void set_picture(bool) {}
  // Give the display back as it was before the viewer started.
  virtual void restore_startup_mode() {}

  // --- Keyboard ------------------------------------------------------------
  // Hands over, without waiting, the input that has come since the last
  // look: keystrokes through keystroke(), mouse events through
  // mouse_event(). False once no input will ever come again; what was
  // typed ahead is then lost. The console looks before every read.
  virtual bool poll_input() { return true; }

  // --- Mouse driver --------------------------------------------------------
  virtual bool mouse_installed() { return false; }
  // Registers the event routine; a null routine removes it. The driver
  // (a derived platform) hands every event to mouse_event.
  void set_mouse_routine(MouseRoutine routine, void* context) {
    routine_ = routine;
    routine_context_ = context;
  }
  // Moves the driver's pointer (driver units); later events start from there.
  virtual void set_mouse_position(uint16_t, uint16_t) {}

  // --- DOS -----------------------------------------------------------------
  // Below 2, the viewer ends at once, showing and writing nothing.
  virtual uint8_t dos_major_version() { return 5; }
  // NUL-terminated NAME=value strings ended by an empty string.
  virtual std::span<const uint8_t> environment_block() { return {kEmptyEnvironment, 1}; }
  // The 16-byte units of memory behind the page directory that the
  // history may use; 0 ends the start-up with the no-memory message.
  // Unbounded off DOS.
  virtual uint16_t history_memory_units() { return 0xFFFF; }
  // Gives the memory behind a history buffer of `history_units` back to
  // the system for programs. False when too little would be left for one:
  // every program button then shows the memory message. Always true off DOS.
  virtual bool reserve_program_memory(uint16_t /*history_units*/) { return true; }
  // Standard output; only the no-memory message is ever written.
  virtual void write_stdout(const char*, size_t) {}
  // The command interpreter that stands in when the environment names
  // none, or null when the system has none that can run.
  virtual const char* default_interpreter() { return nullptr; }

 protected:
  ~Platform() = default;
  // A keystroke for the console's type-ahead buffer, which holds 15: the
  // 16th is dropped with a bell, as the PC's BIOS drops it. Keys are never
  // queued anywhere else, so every front end types ahead alike.
  void keystroke(KeyCode key);
  // Whether keys wait in the console's buffer, for a platform whose own
  // buffer is the BIOS's and hands a key over only when none waits there.
  bool keys_typed_ahead() const;
  // What the driver does with an event: the registered routine gets it;
  // with none registered the event is dropped. False when dropped.
  bool mouse_event(uint16_t buttons, uint16_t x, uint16_t y) {
    if (routine_ == nullptr) return false;
    routine_(routine_context_, buttons, x, y);
    return true;
  }

 private:
  friend class Console;
  static constexpr uint8_t kEmptyEnvironment[1] = {0};
  Console* console_ = nullptr;  // the console over this platform, while it lives
  uint8_t current_mode_ = 3;
  MouseRoutine routine_ = nullptr;
  void* routine_context_ = nullptr;
};

// Runs the programs that buttons start, for the front end's loop, while
// the viewer waits for one (Wait::kProgram).
class ProgramRunner {
 public:
  // Runs a program to its end. The screen was presented just before, as
  // the program is to find it.
  virtual ExecError run_program(const ProgramLaunch& launch) = 0;

 protected:
  ~ProgramRunner() = default;
};

// The document's source, for a front end that watches it (the author's
// loop). The console asks before every read, ahead of the keyboard; the
// platform's wait returns once a change is there to be told.
class SourceWatch {
 public:
  // True once for each change of the source.
  virtual bool source_changed() = 0;

 protected:
  ~SourceWatch() = default;
};

}  // namespace folio

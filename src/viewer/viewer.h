// The viewer: its state, start-up, the main loop with its two key tables,
// navigation and the back history.
#pragma once

#include <cstdint>
#include <span>

#include "console/console.h"
#include "display/display.h"
#include "doc/image.h"
#include "launch/launch.h"
#include "search/search.h"

namespace folio {

// How a handler hands control back to the main loop.
enum class Flow : uint8_t {
  kLoop,           // straight back; the screen stays as the handler left it
  kRedraw,         // draw the page and its selected button
  kReloadAndDraw,  // load the current page, then redraw
  kQuit,           // end the viewer
};

// What an Esc does to a screen that covers the page, before the redraw.
enum class AfterEsc : uint8_t {
  kShowMouse,        // the help window, windows, the search's messages
  kRestorePointer,   // the launcher's error screen: the pointer goes back
};

// Where step left the viewer.
struct StepResult {
  Wait waiting;  // what the next input goes to (kMain once ended)
  bool ended;    // quit has run
  // While waiting is kProgram: the program to run before the viewer is
  // stepped with its ProgramResult; null otherwise.
  const ProgramLaunch* program = nullptr;
};

// How the program that the viewer waited for went.
struct ProgramResult {
  ExecError error = ExecError::kNone;
};

class ReloadSource;

// The page on the screen and its selection. Only the viewer writes it;
// drawing reads the page's part, and the viewer keeps what the painting of
// the selected button found.
// Invariant whenever the viewer waits: current_button is 0 exactly when
// button_count is 0, otherwise within 1..button_count; action_kind and
// action_arg are those of the current button (0 when it is refused).
struct ViewerState : PageState {
  uint16_t current_button = 1;
  uint16_t action_kind = 0;
  uint16_t action_arg = 0;
};

struct HistoryEntry {
  uint16_t page;
  uint16_t button;
};

inline constexpr uint16_t kMaxHistoryUnits = 128;

struct HistoryStack {
  uint16_t units = 0;
  uint16_t capacity = 0;  // 4 entries a unit
  uint16_t depth = 0;     // entry 0 is the oldest
  HistoryEntry entries[4 * kMaxHistoryUnits] = {};
};

struct Viewer {
  Viewer(Document& d, Console& c) : doc(d), console(c), display{d, c, colours, state} {}
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  Document& doc;
  Console& console;
  ViewerState state;
  ColourState colours;
  HistoryStack history;
  SearchState search;
  LauncherState launcher;
  // Drawing over the members above.
  Display display;
  // Where the viewer waits: the main loop, a covering screen until Esc, or
  // the search field. Every wait resumes from state kept here and in
  // `search`; nothing of it lies on a stack.
  Wait waiting = Wait::kMain;
  AfterEsc after_esc = AfterEsc::kShowMouse;
  // The mouse pointer as it stood before the search field or a program,
  // put back when they are done.
  uint16_t pointer_x = 0;
  uint16_t pointer_y = 0;
  bool ended = false;  // quit has run, or the start-up ended early
  int exit_code = 0;
  // Where a change of the source gets its new build; null when nobody
  // watches the source.
  ReloadSource* reloads = nullptr;
};

// Start-up in its fixed order, up to and including the first page drawn.
// `directory` must hold page_count entries. Returns false when the viewer
// ended during start-up (DOS 1, or no memory for the history).
bool start_viewer(Viewer& v, std::span<PageEntry> directory);

// The viewer as a state machine that never blocks: one input goes to where
// the viewer waits, and everything it sets off runs until the viewer waits
// again or has ended. A keystroke or a click goes to the main loop's
// tables, the covering screen or the search field; a change of the source
// steps the viewer with the build that `reloads` gives (nothing without
// one); the end of input changes nothing. Input that comes after the end,
// or while a program is to run, is ignored. main_loop is the loop over
// Console::next_input that every front end runs.
StepResult step(Viewer& v, const Input& input);
// Resumes the viewer that waits for a program (Wait::kProgram) once the
// program has ended; ignored otherwise.
StepResult step(Viewer& v, const ProgramResult& result);

// A new build of the document, for a front end that watches its source.
// Either `image` holds it, with `directory` (image->page_count entries)
// for its page directory, both kept until the next reload has been
// stepped; or `image` is null and `failure` (code page 437, at most a row)
// says why the document shown stays.
struct Reload {
  const DocumentImage* image = nullptr;
  std::span<PageEntry> directory;
  const char* failure = nullptr;
};
// The viewer on the new build: the same page and button, or the nearest
// that still exist (history entries alike), a covering screen closed as
// Esc closes it, and a search that goes on from the start. A failure
// leaves everything as it stands and writes `failure` over the last row.
StepResult step(Viewer& v, const Reload& reload);

// Where the main loop gets each new build when the front end watches the
// document's source.
class ReloadSource {
 public:
  virtual Reload reload() = 0;

 protected:
  ~ReloadSource() = default;
};

// Reads and steps until the viewer quits, input closes (the viewer stays
// where it waits), or a platform that cannot block has no input yet (call
// again once it has handed some in). Each program that the viewer waits
// for runs through `programs` on the way.
void main_loop(Viewer& v, ProgramRunner& programs);
// The covering screen drawn last now waits for Esc; the caller returns
// Flow::kLoop and the page is redrawn once Esc comes.
Flow wait_for_esc(Viewer& v, AfterEsc after);

void load_page(Viewer& v);
// draw_page, then the current button painted selected.
void redraw(Viewer& v);
// Button k painted selected; what it found becomes the viewer's action and
// the focus handed with every present.
void paint_selected(Viewer& v, uint16_t k);
// Carries out how a handler ended: the redraws, or quit.
void finish(Viewer& v, Flow f);

// Where a launch leaves the viewer: waiting for its program, on its error
// screen, or back on the page.
Flow follow_launch(Viewer& v, LaunchOutcome outcome);

// Handlers of the key tables and of the left mouse button.
Flow press_button(Viewer& v);
Flow handle_click(Viewer& v);
Flow goto_page(Viewer& v, uint16_t page);
Flow goto_summary(Viewer& v);
Flow page_up(Viewer& v);
Flow page_down(Viewer& v);
Flow select_button(Viewer& v, uint16_t k);
Flow select_previous_button(Viewer& v);
Flow select_next_button(Viewer& v);
Flow select_first_button(Viewer& v);
Flow select_last_button(Viewer& v);
Flow beep_and_flush(Viewer& v);
// Button k (from 1) under the mouse, or 0 for no hit.
uint16_t hit_test(Viewer& v);

// An occurrence that the search found: its page becomes the current one
// (recorded in the history when it changes), drawn, with the occurrence
// blinking.
Flow show_match(Viewer& v, const SearchOutcome& found);

void history_push(Viewer& v);
Flow history_pop(Viewer& v);

}  // namespace folio

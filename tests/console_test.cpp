// The console's reading of input over any platform: the type-ahead buffer,
// the mouse buttons read as keys, a read that a platform which cannot
// block leaves for later, and the end of input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace folio {
namespace {

// A platform of the test's own that waits for nothing: the test hands the
// keys and mouse events in, as the browser's script does.
class HandFed final : public Platform, public SourceWatch {
 public:
  void present(const ScreenBuffer&, const ScreenView&) override { ++presents; }
  void bell() override { ++bells; }
  InputWait wait_for_input(Wait) override { return closed ? InputWait::kClosed : InputWait::kLater; }
  bool poll_input() override { return !closed; }
  bool mouse_installed() override { return true; }
  bool source_changed() override { return std::exchange(changed, false); }

  void type(KeyCode k) { keystroke(k); }
  void press(uint16_t buttons) { mouse_event(buttons, 8, 8); }

  bool closed = false;
  bool changed = false;
  int presents = 0;
  int bells = 0;
};

struct Fed {
  Fed() : console(platform) {
    console.video_setup();
    console.mouse_setup();
    console.watch_source(&platform);
  }
  HandFed platform;
  Console console;
};

// What next_input gave, as text for the failure message.
std::string shown(const std::optional<Input>& in) {
  if (!in) return "nothing yet";
  if (const Keystroke* k = std::get_if<Keystroke>(&*in)) return "key " + std::to_string(k->code);
  if (std::holds_alternative<Click>(*in)) return "click";
  if (std::holds_alternative<SourceChanged>(*in)) return "source changed";
  return "closed";
}

std::string key(KeyCode k) { return "key " + std::to_string(k); }

TEST(ConsoleInput, MouseButtonsAreReadAsKeysAndAKeyComesFirst) {
  struct Case {
    uint16_t buttons;
    std::string read;
  };
  const Case cases[] = {
      {1, "click"}, {2, key(keys::kEsc)}, {4, key(keys::kF2)}, {3, key(keys::kF2)}, {7, key(keys::kF2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    Fed f;
    f.platform.press(c.buttons);
    // A read begins by forgetting a button that came before it.
    EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), "nothing yet");
    f.platform.press(c.buttons);
    f.platform.type(keys::kDown);
    EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), key(keys::kDown));
    f.platform.press(c.buttons);
    // The read that follows went on from where the last one left.
    EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), "nothing yet");
    f.platform.press(c.buttons);
    EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), c.read);
  }
}

TEST(ConsoleInput, AReadLeftForLaterPresentsOnceAWait) {
  Fed f;
  EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), "nothing yet");
  EXPECT_EQ(f.platform.presents, 1);
  f.platform.type(keys::kEnter);
  EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), key(keys::kEnter));
  EXPECT_EQ(f.platform.presents, 1);  // the key was there: no wait, no present
}

TEST(ConsoleInput, TheBufferHoldsFifteenAndBellsForEachKeyPast) {
  Fed f;
  for (KeyCode k = 1; k <= 18; ++k) f.platform.type(k);
  EXPECT_EQ(f.platform.bells, 3);
  for (KeyCode k = 1; k <= 15; ++k) EXPECT_EQ(shown(f.console.next_input(Wait::kEdit)), key(k));
  EXPECT_EQ(shown(f.console.next_input(Wait::kEdit)), "nothing yet");
  // A flush empties it, and it takes 15 again.
  for (KeyCode k = 1; k <= 5; ++k) f.platform.type(k);
  f.console.flush_keys();
  for (KeyCode k = 1; k <= 15; ++k) f.platform.type(k);
  EXPECT_EQ(f.platform.bells, 3);
  EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), key(1));
}

TEST(ConsoleInput, AChangeOfTheSourceComesBeforeTheKeysAndTheEndLosesThem) {
  Fed f;
  f.platform.type(keys::kDown);
  f.platform.changed = true;
  EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), "source changed");
  f.platform.type(keys::kUp);
  f.platform.closed = true;
  const int presents = f.platform.presents;
  EXPECT_EQ(shown(f.console.next_input(Wait::kMain)), "closed");
  EXPECT_EQ(f.platform.presents, presents + 1);  // the screen as it was left
  EXPECT_TRUE(f.console.keyboard.empty());
}

}  // namespace
}  // namespace folio

// The terminal's key decoder on arbitrary bytes, arriving in arbitrary
// pieces at arbitrary times. Whatever comes, the decoder makes progress:
// once a deadline has passed nothing waits any more; the bytes of one
// instant decode the same however the reads cut them; the mouse's button
// state stays the driver's three bits; a terminal's reply or control
// string is no key.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "term/key_decoder.h"

namespace folio::fuzz {
namespace {

bool same(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const InputEvent& x = a[i];
    const InputEvent& y = b[i];
    if (x.is_mouse != y.is_mouse || x.key != y.key) return false;
    if (x.is_mouse && (x.mouse.button != y.mouse.button || x.mouse.press != y.mouse.press ||
                       x.mouse.motion != y.mouse.motion || x.mouse.wheel != y.mouse.wheel ||
                       x.mouse.col != y.mouse.col || x.mouse.row != y.mouse.row)) {
      return false;
    }
  }
  return true;
}

void check_events(const std::vector<InputEvent>& events, MouseButtons& buttons) {
  for (const InputEvent& e : events) {
    if (!e.is_mouse) continue;
    FUZZ_CHECK(e.mouse.button <= 3);
    if (const auto held = buttons.apply(e.mouse)) FUZZ_CHECK(*held <= 7);
    FUZZ_CHECK(buttons.held() <= 7);
  }
}

// A run with the whole stream at one instant, then settled.
std::vector<InputEvent> at_once(const std::vector<uint8_t>& bytes, bool utf8) {
  KeyDecoder d(utf8);
  std::vector<InputEvent> out;
  d.feed(bytes.data(), bytes.size(), 0, out);
  d.expire(KeyDecoder::kSequenceTimeoutMs, out);
  FUZZ_CHECK(!d.deadline());
  return out;
}

// Whatever a terminal's reply or control string holds, it types nothing:
// the key after it comes out alone. `how` picks the kind, `bytes` the
// payload, in printable characters.
void check_reply(uint8_t how, const std::vector<uint8_t>& bytes, bool utf8) {
  std::string payload;
  for (size_t i = 0; i < bytes.size() && i < 48; ++i) payload += static_cast<char>(0x20 + bytes[i] % 95);
  static constexpr char kIntroducers[] = {'P', 'X', ']', '^', '_'};
  std::string reply;
  switch (how % 8) {
    case 5:  // 8-bit DCS ... ST, as the locale writes C1 controls
      reply = (utf8 ? "\xc2\x90" : "\x90") + payload + (utf8 ? "\xc2\x9c" : "\x9c");
      break;
    case 6: {  // the cursor's position below the first row
      const unsigned row = 2 + (bytes.empty() ? 0 : bytes[0]) % 200;
      const unsigned col = 1 + (bytes.size() < 2 ? 0 : bytes[1]) % 200;
      reply = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R";
      break;
    }
    case 7:  // OSC ended by BEL
      reply = "\x1b]" + payload + "\x07";
      break;
    default:
      reply = std::string("\x1b") + kIntroducers[how % 8] + payload + "\x1b\\";
      break;
  }
  reply += 'x';
  const std::vector<uint8_t> with(reply.begin(), reply.end());
  FUZZ_CHECK(same(at_once(with, utf8), at_once({'x'}, utf8)));
}

}  // namespace
}  // namespace folio::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio;
  fuzz::Input in(data, size);
  const uint8_t setup = in.byte();
  const bool utf8 = (setup & 1) == 0;

  // The stream in pieces: each piece's length, a pause, its bytes.
  KeyDecoder split(utf8);
  KeyDecoder timed(utf8);
  MouseButtons buttons;
  std::vector<uint8_t> all;
  std::vector<InputEvent> split_out;
  std::vector<InputEvent> timed_out;
  uint64_t now = 0;
  while (!in.empty()) {
    const uint8_t len = in.byte();
    const uint8_t pause = in.byte();
    const std::string piece = in.bytes(len % 32 + 1);
    const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
    all.insert(all.end(), p, p + piece.size());
    split.feed(p, piece.size(), 0, split_out);

    now += pause % 32;
    if (const auto when = timed.deadline()) {
      FUZZ_CHECK(*when <= now + KeyDecoder::kSequenceTimeoutMs);
      if (*when <= now) {
        timed.expire(now, timed_out);
        FUZZ_CHECK(!timed.deadline());
      }
    }
    const size_t before = timed_out.size();
    timed.feed(p, piece.size(), now, timed_out);
    fuzz::check_events({timed_out.begin() + static_cast<long>(before), timed_out.end()}, buttons);
  }
  if (const auto when = timed.deadline()) {
    timed.expire(*when, timed_out);
    FUZZ_CHECK(!timed.deadline());
  }
  split.expire(KeyDecoder::kSequenceTimeoutMs, split_out);
  FUZZ_CHECK(!split.deadline());
  // A terminal's write may reach us in any number of reads.
  FUZZ_CHECK(fuzz::same(split_out, fuzz::at_once(all, utf8)));
  fuzz::check_reply(setup >> 1, all, utf8);
  return 0;
}

// A viewer session: a small document made from the first part of the
// input, then keys and mouse events from the rest. Every time the main
// loop waits, the viewer state must be one the main loop can stand on.
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "console/keys.h"
#include "doc/image.h"
#include "host/document/session.h"
#include "compiler/image_writer.h"
#include "documents.h"
#include "play/headless.h"
#include "viewer/viewer.h"

namespace folio::fuzz {
namespace {

using namespace format;

ImageSpec make_document(Input& in) {
  ImageSpec s;
  const unsigned pages = 1 + in.below(6);
  s.page_count = static_cast<uint16_t>(pages);
  const unsigned linked = in.below(pages + 1);
  const unsigned records = in.below(6);
  for (unsigned p = 0; p < pages; ++p) {
    // Any bytes, LF and CR and TAB included, then enough line ends.
    s.text += in.bytes(in.byte());
    s.text.append(kLinesPerPage, '\n');
  }
  for (unsigned p = 0; p < linked; ++p) {
    LinkBlockSpec b;
    b.text_attr = in.byte();
    b.title_attr = in.byte();
    b.scroll_flags = in.byte();
    b.help_attr = in.byte();
    const unsigned n = in.below(7);
    for (unsigned k = 0; k < n; ++k) b.buttons.push_back(make_button(in, pages, records));
    s.blocks.push_back(b);
  }
  for (unsigned k = 0; k < records; ++k) s.actions.push_back(make_action(in, pages));
  const uint8_t header = in.byte();
  s.start_page = (header & 1) ? in.u16() : in.below(pages + 2);
  s.summary_page = (header & 2) ? in.u16() : in.below(pages + 2);
  if (header & 4) s.action_record_count = in.below(records + 1);
  return s;
}

constexpr KeyCode kKeys[] = {
    keys::kEsc, keys::kEnter, keys::kUp, keys::kDown, keys::kLeft, keys::kRight, keys::kHome,
    keys::kEnd, keys::kPgUp, keys::kPgDn, keys::kF1, keys::kF2, keys::kF3, keys::kF4,
    keys::f_key(5), keys::f_key(6), keys::f_key(7), keys::f_key(8), keys::f_key(9), keys::f_key(10),
    keys::kBackspace, keys::kDel, keys::kIns, keys::kCtrlLeft, keys::kCtrlRight, keys::kTab,
    keys::kSpace, keys::kCtrlEnter, 0x1E61 /* a */, 0x1245 /* E */, 0x0082 /* é */, 0x0231 /* 1 */,
    0x1C0D, 0x011B, 0x0000, 0x5000, 0x4800};

ScriptEvent make_event(Input& in) {
  ScriptEvent e;
  const uint8_t how = in.byte();
  if (how < 200) {
    e.key = kKeys[how % (sizeof kKeys / sizeof kKeys[0])];
  } else if (how < 215) {
    e.key = in.u16();
    // Q and q end the session at once; let them through only rarely.
    const uint8_t c = key_char(e.key);
    if ((c == 'Q' || c == 'q') && (how & 1)) e.key = keys::kEnter;
  } else {
    e.is_mouse = true;
    e.has_position = true;
    e.buttons = in.below(8);
    if (how < 250) {
      // One read after another (see make_button).
      const unsigned col = in.below(kScreenCols);
      e.x = static_cast<uint16_t>(8 * col + in.below(8));
      const unsigned row = in.below(kScreenRows);
      e.y = static_cast<uint16_t>(8 * row + in.below(8));
    } else {
      e.x = in.u16();
      e.y = in.u16();
    }
  }
  return e;
}

std::vector<ScriptStep> make_steps(Input& in) {
  std::vector<ScriptStep> steps;
  while (!in.empty() && steps.size() < 4096) {
    const uint8_t how = in.byte();
    ScriptStep step;
    // Now and then a few events typed ahead at once.
    const unsigned n = how >= 240 ? 2 + (how & 7) : 1;
    for (unsigned i = 0; i < n; ++i) step.events.push_back(make_event(in));
    steps.push_back(std::move(step));
  }
  return steps;
}

// The cursor shown must lie on the screen.
void check_presented(const HeadlessPlatform& p) {
  const CursorView& c = p.presented_view().cursor;
  if (c.visible) FUZZ_CHECK(c.row < kScreenRows && c.col < kScreenCols);
}

// Programs "run" without running anything, and report the given results
// in turn. Everything handed over must be readable: a NUL-ended path and a
// command tail of length byte, characters and CR.
ExecError fake_program(const HeadlessPlatform& p, const std::vector<ExecError>& results,
                      const ProgramLaunch& l) {
  check_presented(p);
  FUZZ_CHECK(l.path != nullptr && l.tail != nullptr);
  volatile uint8_t sink = 0;
  for (const char* c = l.path; *c != '\0'; ++c) sink = static_cast<uint8_t>(sink ^ static_cast<uint8_t>(*c));
  const uint8_t n = l.tail[0];
  for (unsigned i = 1; i <= n; ++i) sink = static_cast<uint8_t>(sink ^ l.tail[i]);
  FUZZ_CHECK(l.tail[n + 1] == 0x0D);
  return results[p.launched.size() % results.size()];
}

}  // namespace
}  // namespace folio::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio;
  fuzz::Input in(data, size);
  const uint8_t setup = in.byte();
  const ImageSpec spec = fuzz::make_document(in);
  std::vector<ExecError> results;
  for (int i = 0; i < 3; ++i) results.push_back(static_cast<ExecError>(in.below(10)));
  const std::vector<uint8_t> bytes = write_image(spec);
  DocumentImage image;
  const ImageError e = open_image_file(bytes, image);
  FUZZ_CHECK(!e);
  // The environment: none, one naming an interpreter, or any bytes.
  static constexpr char kNamed[] = "PATH=/bin\0COMSPEC=C:\\COMMAND.COM\0SHELL=/bin/sh\0";
  std::vector<uint8_t> environment;
  switch ((setup >> 3) & 3) {
    case 1:
      environment.assign(kNamed, kNamed + sizeof kNamed);
      break;
    case 3: {
      const std::string raw = in.bytes(in.byte());
      environment.assign(raw.begin(), raw.end());
      break;
    }
    default:
      break;
  }
  HeadlessPlatform platform(fuzz::make_steps(in), setup & 1, (setup & 2) == 0);
  platform.adapter = (setup & 4) == 0 ? HeadlessPlatform::Adapter::kVga : HeadlessPlatform::Adapter::kCga;
  platform.program_runner = [&](const ProgramLaunch& l, LaunchRecord&) {
    return fuzz::fake_program(platform, results, l);
  };
  // No environment is an empty block.
  if (environment.empty()) environment.push_back(0);
  platform.set_environment_block(std::move(environment));
  platform.use_system_interpreter = (setup & 0x20) != 0;
  Session session(image, platform);
  platform.wait_hook = [&](Wait where) {
    fuzz::check_presented(platform);
    if (where == Wait::kMain) fuzz::check_viewer(session.viewer);
  };
  session.run(platform);
  // The viewer only ever reads the document, whatever it was made to do.
  FUZZ_CHECK(write_image(spec) == bytes);
  return 0;
}

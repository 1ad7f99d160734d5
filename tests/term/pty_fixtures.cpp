// Writes the documents of the raw-terminal tests into DIR: every byte value
// shown, searched and opened in a window (bytes.fol), programs that crash or
// leave the terminal in another state (programs.fol), programs that
// outlive a hang-up not passed on (children.fol), and a page full of text
// with two buttons apart (buttons.fol), and 200 pages to cut the file of
// under the viewer (pages.fol).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/image_writer.h"
#include "console/screen.h"
#include "doc/image_format.h"

namespace {

using namespace folio;
using namespace folio::format;

bool write(const std::string& path, const ImageSpec& spec) {
  const std::vector<uint8_t> bytes = write_image(spec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Every byte but LF, 32 a line, and the sequences that a terminal would
// obey if the document's bytes reached it as they stand.
std::vector<std::string> every_byte(const std::string& title) {
  std::vector<std::string> lines = {title};
  std::string line;
  for (int b = 0; b < 256; ++b) {
    if (b != kLF) line += static_cast<char>(b);
    if (line.size() == 32 || b == 255) {
      lines.push_back(line);
      line.clear();
    }
  }
  lines.push_back("\x1b]0;PWNED\x07 \x1b[2J\x1b[?1049l\x1b[?25h \x9b" "2J \x1b" "c \x0e\x0f PWNED");
  lines.push_back("\xc2\x9b\xe2\x80\x8e \x1bP+q\x1b\\ \x1b[6n \x1b[21t");
  lines.push_back("");
  lines.push_back("  Fen\x88tre");
  lines.push_back("  Quitter");
  return lines;
}

ImageSpec bytes_document() {
  ImageSpec s;
  s.text += page_text(every_byte("Tous les octets"));
  s.text += page_text(every_byte("Source de la fen\x88tre"));
  s.page_count = 2;
  LinkBlockSpec home{0x17, 0x70, 0, 0x36, {}};
  home.buttons = {{at(13, 2), 1, 7, kActionWindow, 1}, {at(14, 2), 1, 7, kActionQuit, 0}};
  s.blocks = {home};
  s.actions = {window_record(2, 1, 1, 12, 40, 0x1E, at(1, 30))};
  return s;
}

// Page 1: a program that dies of a signal, one that leaves the terminal raw,
// out of the alternate screen, with a scroll region, the line-drawing set
// and modes of its own, one that ends in the alternate screen with the
// mouse reporting, and quit.
ImageSpec programs_document() {
  ImageSpec s;
  s.text += page_text({"Programmes", "", "  Plante", "  Brut", "  Autre \x82" "cran", "  Quitter"});
  s.page_count = 1;
  LinkBlockSpec home{0x17, 0x70, 0, 0x36, {}};
  home.buttons = {{at(2, 2), 1, 6, kActionRunProgram, 1},
                  {at(3, 2), 1, 4, kActionRunProgram, 2},
                  {at(4, 2), 1, 11, kActionRunProgram, 3},
                  {at(5, 2), 1, 7, kActionQuit, 0}};
  s.blocks = {home};
  s.actions = {program_record("", 0, "/C kill -SEGV $$"),
               program_record("", 0, "/C stty raw -echo -isig; printf '\\033[?1049l\\033[?25h\\033[?1000l\\033[?1006l"
                              "\\033[5;10r\\033(0\\033[?2004h\\033[?1005h\\033[?1h'"),
               program_record("", 2, "/C printf '\\033[?1049h\\033[?1000h\\033[?1006h\\033[?25l'")};
  return s;
}

// Programs that outlive what a hang-up or a signal asks of them unless it
// is passed on: a shell waiting on a background child of its own, the
// same that ignores SIGHUP, quit, one that ends when the file go
// appears, and one that ends at once, leaving its child. Each writes its pid (then the child's) into a file of the
// current folder, or touches started.
ImageSpec children_document() {
  ImageSpec s;
  s.text += page_text({"Enfants", "", "  Attend", "  Sourd", "  Quitter", "  Jusqu'au signal", "  Laisse"});
  s.page_count = 1;
  LinkBlockSpec home{0x17, 0x70, 0, 0x36, {}};
  home.buttons = {{at(2, 2), 1, 6, kActionRunProgram, 1},
                  {at(3, 2), 1, 5, kActionRunProgram, 2},
                  {at(4, 2), 1, 7, kActionQuit, 0},
                  {at(5, 2), 1, 15, kActionRunProgram, 3},
                  {at(6, 2), 1, 6, kActionRunProgram, 4}};
  s.blocks = {home};
  s.actions = {program_record("", 0, "/C sleep 1000 & echo $$ $! >waiting.pids; wait"),
               program_record("", 0, "/C trap '' HUP; sleep 1000 & echo $$ $! >deaf.pids; wait"),
               program_record("", 1, "/C touch started; while [ ! -e go ]; do sleep 0.05; done; rm go"),
               program_record("", 0, "/C sleep 1000 & echo $$ $! >left.pids")};
  return s;
}

// Page 1 has text in every cell, so that no repaint of it can pass for a
// blank; its buttons lie apart, one of them two rows high.
ImageSpec buttons_document() {
  ImageSpec s;
  std::vector<std::string> lines;
  for (int row = 0; row < kLinesPerPage; ++row) {
    std::string line;
    while (line.size() < size_t{kScreenCols}) line += static_cast<char>('a' + (row + line.size()) % 26);
    lines.push_back(line);
  }
  s.text += page_text(lines);
  s.text += page_text({"Page 2"});
  s.page_count = 2;
  LinkBlockSpec home{0x17, 0x70, 0, 0x36, {}};
  home.buttons = {{at(3, 10), 1, 12, kActionGotoPage, 2}, {at(20, 40), 2, 5, kActionGotoPage, 2}};
  s.blocks = {home};
  return s;
}

// 200 pages that PgDn and PgUp go through, each about 400 bytes: the file
// spans many pages of memory. On every page, button 1 leads to page 150,
// button 2 quits.
ImageSpec pages_document() {
  ImageSpec s;
  for (int p = 1; p <= 200; ++p) {
    std::vector<std::string> lines;
    for (int l = 0; l < kLinesPerPage; ++l) lines.push_back("Page " + std::to_string(p) + ", ligne " + std::to_string(l));
    s.text += page_text(lines);
  }
  s.page_count = 200;
  LinkBlockSpec block{0x17, 0x70, kScrollPrev | kScrollNext, 0x36, {}};
  block.buttons = {{at(3, 0), 1, 8, kActionGotoPage, 150}, {at(4, 0), 1, 8, kActionQuit, 0}};
  s.blocks.assign(200, block);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: folio_pty_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!write(dir + "/bytes.fol", bytes_document()) || !write(dir + "/programs.fol", programs_document()) ||
      !write(dir + "/buttons.fol", buttons_document()) || !write(dir + "/children.fol", children_document()) ||
      !write(dir + "/pages.fol", pages_document())) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

// folio: a text-mode hypertext viewer, and the tools to write its documents.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/document/document_file.h"
#include "host/document/session.h"
#include "compiler/check.h"
#include "compiler/commands.h"
#include "packagers/export.h"
#include "packagers/live_source.h"
#include "packagers/program_writers.h"
#include "host/version/version.h"
#include "host/text/escape.h"
#include "import/import.h"
#include "play/headless.h"
#include "term/terminal.h"

namespace {

const char kUsage[] =
    "usage: folio [--mono] [--no-mouse] [--watch] [DOCUMENT]\n"
    "       folio play [--mono] [--no-mouse] [--keys SCRIPT]... [--keys-file FILE] [--text] "
    "[DOCUMENT]\n"
    "       folio build SOURCE [--exe] [-o OUTPUT]\n"
    "       folio import FILE... [-o SOURCE]\n"
    "       folio unbuild IMAGE [-o SOURCE]\n"
    "       folio check DOCUMENT\n"
    "       folio export --html DOCUMENT [-o DIR]\n"
    "\n"
    "Shows a folio document in the terminal; with no DOCUMENT, the built-in one\n"
    "(or, for a program written with a document of its own, that document).\n"
    "A DOCUMENT that is a source (or a Markdown or Info file) is compiled in\n"
    "memory; its errors are printed as build prints them.\n"
    "\n"
    "  --mono       monochrome, whatever the terminal can show\n"
    "  --no-mouse   ignore the mouse\n"
    "  --watch      show DOCUMENT again each time its file changes, on the same\n"
    "               page and button; a build error shows on the last row\n"
    "  play         run the viewer headless on a key script and print its state\n"
    "               as JSON (or the screen's text with --text)\n"
    "  build        compile a document source (or a Markdown or Info file) into\n"
    "               an image\n"
    "  import       write a document source from Markdown files or Info manuals\n"
    "  unbuild      write the source of an image\n"
    "  check        list what does not work in a document, image or source\n"
    "  export       write a document for web browsers\n"
    "\n"
    "  --version    print the version\n"
    "\n"
    "Each command has its own --help. The manual: man folio; the document\n"
    "source language: man 5 folio-source.\n";

}  // namespace

int main(int argc, char** argv) {
  const folio::SourceConverter* converter = &folio::import::build_converter();
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) {
    return folio::play_main(argc, argv, 2, [&](const std::string& path, folio::LoadedDocument& out) {
      return folio::open_document(path, converter, "folio play", out);
    });
  }
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) {
    const folio::ProgramWriters writers = folio::program_writers();
    return folio::build_command(argc - 1, argv + 1, converter, &writers);
  }
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return folio::import::import_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "unbuild") == 0) return folio::unbuild_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return folio::export_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return folio::check_command(argc - 1, argv + 1);
  folio::TerminalOptions options;
  std::string document;
  bool have_document = false, watch = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      return folio::print_version();
    } else if (a == "--mono") {
      options.mono = true;
    } else if (a == "--no-mouse") {
      options.no_mouse = true;
    } else if (a == "--watch") {
      watch = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "folio: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (have_document) {
      std::fprintf(stderr, "folio: only one document\n%s", kUsage);
      return 2;
    } else {
      document = a;
      have_document = true;
    }
  }
  if (watch && !have_document) {
    std::fprintf(stderr, "folio: --watch needs a DOCUMENT\n%s", kUsage);
    return 2;
  }
  folio::LoadedDocument loaded;
  if (have_document) {
    if (const int status = folio::open_document(document, converter, "folio", loaded); status != 0) return status;
  } else {
    std::string error;
    if (!folio::load_default_document({folio::kBuiltinDocument, folio::kBuiltinDocumentSize}, loaded, error)) {
      folio::print_error(std::string("folio: ") + error);
      return 2;
    }
  }
  if (!watch) return folio::run_terminal(loaded.image, options, nullptr, std::move(loaded.directory));
  folio::LiveSource live(document, converter, std::move(loaded));
  options.watch = document;
  return folio::run_terminal(live.image(), options, &live);
}

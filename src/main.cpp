// folio: a text-mode hypertext viewer, and the tools to write its documents.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/document_file.h"
#include "host/session.h"
#include "doctools/check.h"
#include "doctools/commands.h"
#include "doctools/export.h"
#include "host/version.h"
#include "import/import.h"
#include "play/headless.h"
#include "term/terminal.h"

namespace {

const char kUsage[] =
    "usage: folio [--mono] [--no-mouse] [DOCUMENT]\n"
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
    "\n"
    "  --mono       monochrome, whatever the terminal can show\n"
    "  --no-mouse   ignore the mouse\n"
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
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return folio::play_main(argc, argv, 2);
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) {
    return folio::build_command(argc - 1, argv + 1, &folio::import::build_converter());
  }
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return folio::import::import_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "unbuild") == 0) return folio::unbuild_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return folio::export_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return folio::check_command(argc - 1, argv + 1);
  folio::TerminalOptions options;
  std::string document;
  bool have_document = false;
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
  folio::LoadedDocument loaded;
  std::string error;
  const bool ok =
      have_document ? folio::load_document_file(document, loaded, error)
                    : folio::load_default_document(
                          {folio::kBuiltinDocument, folio::kBuiltinDocumentSize}, loaded, error);
  if (!ok) {
    std::fprintf(stderr, "folio: %s\n", error.c_str());
    return 2;
  }
  return folio::run_terminal(loaded.image, options);
}

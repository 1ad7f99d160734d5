#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "packagers/export.h"
#include "web/site.h"
#include "web/web_viewer.h"
#include "host/command_line/command_line.h"
#include "host/document/document_file.h"
#include "compiler/commands.h"
#include "host/version/version.h"
#include "host/text/escape.h"

namespace folio {

namespace {

const OptionSpec kExportOptions[] = {
    {"--web", nullptr,
     "one HTML file (default: DOCUMENT.html, DOCUMENT without\n"
     "its extension) that runs the viewer itself, compiled to\n"
     "WebAssembly, with the document inside: it opens from disk\n"
     "or any server, offline; ?mono in its address shows the\n"
     "monochrome screen"},
    {"--html", nullptr,
     "a static site in DIR (default: DOCUMENT-html, DOCUMENT\n"
     "without its extension): one HTML page per document page,\n"
     "page-N.html, with index.html leading to the start page;\n"
     "buttons that lead to pages are links, windows open over\n"
     "the page, the summary page and the page turns are linked\n"
     "from every page, and recherche.html searches the text as\n"
     "the viewer does, blind to case and accents. Files of the\n"
     "same names in DIR are replaced; others are left alone."},
    {"-o", "FILE|DIR", "where to write", "a name"},
};

std::string without_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return path.substr(0, dot);
  return path;
}

// DIR as a folder that exists, made when it does not.
bool make_folder(const std::string& dir, std::string& error) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = dir + ": exists and is not a folder";
    return false;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int export_html(const LoadedDocument& doc, const std::string& document, const std::string& dir) {
  std::string error;
  if (!make_folder(dir, error)) {
    print_error(std::string("folio export: ") + error);
    return 1;
  }
  const std::vector<SiteFile> site = build_site(doc.image);
  // Before any is written: a page of the site may be the document by another name.
  for (const SiteFile& f : site) {
    if (same_file(document, dir + "/" + f.name)) {
      print_error("folio export: " + dir + "/" + f.name + " would be written over the document itself");
      return 2;
    }
  }
  for (const SiteFile& f : site) {
    const std::vector<uint8_t> bytes(f.content.begin(), f.content.end());
    // The names are the site's, not the user's: what stands at one is
    // replaced, not written through.
    if (!replace_file(dir + "/" + f.name, bytes, error)) {
      print_error(std::string("folio export: ") + error);
      return 1;
    }
  }
  return 0;
}

int export_web(const LoadedDocument& doc, const WebViewerParts& viewer, const std::string& file) {
  const std::string page = build_web_viewer(doc.image, viewer);
  std::string error;
  if (!write_file_atomically(file, std::vector<uint8_t>(page.begin(), page.end()), error)) {
    print_error(std::string("folio export: ") + error);
    return 1;
  }
  return 0;
}

}  // namespace

const CommandSpec kExportCommand{
    "export", "--web [DOCUMENT] [-o FILE.html]\n--html [DOCUMENT] [-o DIR]", "write a document for web browsers",
    "Writes DOCUMENT for reading in a web browser: an image, a program that\n"
    "carries one, or a source (or a Markdown or Info file), compiled in\n"
    "memory as folio build does it. With no DOCUMENT, the one folio shows\n"
    "with none (the built-in guide), written to folio.html or folio-html.\n",
    kExportOptions, Operands::kAtMostOne, "only one document", "no document"};

int export_command(int argc, char** argv, const DocumentInputs& inputs) {
  Arguments args;
  if (const int status = parse_arguments(kExportCommand, argc, argv, args); status >= 0) return status;
  if (args.has("--web") && args.has("--html")) return usage_error(kExportCommand, "--html or --web, not both");
  if (!args.has("--web") && !args.has("--html")) return usage_error(kExportCommand, "--web or --html needed");
  const std::string kind = args.has("--web") ? "--web" : "--html";
  const bool named = !args.operands.empty();
  const std::string document = named ? args.operands[0] : "folio";
  const std::string output = args.value("-o");
  const std::optional<WebViewerParts> viewer = built_in_web_viewer();
  if (kind == "--web" && !viewer) {
    print_error("folio export: this folio was built without the web viewer; --web is not available");
    return 2;
  }
  const std::string target = !output.empty() ? output
                             : without_extension(document) + (kind == "--web" ? ".html" : "-html");
  if (named && same_file(target, document)) {
    print_error("folio export: " + target + " would be written over the document itself");
    return 2;
  }
  LoadedDocument doc;
  if (const int status = open_input(named ? &document : nullptr, inputs, "folio export", doc); status != 0) {
    return status;
  }
  return kind == "--web" ? export_web(doc, *viewer, target) : export_html(doc, named ? document : std::string(), target);
}

}  // namespace folio

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "packagers/export.h"
#include "web/site.h"
#include "web/web_viewer.h"
#include "host/document/document_file.h"
#include "compiler/commands.h"
#include "host/version/version.h"
#include "host/text/escape.h"

namespace folio {

namespace {

const char kExportUsage[] =
    "usage: folio export --web DOCUMENT [-o FILE.html]\n"
    "       folio export --html DOCUMENT [-o DIR]\n"
    "\n"
    "Writes DOCUMENT (an image, a program that carries one, or a single-file\n"
    "document) for reading in a web browser.\n"
    "\n"
    "  --web       one HTML file (default: DOCUMENT.html, DOCUMENT without\n"
    "              its extension) that runs the viewer itself, compiled to\n"
    "              WebAssembly, with the document inside: it opens from disk\n"
    "              or any server, offline; ?mono in its address shows the\n"
    "              monochrome screen\n"
    "  --html      a static site in DIR (default: DOCUMENT-html, DOCUMENT\n"
    "              without its extension): one HTML page per document page,\n"
    "              page-N.html, with index.html leading to the start page;\n"
    "              buttons that lead to pages are links, windows open over\n"
    "              the page, the summary page and the page turns are linked\n"
    "              from every page, and recherche.html searches the text as\n"
    "              the viewer does, blind to case and accents. Files of the\n"
    "              same names in DIR are replaced; others are left alone.\n"
    "  -o FILE|DIR where to write\n"
    "  --version   print the version\n";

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
    if (!write_file_atomically(dir + "/" + f.name, bytes, error)) {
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

int export_command(int argc, char** argv) {
  std::string kind, document, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kExportUsage, stdout);
      return 0;
    } else if (a == "--version") {
      return print_version();
    } else if (a == "--html" || a == "--web") {
      if (!kind.empty() && kind != a) {
        std::fprintf(stderr, "folio export: --html or --web, not both\n%s", kExportUsage);
        return 2;
      }
      kind = a;
    } else if (a == "-o") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "folio export: -o needs a name\n%s", kExportUsage);
        return 2;
      }
      output = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "folio export: unknown option %s\n%s", a.c_str(), kExportUsage);
      return 2;
    } else if (!document.empty()) {
      std::fprintf(stderr, "folio export: only one document\n%s", kExportUsage);
      return 2;
    } else {
      document = a;
    }
  }
  if (kind.empty() || document.empty()) {
    std::fprintf(stderr, "folio export: %s\n%s", kind.empty() ? "--web or --html needed" : "no document",
                 kExportUsage);
    return 2;
  }
  const std::optional<WebViewerParts> viewer = built_in_web_viewer();
  if (kind == "--web" && !viewer) {
    print_error("folio export: this folio was built without the web viewer; --web is not available");
    return 2;
  }
  const std::string target = !output.empty() ? output
                             : without_extension(document) + (kind == "--web" ? ".html" : "-html");
  if (same_file(target, document)) {
    print_error("folio export: " + target + " would be written over the document itself");
    return 2;
  }
  LoadedDocument doc;
  std::string error;
  if (!load_document_file(document, doc, error)) {
    print_error(std::string("folio export: ") + error);
    return 2;
  }
  return kind == "--web" ? export_web(doc, *viewer, target) : export_html(doc, document, target);
}

}  // namespace folio

/*
 * Turns calls to cmark-gfm and zlib functions into calls through pointers that are looked up at
 * run time. Two macro lists drive it, and each is expanded three times: into the pointer fields of
 * one table, into the lookups that fill them, and into extern "C" functions that bear the
 * libraries' own names. A call enters such a function, which asks for the table and jumps through
 * its pointer; the table is filled on the way if that library was not tried before. The outcome is
 * kept per library, so neither is opened twice. libdeflate stands apart: it is optional, has its
 * own small table and is called through that table directly.
 */
#include "import/libraries.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm/buffer.h>
#include <cmark-gfm/utf8.h>
#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

// Every function of the libraries that the import calls: its result, its
// name, its parameters and how they are passed on. One that zlib.h names
// by a macro (gzopen as gzopen64) is defined and looked up by that name.
#define FOLIO_CMARK_FUNCTIONS(X)                                                                        \
  X(cmark_node_type, cmark_node_get_type, (cmark_node * n), (n))                                        \
  X(cmark_node*, cmark_node_next, (cmark_node * n), (n))                                                \
  X(cmark_node*, cmark_node_parent, (cmark_node * n), (n))                                              \
  X(cmark_node*, cmark_node_first_child, (cmark_node * n), (n))                                         \
  X(cmark_list_type, cmark_node_get_list_type, (cmark_node * n), (n))                                   \
  X(int, cmark_node_get_list_tight, (cmark_node * n), (n))                                              \
  X(int, cmark_node_get_list_start, (cmark_node * n), (n))                                              \
  X(const char*, cmark_node_get_url, (cmark_node * n), (n))                                             \
  X(int, cmark_node_get_start_line, (cmark_node * n), (n))                                              \
  X(int, cmark_node_get_end_line, (cmark_node * n), (n))                                                \
  X(const char*, cmark_node_get_type_string, (cmark_node * n), (n))                                     \
  X(const char*, cmark_node_get_literal, (cmark_node * n), (n))                                         \
  X(int, cmark_node_get_heading_level, (cmark_node * n), (n))                                           \
  X(int, cmark_node_get_fenced, (cmark_node * n, int* length, int* offset, char* ch), (n, length, offset, ch)) \
  X(void, cmark_node_free, (cmark_node * n), (n))                                                       \
  X(cmark_iter*, cmark_iter_new, (cmark_node * root), (root))                                           \
  X(cmark_event_type, cmark_iter_next, (cmark_iter * it), (it))                                         \
  X(cmark_node*, cmark_iter_get_node, (cmark_iter * it), (it))                                          \
  X(void, cmark_iter_reset, (cmark_iter * it, cmark_node * current, cmark_event_type event), (it, current, event)) \
  X(void, cmark_iter_free, (cmark_iter * it), (it))                                                     \
  X(cmark_parser*, cmark_parser_new, (int options), (options))                                          \
  X(cmark_parser*, cmark_parser_new_with_mem, (int options, cmark_mem * mem), (options, mem))           \
  X(void, cmark_parser_feed, (cmark_parser * p, const char* buffer, size_t len), (p, buffer, len))      \
  X(cmark_node*, cmark_parser_finish, (cmark_parser * p), (p))                                          \
  X(void, cmark_parser_free, (cmark_parser * p), (p))                                                   \
  X(int, cmark_parser_attach_syntax_extension, (cmark_parser * p, cmark_syntax_extension * e), (p, e))  \
  X(cmark_syntax_extension*, cmark_find_syntax_extension, (const char* name), (name))                   \
  X(bool, cmark_gfm_extensions_get_tasklist_item_checked, (cmark_node * n), (n))                        \
  X(uint8_t*, cmark_gfm_extensions_get_table_alignments, (cmark_node * n), (n))                         \
  X(void, cmark_gfm_core_extensions_ensure_registered, (void), ())                                     \
  /* A text read in pieces (markdown.cpp's Across). */                                                  \
  X(int, cmark_version, (void), ())                                                                     \
  X(cmark_mem*, cmark_get_default_mem_allocator, (void), ())                                            \
  X(cmark_node*, cmark_node_new_with_mem, (cmark_node_type type, cmark_mem * mem), (type, mem))         \
  X(cmark_node*, cmark_node_last_child, (cmark_node * n), (n))                                          \
  X(cmark_node*, cmark_node_previous, (cmark_node * n), (n))                                            \
  X(void, cmark_node_unlink, (cmark_node * n), (n))                                                     \
  X(int, cmark_node_append_child, (cmark_node * n, cmark_node * child), (n, child))                     \
  X(int, cmark_node_prepend_child, (cmark_node * n, cmark_node * child), (n, child))                    \
  X(int, cmark_node_set_literal, (cmark_node * n, const char* content), (n, content))                   \
  X(int, cmark_node_set_syntax_extension, (cmark_node * n, cmark_syntax_extension * e), (n, e))         \
  X(cmark_syntax_extension*, cmark_syntax_extension_new, (const char* name), (name))                    \
  X(void, cmark_syntax_extension_free, (cmark_mem * mem, cmark_syntax_extension * e), (mem, e))         \
  X(void, cmark_syntax_extension_set_private, (cmark_syntax_extension * e, void* priv, cmark_free_func f), (e, priv, f)) \
  X(void*, cmark_syntax_extension_get_private, (cmark_syntax_extension * e), (e))                       \
  X(void, cmark_syntax_extension_set_contains_inlines_func,                                              \
    (cmark_syntax_extension * e, cmark_contains_inlines_func f), (e, f))                                \
  X(void, cmark_strbuf_init, (cmark_mem * mem, cmark_strbuf * b, bufsize_t size), (mem, b, size))       \
  X(void, cmark_strbuf_free, (cmark_strbuf * b), (b))                                                   \
  X(void, cmark_strbuf_trim, (cmark_strbuf * b), (b))                                                   \
  X(void, cmark_strbuf_normalize_whitespace, (cmark_strbuf * b), (b))                                   \
  X(void, cmark_utf8proc_case_fold, (cmark_strbuf * b, const uint8_t* s, bufsize_t n), (b, s, n))

// An entry added here gets its pointer, its lookup and its forwarder at once. It also becomes
// required: a zlib that lacks one listed name counts as not loaded at all.
#define FOLIO_ZLIB_FUNCTIONS(X)                                                                         \
  X(gzFile, gzopen, (const char* path, const char* mode), (path, mode))                                 \
  X(gzFile, gzdopen, (int fd, const char* mode), (fd, mode))                                            \
  X(int, gzread, (gzFile f, voidp buf, unsigned len), (f, buf, len))                                    \
  X(const char*, gzerror, (gzFile f, int* errnum), (f, errnum))                                         \
  X(int, gzclose, (gzFile f), (f))

// The name a function is defined and looked up by, macros expanded.
#define FOLIO_NAME_OF(name) FOLIO_NAME_TEXT(name)
// The # operator takes its argument unexpanded, so a single macro could yield "gzopen" where
// zlib.h maps that name to gzopen64. Passing through FOLIO_NAME_OF first expands the name, and the
// text becomes "gzopen64", the same symbol that the forwarder defines.
#define FOLIO_NAME_TEXT(name) #name

namespace folio::import {
namespace {

// One pointer per listed function, under the function's own name. The entry for gzclose, for
// example, becomes int(*gzclose)(gzFile f) = nullptr.
struct Functions {
#define FOLIO_POINTER(result, name, params, args) result(*name) params = nullptr;
  FOLIO_CMARK_FUNCTIONS(FOLIO_POINTER)
  FOLIO_ZLIB_FUNCTIONS(FOLIO_POINTER)
#undef FOLIO_POINTER
};

// Shared by both libraries, though load fills only the fields of the one asked for. The others
// stay null until their own library is loaded, so a pointer may be used only after the state of
// its library is 1.
Functions g_functions;

// What came of loading one library. State 0 means not tried yet, the one value at which load does
// any work.
struct Library {
  int state = 0;  // 1 loaded, -1 failed
  // Set when loading fails and kept, so that later requests report the same reason without trying
  // again.
  std::string why;
};
Library g_zlib, g_cmark;

// The library's handle, or null with `error` saying why.
void* open_library(const char* soname, std::string& error) {
  // RTLD_NOW makes an unresolved function of the library fail here, where it can be reported,
  // rather than in the middle of an import. RTLD_LOCAL keeps its symbols from serving libraries
  // loaded later.
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // dlerror clears its message once it is read: a second call would return null, so the one
    // result is kept for both the test and the text.
    const char* why = ::dlerror();
    error = std::string("import needs ") + soname + ", which cannot be loaded: " + (why ? why : "?");
  }
  // The handle is not closed afterwards, because the pointers taken from it lead into the mapped
  // library.
  return h;
}

// The pointer's type is deduced from the field passed in, so the cast follows the macro list.
// Given a handle, dlsym searches that library and those it depends on, and so finds the real
// function rather than this program's forwarder of the same name.
template <class Pointer>
bool find(void* library, const char* name, Pointer& to, std::string& error) {
  to = reinterpret_cast<Pointer>(::dlsym(library, name));
  if (to == nullptr) error = std::string("import needs ") + name + ", which its library lacks";
  return to != nullptr;
}

// The && stops the lookups at the first failure, so `why` names the first function missing. It
// also keeps a null handle away from dlsym, which glibc would read as RTLD_DEFAULT and search the
// program itself. The macro relies on the names found, handle and why where it is expanded.
#define FOLIO_FIND(result, name, params, args) \
  found = found && find(handle, FOLIO_NAME_OF(name), g_functions.name, why);

// cmark-gfm for Markdown, else zlib; each library once, a failure kept.
bool load(bool markdown, std::string& error) {
  Library& lib = markdown ? g_cmark : g_zlib;
  if (lib.state == 0) {
    std::string& why = lib.why;
    // The extensions' library brings the one it extends.
    void* handle = open_library(markdown ? FOLIO_CMARK_EXTENSIONS_SONAME : FOLIO_ZLIB_SONAME, why);
    bool found = handle != nullptr;
    if (markdown) {
      FOLIO_CMARK_FUNCTIONS(FOLIO_FIND)
    } else {
      FOLIO_ZLIB_FUNCTIONS(FOLIO_FIND)
    }
    // Set only after the last lookup, since state 1 lets functions() hand out the table without
    // another check.
    lib.state = found ? 1 : -1;
  }
  // On success `error` is left as the caller passed it.
  if (lib.state < 0) error = lib.why;
  return lib.state > 0;
}

#undef FOLIO_FIND

// For the calls: the functions, loaded. An import begins with
// load_libraries, so that a missing library is an error it reports; a
// call that comes without one ends the process with the reason.
const Functions& functions(bool markdown) {
  // The tree walks call them by the million.
  if ((markdown ? g_cmark : g_zlib).state > 0) return g_functions;
  std::string error;
  if (!load(markdown, error)) {
    std::fprintf(stderr, "folio: %s\n", error.c_str());
    std::abort();
  }
  return g_functions;
}

}  // namespace

bool load_libraries(std::string& error, bool markdown) { return load(markdown, error); }

// The result points to a static table: the caller does not free it, and each later call gives the
// same answer without another search.
const Deflate* deflate_library() {
  static Deflate d;
  static int loaded = 0;  // 1 loaded, -1 not there
  if (loaded == 0) {
    // Failure is noted first, so that a missing library or function needs no branch of its own;
    // only the full set turns it into 1.
    loaded = -1;
    if (void* h = ::dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL)) {
      // The casts take their types from the fields of Deflate, so the signatures declared there
      // must match the library's: nothing checks them here.
      d.alloc_decompressor = reinterpret_cast<decltype(d.alloc_decompressor)>(::dlsym(h, "libdeflate_alloc_decompressor"));
      d.free_decompressor = reinterpret_cast<decltype(d.free_decompressor)>(::dlsym(h, "libdeflate_free_decompressor"));
      d.gzip_decompress_ex =
          reinterpret_cast<decltype(d.gzip_decompress_ex)>(::dlsym(h, "libdeflate_gzip_decompress_ex"));
      // All three or none: a caller that gets a table need not test its pointers one by one.
      if (d.alloc_decompressor != nullptr && d.free_decompressor != nullptr && d.gzip_decompress_ex != nullptr) {
        loaded = 1;
      }
    }
  }
  return loaded > 0 ? &d : nullptr;
}

}  // namespace folio::import

extern "C" {
// C linkage makes these definitions the ones that the libraries' headers declare. The entry for
// cmark_node_next becomes a function that returns functions(true).cmark_node_next(n). Entries with
// a void result work too, as C++ allows returning a void expression.
#define FOLIO_FORWARD_CMARK(result, name, params, args) \
  result name params { return folio::import::functions(true).name args; }
// The flag must fit the list: with true here, only cmark-gfm would be loaded and a zlib pointer
// could still be null when called.
#define FOLIO_FORWARD_ZLIB(result, name, params, args) \
  result name params { return folio::import::functions(false).name args; }
FOLIO_CMARK_FUNCTIONS(FOLIO_FORWARD_CMARK)
FOLIO_ZLIB_FUNCTIONS(FOLIO_FORWARD_ZLIB)
#undef FOLIO_FORWARD_CMARK
#undef FOLIO_FORWARD_ZLIB
}

// Build step: turns a file into a C++ source defining its bytes, so that
// the folio program carries its own document.
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: embed INPUT OUTPUT.cpp [NAME]\n");
    return 2;
  }
  // NAME and NAMESize are defined; kBuiltinDocument by default.
  const char* name = argc == 4 ? argv[3] : "kBuiltinDocument";
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  int c;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  const bool unread = std::ferror(in) != 0;
  std::fclose(in);
  if (unread) {
    std::perror(argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "#include <cstddef>\n#include <cstdint>\nnamespace folio {\n");
  std::fprintf(out, "extern const uint8_t %s[];\nextern const size_t %sSize;\n", name, name);
  std::fprintf(out, "const uint8_t %s[] = {", name);
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", bytes[i]);
  std::fprintf(out, "\n};\nconst size_t %sSize = %zu;\n}\n", name, bytes.size());
  // A write that failed on the way (a full disk) shows in the error flag,
  // not always in fclose.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}

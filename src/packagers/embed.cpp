// Build step: turns a file into a C++ source defining its bytes, so that
// the folio program carries its own document.
#include <cstdio>
#include <string>
#include <vector>

#include "host/files/files.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: embed INPUT OUTPUT.cpp [NAME]\n");
    return 2;
  }
  // NAME and NAMESize are defined; kBuiltinDocument by default.
  const std::string name = argc == 4 ? argv[3] : "kBuiltinDocument";
  if (folio::same_file(argv[1], argv[2])) {
    std::fprintf(stderr, "embed: the output would replace the input %s\n", argv[1]);
    return 2;
  }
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
  std::string text = "#include <cstddef>\n#include <cstdint>\nnamespace folio {\n";
  text += "extern const uint8_t " + name + "[];\nextern const size_t " + name + "Size;\n";
  text += "const uint8_t " + name + "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) text += (i % 24 ? "" : "\n") + std::to_string(bytes[i]) + ",";
  text += "\n};\nconst size_t " + name + "Size = " + std::to_string(bytes.size()) + ";\n}\n";
  // As the tools write: a cut source never stands where the build looks.
  std::string error;
  if (!folio::write_file_atomically(argv[2], {text.begin(), text.end()}, error)) {
    std::fprintf(stderr, "embed: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

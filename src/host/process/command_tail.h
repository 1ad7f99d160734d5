// What a program record names: the file to run, found without regard to
// case, and the words of its DOS command tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio {

// The characters of a DOS command tail (length byte, characters, CR), up to
// a CR or NUL inside it, as UTF-8.
std::string tail_text(const uint8_t* tail);
// A command tail's words: split at blanks, with double quotes grouping
// (the quotes themselves are dropped; an open quote runs to the end).
std::vector<std::string> tail_words(std::string_view text);
// The command a tail hands the interpreter: the text with the leading DOS
// switch /C (or /c), as a word of its own, and the blanks around it dropped.
std::string interpreter_command(std::string_view text);
// The file that a program record's name bytes stand for: code page 437 as
// UTF-8 (ASCII unchanged), DOS's backslashes as slashes.
std::string program_file_name(std::string_view record_name);
// The path of `name` from the folder `from` (absolute names from the root):
// as written when it exists, else with each part matched without regard to
// ASCII case.
std::optional<std::string> resolve_program(const std::string& name, const std::string& from = ".");

}  // namespace folio

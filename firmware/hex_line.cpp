#include "hex_line.h"

#include <cstring>

#include "input_file.h"

bool hex_line_reader::next(std::FILE* fp) {
  std::size_t got = read_whole_line(fp, text, sizeof text, &too_long);
  if (got == 0) return false;
  ++line_no;
  // Windows editors put a byte order mark before the first record.
  static const char bom[] = "\xEF\xBB\xBF";
  if (line_no == 1 && std::strncmp(text, bom, 3) == 0) {
    std::memmove(text, text + 3, got - 3 + 1);
    got -= 3;
  }
  len = std::strlen(text);
  if (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
  return true;
}

bool colon_after_blanks(const char* line) {
  // A byte order mark inside the file hides a record as well as a blank.
  const std::size_t blanks = std::strspn(line, " \t\xEF\xBB\xBF");
  return blanks > 0 && line[blanks] == ':';
}

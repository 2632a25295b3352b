// Reading and cutting up one rules file line.
#include "rule_line.h"

#include <cstdarg>
#include <cstring>

#include "input_file.h"

// Strips one trailing newline; the copy into text keeps the terminator and is made before next()
// writes NULs into buf, so messages show the line as read.
line_status rule_line::read(std::FILE* fp) {
  bool too_long = false;
  std::size_t len = read_whole_line(fp, buf, sizeof buf, &too_long);
  if (std::ferror(fp)) return LINE_ERROR;
  if (len == 0) return LINE_END;
  ++number;
  if (buf[len - 1] == '\n') buf[--len] = '\0';
  std::memcpy(text, buf, len + 1);
  length = static_cast<int>(len);
  // Searched on the uncut line so a comment character anywhere, even inside a later word, is
  // found.
  comment = std::strpbrk(buf, "#/;");
  pos = buf;
  return too_long ? LINE_TOO_LONG : LINE_READ;
}

int rule_line::fail(int code, const char* what, ...) const {
  va_list args;
  va_start(args, what);
  at().vreport(":\n", what, args);
  va_end(args);
  return code;
}

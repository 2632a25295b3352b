// Line input for firmware files, shared by the check and the transfer so both
// read and number the lines alike (lines come from read_whole_line,
// input_file.h).
//
// A line is read as text mode gives it: a CR LF end reads as one '\n', which
// is dropped. A line longer than the buffer is read to its end and flagged;
// the check refuses the file for it, so the transfer never meets one. A UTF-8
// byte order mark at the start of the file is no part of the first line. The
// text ends at its first NUL, as any C text does.
//
//   HEX_LINE_SIZE       buffer size for one line: 511 characters and a NUL
//   hex_line_reader     the next line of a file, its number and length
//   colon_after_blanks  does a line hold a record behind blanks (or a byte order mark)?
#pragma once

#include <cstddef>
#include <cstdio>

constexpr std::size_t HEX_LINE_SIZE = 512;

struct hex_line_reader {
  unsigned long line_no = 0;
  char text[HEX_LINE_SIZE] = {};
  std::size_t len = 0;
  bool too_long = false;

  // The next line; false at the end of the file or on a read error.
  bool next(std::FILE* fp);
  bool is_record() const { return text[0] == ':'; }
};

bool colon_after_blanks(const char* line);

/*
 * Judges the reply by its first character alone, so a line that read_line reports as too long
 * still counts as an answer.
 */
#include "confirm.h"

#include <cstdio>

#include "line_input.h"

bool read_confirmation(char* buf, std::size_t size) {
  const line_status st = read_line(stdin, buf, size);
  if (st == line_status::end_of_input || st == line_status::interrupted) {
    std::printf("\n");
    return false;
  }
  return buf[0] == 'y' || buf[0] == 'Y';
}

// The configuration commands: reading a configuration file into a
// configuration value, and the displays of a configuration record.
//
// The parser starts from the defaults, applies the file's lines in order and
// stops at the first faulty one with a "file[line]" message. The configuration
// it is handed changes only when the whole file was read without a fault. The displays show a
// record; the shell hands them the device record (rule_rec.h), the simulator
// the record it received.
//
//   conf_process       read a configuration file into conf; 0 or a negative code
//   conf_display       the "dconfigure" text of a record
//   path_edit_display  the "deditpath" text of a record
//   conf_keyword_table the keywords in the order they are matched, aliases
//                      ("base") as rows of their own
#pragma once

#include <cstdint>
#include <span>

#include "conf_rec.h"
#include "text_parse.h"

// What conf_process returns. A value may stand for several faults: the
// values are what callers and tests have always seen.
enum conf_result : int {
  CONF_OK = 0,
  CONF_NULL_NAME = -1,
  CONF_CANNOT_OPEN = -2,
  CONF_BAD_KEYWORD = -7,     // unknown or ambiguous
  CONF_ARG_IN_COMMENT = -8,  // an argument only inside the comment
  CONF_BAD_ICON = -8,
  CONF_BAD_ARGUMENT = -11,  // missing, out of range, too long; a failed path edit
  CONF_NOT_TEXT = -11,      // a NUL byte in a line
  CONF_READ_FAILED = -11,
  CONF_LINE_TOO_LONG = -12,
  CONF_INTERNAL = -70,
};

int conf_process(const char* file_name, configuration& conf);
void conf_display(const conf_record& rec, std::int32_t digi_path_count);
void path_edit_display(const conf_record& rec);
std::span<const keyword_row> conf_keyword_table();

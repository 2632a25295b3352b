// Splitting a command line into words and reading the shell's numbers.
//
//   word_splitter   the cursor over one line (text_parse.h); each call may use
//                   its own separators (", \t" words, ",\t" file names)
//   leading_number  the number a word starts with (text_parse.h)
//   parse_com_port  the COM number a port word names (port_word.h)
#pragma once

#include <cstddef>

#include "baud_table.h"
#include "port_word.h"
#include "text_parse.h"

inline constexpr const char* WORD_SEPARATORS = ", \t";
inline constexpr const char* FILE_NAME_SEPARATORS = ",\t";

using word_splitter = token_cursor;

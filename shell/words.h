// Splitting a command line into words and reading the shell's numbers.
//
//   word_splitter   the cursor over one line (text_parse.h); each call may use
//                   its own separators (", \t" words, ",\t" file names)
//   parse_com_port  "3", "com3", "COM3x" -> 3; 0 when not 1..20
#pragma once

#include <cstddef>

#include "baud_table.h"
#include "text_parse.h"

inline constexpr const char* WORD_SEPARATORS = ", \t";
inline constexpr const char* FILE_NAME_SEPARATORS = ",\t";

using word_splitter = token_cursor;

// atoi-like leading decimal number that saturates instead of overflowing.
long leading_number(const char* word);
// The COM port number a word names, or 0 when it names none in 1..20.
int parse_com_port(const char* word);

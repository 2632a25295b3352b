// Inside the configuration file parser: the handlers that check and store
// each keyword's arguments.
//
//   conf_apply  check and store one keyword's arguments: 0, or a negative code
#pragma once

#include "conf_rec.h"
#include "text_parse.h"

// Delimiter sets of a configuration line.
inline constexpr char KEYWORD_DELIMS[] = " \t,";
inline constexpr char ARG_DELIMS[] = "#/; \t,";
inline constexpr char TEXT_DELIMS[] = "#/;\t";
inline constexpr char ICON_DELIMS[] = " \t";

// The keyword and then each argument are cut from cur, the line's one
// position; line names the line in the messages.
int conf_apply(configuration& conf, const source_line& line, int code, const char* name,
               token_cursor& cur);

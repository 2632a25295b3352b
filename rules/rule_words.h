// The words of a rules file: action words, rule keywords, compass points.
//
// Each table is a list of {name, code} rows searched in order with
// match_keyword (text_parse.h): a word selects a row when it is a case-blind
// prefix of the row's name; aliases such as "destin" and "dst" are rows of
// one code.
//
//   compass_code      1..8 for a compass point written whole, else 0
//   compass_name      the point's name for a direction code, "Error" if none
#pragma once

#include "text_parse.h"

extern const keyword_row rule_actions[];
extern const int rule_action_rows;
extern const keyword_row rule_keywords[];
extern const int rule_keyword_rows;

int compass_code(const char* word);
const char* compass_name(int code);

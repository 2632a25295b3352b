// The rules commands: compiling a rules file into a rule set, and the
// "drules" display.
//
// The parser reads rule after rule and stops at the first faulty line with a
// "file[line]" message. The rule set it is handed changes only when the whole
// file was read without a fault. Duplicate rules are refused against the rules already accepted.
//
//   rules_process      compile a rules file into rules; 0 or a negative code
//   rules_display      the "drules" text: the count and implicit action of a
//                      device record (rule_rec.h) and the rules of a table
//   rule_dupe_index    index of a rule equal to rec among the first count, -1 if none
//   check_rule_dupe    line of such a rule, 0 when none
//   rule_keyword_name  rule keyword for a kind code, "?" when unknown
#pragma once

#include "conf_rec.h"
#include "rule_rec.h"

// What rules_process returns for the faults of a line as a whole; the faults
// of a rule's arguments have codes of their own from -8 to -69 (rule_args.cpp).
enum rules_result : int {
  RULES_OK = 0,
  RULES_NULL_NAME = -1,
  RULES_CANNOT_OPEN = -2,
  RULES_BAD_ACTION = -3,  // unknown, ambiguous, or "implicit" before a rule
  RULES_INTERNAL_ACTION = -4,
  RULES_NO_KEYWORD = -5,
  RULES_TOO_MANY = -6,
  RULES_BAD_KEYWORD = -7,
  RULES_INTERNAL_KIND = -70,
  RULES_DUPLICATE = -71,
  RULES_NO_ARGUMENTS = -72,
  RULES_READ_FAILED = -73,
  RULES_NOT_TEXT = -74,
  RULES_LINE_TOO_LONG = -75,
};

int rules_process(const char* rfp, rule_set& rules);
void rules_display(const conf_record& device, const rule_record* table);
int rule_dupe_index(const rule_record* table, int count, const rule_record& rec);
int check_rule_dupe(const rule_record* table, int count, const rule_record* rep);
const char* rule_keyword_name(int code);

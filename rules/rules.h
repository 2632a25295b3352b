// The rules commands: compiling a rules file into a rule set, and the
// "drules" display.
//
// The parser fills the rule set it is handed: it empties the table, reads
// rule after rule and stops at the first faulty line with a "file[line]"
// message. Duplicate rules are refused against the rules already accepted.
//
//   rules_process      compile a rules file into rules; 0 or a negative code
//   rules_display      the "drules" text: the count and implicit action of a
//                      device record (rule_rec.h) and the rules of a table
//   rule_dupe_index    index of a rule equal to rec among the first count, -1 if none
//   check_rule_dupe    line of such a rule, 0 when none
//   rule_keyword_name  rule keyword for a kind code, "?" when unknown
#pragma once

#include "rule_rec.h"

int rules_process(const char* rfp, rule_set& rules);
void rules_display(const conf_record& device, const rule_record* table);
int rule_dupe_index(const rule_record* table, int count, const rule_record& rec);
int check_rule_dupe(const rule_record* table, int count, const rule_record* rep);
const char* rule_keyword_name(int code);

// The rules parser on arbitrary file contents, then the rules display.
#include <cstdint>

#include "cmd_codes.h"
#include "conf_rec.h"
#include "fuzz_support.h"
#include "rule_rec.h"
#include "rules.h"

namespace {
// Refilled with each input and named by path to rules_process. It is made once in initialisation.
memory_file* input;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  input = new memory_file("rules");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input->set(data, size);
  // A set loaded before, which only a run without a fault may replace.
  rule_set rules;
  // The preload is one pass rule of kind RK_DESTIN with implicit drop, which the failure check
  // below compares against.
  rules.count = 1;
  rules.table[0].kind = RK_DESTIN;
  rules.table[0].flags = RULE_ACT_PASS;
  rules.implicit_action = IMPLICIT_DROP;
  const int rc = rules_process(input->path(), rules);
  fuzz_check(rc <= 0, "positive result");
  // The processed flag must be set exactly when the result is 0.
  fuzz_check(rules.processed == (rc == 0), "processed flag");
  // The second slot's kind must still be 0, so a parser that stores a rule before failing is
  // caught.
  if (rc != 0)
    fuzz_check(rules.count == 1 && rules.implicit_action == IMPLICIT_DROP &&
                   rules.table[0].kind == RK_DESTIN && rules.table[1].kind == 0,
               "a failed run changes nothing");
  fuzz_check(rules.count <= RULE_MAX, "rule count");
  fuzz_check(rules.implicit_action == IMPLICIT_DROP || rules.implicit_action == IMPLICIT_PASS,
             "implicit action");
  // Each stored rule needs a kind from RK_DESTIN to RK_DIGI and a drop or pass action from its
  // masked flags.
  for (int i = 0; i < rules.count; ++i) {
    const rule_record& r = rules.table[i];
    fuzz_check(r.kind >= RK_DESTIN && r.kind <= RK_DIGI, "rule kind");
    const int action = r.flags & RULE_ACTION_MASK;
    fuzz_check(action == RULE_ACT_DROP || action == RULE_ACT_PASS, "rule action");
  }
  // The display receives the record device_record builds from a default configuration and these
  // rules.
  rules_display(device_record(configuration{}, rules), rules.table);
  return 0;
}

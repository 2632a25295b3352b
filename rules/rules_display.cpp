// The "drules" text: the implicit rule and every rule decoded from its record.
#include <cstdio>

#include "cmd_codes.h"
#include "rule_rec.h"
#include "rule_words.h"
#include "rules.h"

namespace {

// Room for any column: a float printed with "%f" is at most 47 characters.
// Longer than the usual 19, a column is still shown whole.
constexpr int COLUMN_SIZE = 72;
using column = char[COLUMN_SIZE];

// Only the pass and drop codes have names; any other value, such as an unexpected bit pattern,
// prints "?".
const char* action_name(unsigned action) {
  if (action == RULE_ACT_PASS) return "Pass";
  if (action == RULE_ACT_DROP) return "Drop";
  return "?";
}

// The implicit action has its own pair of codes, distinct from the rule action codes.
const char* implicit_name(unsigned action) {
  if (action == IMPLICIT_DROP) return "Drop";
  if (action == IMPLICIT_PASS) return "Pass";
  return "?";
}

// Decodes a real stored by rule_put_real and widens it to double for the "%f" conversions.
double real(const rule_record& r, int field) { return rule_get_real(r.arg[field]); }

// A 6-character call has no terminator, hence the precision.
void call_text(const rule_record& r, column out) {
  const auto* call = reinterpret_cast<const char*>(r.arg[0]);
  // Checked in this order, so the any-call bit wins over prefix, and prefix over SSID; with only
  // the SSID bit and 7 in arg[1][0] the call shows as "AB1CDE-7".
  if (r.flags & RULE_MOD_ANY_BIT)
    std::snprintf(out, COLUMN_SIZE, "*");
  else if (r.flags & RULE_MOD_PREFIX)
    std::snprintf(out, COLUMN_SIZE, "%-.*s*", 6, call);
  else if (r.flags & RULE_MOD_SSID)
    std::snprintf(out, COLUMN_SIZE, "%-.*s-%d", 6, call, r.arg[1][0]);
  else
    std::snprintf(out, COLUMN_SIZE, "%-.*s", 6, call);
}

// Fills only the columns the kind uses; the others stay the empty strings the caller zeroed, and
// an unknown kind leaves all four empty.
void columns(const rule_record& r, column c[4]) {
  switch (r.kind) {
    case RK_DESTIN:
    case RK_SOURCE: call_text(r, c[0]); break;
    case RK_CIRCLE:
      // Circle arguments: arg 0 is the radius, args 1 and 2 the centre's latitude and longitude.
      std::snprintf(c[0], COLUMN_SIZE, "%-.3f mi R,", real(r, 0));
      std::snprintf(c[1], COLUMN_SIZE, "%-10.6f D Lat,", real(r, 1));
      std::snprintf(c[2], COLUMN_SIZE, "%-11.5f D Lon", real(r, 2));
      break;
    case RK_COMPASS:
      // The direction code is the first byte of arg 0; a code outside 1..8 shows as "Error".
      std::snprintf(c[0], COLUMN_SIZE, "%-2s Dir,", compass_name(r.arg[0][0]));
      std::snprintf(c[1], COLUMN_SIZE, "%-10.6f D Lat,", real(r, 1));
      std::snprintf(c[2], COLUMN_SIZE, "%-11.5f D Lon", real(r, 2));
      break;
    case RK_RECTANGLE:
      std::snprintf(c[0], COLUMN_SIZE, "%-10.6f D Lat1,", real(r, 0));
      std::snprintf(c[1], COLUMN_SIZE, "%-11.5f D Lon1,", real(r, 1));
      std::snprintf(c[2], COLUMN_SIZE, "%-10.6f D Lat2,", real(r, 2));
      std::snprintf(c[3], COLUMN_SIZE, "%-11.5f D Lon2", real(r, 3));
      break;
    case RK_SECTOR:
      std::snprintf(c[0], COLUMN_SIZE, "%-.3f D Ang1,", real(r, 0));
      std::snprintf(c[1], COLUMN_SIZE, "%-.3f D Ang2,", real(r, 1));
      std::snprintf(c[2], COLUMN_SIZE, "%-.3f In R,", real(r, 2));
      std::snprintf(c[3], COLUMN_SIZE, "%-.3f Out R", real(r, 3));
      break;
    case RK_DIGI: {
      // The digi index is the first byte of arg 2; 0 is shown as "*", and 3 as the digit "3".
      const int index = r.arg[2][0];
      std::snprintf(c[0], COLUMN_SIZE, "%c,", index == 0 ? '*' : '0' + index);
      call_text(r, c[1]);
      break;
    }
  }
}

}  // namespace

void rules_display(const conf_record& device, const rule_record* table) {
  // A record count above RULE_MAX is cut to RULE_MAX so the table is not read past its end; with 0
  // rules only the implicit action is printed.
  const int count = device.rule_count <= RULE_MAX ? device.rule_count : RULE_MAX;
  const char* implicit = implicit_name(device.implicit_action);
  if (count == 0) {
    std::printf("No Rules are configured!  Implicit Rule Action is %s\n", implicit);
    return;
  }
  std::printf("Rule count %d plus Implicit\n", count);
  std::printf("\n#  %-6s %-s %-9s Arguments\n", "Action", "Mods", "Command");
  // The implicit rule is listed as row 0, ahead of the numbered rules 1..count.
  std::printf("0  %-6s      %-9s\n", implicit, "Implicit");
  for (int i = 0; i < count; ++i) {
    const rule_record& r = table[i];
    column c[4] = {};
    columns(r, c);
    // The action comes from the masked low bits; the high nibble, flags & 0xF0, is printed as two
    // hex digits under Mods, so flags 0x21 shows "20".
    std::printf("%-2d %-6s  %02x  %-9s %s %s %s %s\n", i + 1,
                action_name(r.flags & RULE_ACTION_MASK), r.flags & 0xF0u, rule_keyword_name(r.kind),
                c[0], c[1], c[2], c[3]);
  }
}

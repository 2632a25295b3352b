// The rule records the device filters by, and the rule table.
//
// A rule record is a 28-byte wire format. Its four 6-byte argument fields are
// kept as bytes already in wire order (little-endian reals, call text, single
// bytes), so only line_no needs converting; rule_rec_to_wire() does that.
// A rule set is the table the rules parser fills: its first `count` records
// are valid, and the implicit action applies to what no rule decides.
//
//   rule_rec_to_wire    serialise a record to its 28 wire bytes
//   rule_rec_from_wire  the record 28 wire bytes hold
//   rule_put_real       store a float little-endian in an argument field
//   rule_get_real       read the float back from an argument field
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t RULE_REC_SIZE = 28;
constexpr int RULE_MAX = 30;

// The implicit action as the configuration record carries it.
constexpr std::uint16_t IMPLICIT_DROP = 100;  // 'd'
constexpr std::uint16_t IMPLICIT_PASS = 112;  // 'p'

constexpr std::uint8_t RULE_ACT_DROP = 4;
constexpr std::uint8_t RULE_ACT_PASS = 8;
constexpr std::uint8_t RULE_ACT_IMPLICIT = 16;

constexpr std::uint8_t RULE_MOD_PREFIX = 0x10;
constexpr std::uint8_t RULE_MOD_ANY = 0x30;
constexpr std::uint8_t RULE_MOD_SSID = 0x40;
constexpr std::uint8_t RULE_MOD_ANY_BIT = 0x20;  // set only in RULE_MOD_ANY

struct rule_record {
  std::uint8_t arg[4][6];  // arg0..arg3, contents by kind
  std::uint8_t kind;       // the rule keyword's cmd_code, 53..59
  std::uint8_t flags;      // bits 0..3 action, bits 4..7 modifiers
  std::int16_t line_no;    // rules file line that defined the rule
};
static_assert(sizeof(rule_record) == RULE_REC_SIZE);
static_assert(offsetof(rule_record, arg) == 0);
static_assert(offsetof(rule_record, kind) == 24);
static_assert(offsetof(rule_record, flags) == 25);
static_assert(offsetof(rule_record, line_no) == 26);
using rule_rec = rule_record;

constexpr std::uint8_t RULE_ACTION_MASK = 0x0F;

// What the rules commands work on. The implicit action is 0 until a rules
// file sets it; the configuration's own then stands in for it.
struct rule_set {
  rule_record table[RULE_MAX] = {};
  std::uint16_t count = 0;
  std::uint16_t implicit_action = 0;
  bool processed = false;
};

void rule_rec_to_wire(const rule_record& rec, std::uint8_t out[RULE_REC_SIZE]);
rule_record rule_rec_from_wire(const std::uint8_t in[RULE_REC_SIZE]);
void rule_put_real(std::uint8_t field[6], float value);
float rule_get_real(const std::uint8_t field[6]);

// The rule record's wire form and the duplicate test.
#include <bit>
#include <cstdio>
#include <cstring>

#include "rule_rec.h"
#include "rules.h"

// Stores the float's bit pattern low byte first in the field's first four bytes, whatever the host
// byte order; bytes 4 and 5 are left as they were.
void rule_put_real(std::uint8_t field[6], float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Rebuilds the bits in the same low-byte-first order, so a value round-trips bit for bit through
// rule_put_real.
float rule_get_real(const std::uint8_t field[6]) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t{field[i]} << (8 * i);
  return std::bit_cast<float>(bits);
}

// Each member lands at its in-memory offset, with line_no written low byte first; bytes between
// members are not written here.
void rule_rec_to_wire(const rule_record& rec, std::uint8_t out[RULE_REC_SIZE]) {
  std::memcpy(out + offsetof(rule_record, arg), rec.arg, sizeof rec.arg);
  out[offsetof(rule_record, kind)] = rec.kind;
  out[offsetof(rule_record, flags)] = rec.flags;
  const auto line = static_cast<std::uint16_t>(rec.line_no);
  out[offsetof(rule_record, line_no)] = static_cast<std::uint8_t>(line);
  out[offsetof(rule_record, line_no) + 1] = static_cast<std::uint8_t>(line >> 8);
}

rule_record rule_rec_from_wire(const std::uint8_t in[RULE_REC_SIZE]) {
  rule_record rec{};
  std::memcpy(rec.arg, in + offsetof(rule_record, arg), sizeof rec.arg);
  rec.kind = in[offsetof(rule_record, kind)];
  rec.flags = in[offsetof(rule_record, flags)];
  const std::size_t line = offsetof(rule_record, line_no);
  // The cast restores the sign of the 16-bit value: bytes 0xFF, 0xFF give 65535, which becomes -1.
  rec.line_no = static_cast<std::int16_t>(in[line] | in[line + 1] << 8);
  return rec;
}

int rule_dupe_index(const rule_record* table, int count, const rule_record& rec) {
  // The clamp keeps the scan inside the table when count is larger than it holds.
  if (count > RULE_MAX) count = RULE_MAX;
  for (int i = 0; i < count; ++i) {
    const rule_record& r = table[i];
    // Reals compare by their stored bits, so 25 and 25.0 are one radius.
    if (r.flags == rec.flags && r.kind == rec.kind &&
        std::memcmp(r.arg, rec.arg, sizeof r.arg) == 0)
      return i;
  }
  return -1;
}

int check_rule_dupe(const rule_record* table, int count, const rule_record* rep) {
  if (rep == nullptr) {
    std::printf("check_rule_dupe: Error: param rep is invalid\n");
    return -1;
  }
  // 0 means no match; otherwise the line_no stored in the first matching record.
  const int i = rule_dupe_index(table, count, *rep);
  return i < 0 ? 0 : table[i].line_no;
}

// Parsing one "substitutepath" or "deletepath" line into the path edit tables.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd_codes.h"
#include "path_edit.h"

namespace {

constexpr int INDEX_MAX = 8;  // path positions 1..8, 0 for '*'
constexpr int SUBST_MAX = 8;
constexpr int DELETE_MAX = 8;
constexpr int PATH_DIGIS_MAX = 8;
constexpr int SSID_MAX = 15;
constexpr int CALL_MAX = 6;

// Neither field set holds '#' or '/', so the match index, digi match and substitution index are
// not cut at a comment sign. The tail set is cut there.
const char FIELD_DELIMS[] = " ,;\t";   // match index, digi match, substitution index
const char TAIL_DELIMS[] = "#/; \t,";  // delete index, substitution digis

// Whole decimal number; texts too long for an int read as its limit, which
// every range test refuses.
int decimal(const char* s) {
  // strtol stops at the first non-digit, so "3x" reads as 3; callers check only that the first
  // character is a digit.
  const long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The line being read and the record its entry goes into.
struct edit_line {
  conf_record& rec;
  const source_line& line;

  // "\a\aError: name[line]: <what>\n<line>\n"
  [[gnu::format(printf, 3, 4)]] int fail(int code, const char* what, ...) const {
    va_list args;
    va_start(args, what);
    line.vreport("\n", what, args);
    va_end(args);
    return code;
  }
  int missing(int code, const char* what) const {
    return fail(code, "argument(s) missing: %s", what);
  }
};

// An index token: '*' for 0, else a decimal 0..8. which names it in the
// messages; the two codes are for no digit, and a value above 8.
int read_index(const edit_line& el, const char* token, const char* which, int no_digit, int too_big,
               int& out) {
  // Only the first character is checked, so "*5" also reads as 0.
  if (token[0] == '*') {
    out = 0;
    return 0;
  }
  // A sign is refused here, so negative values never reach the range test. For example, "x" and
  // "-1" give no_digit, and "9" gives too_big.
  if (!is_digit(token[0]))
    return el.fail(no_digit, "Invalid Digi %s Index [0..%d]: %s", which, INDEX_MAX, token);
  const int v = decimal(token);
  if (v > INDEX_MAX)
    return el.fail(too_big, "Invalid Digi %s Index [0..%d]: %d", which, INDEX_MAX, v);
  out = v;
  return 0;
}

// The call is zeroed first so that a short call is padded with zero bytes. Callers have already
// checked that it is at most CALL_MAX characters.
void store_call(digi_addr& a, const char* text) {
  std::memset(a.call, 0, sizeof a.call);
  std::memcpy(a.call, text, std::strlen(text));
  to_upper(a.call);
}

// flags starts as the kind (PE_SUBST or PE_DELETE) and gains one modifier bit. The any case
// returns before the call is stored, which leaves match.call zero. A match SSID is only shifted,
// with no reserved bits, so "-5" stores 0x0A.
int read_match(const edit_line& el, char* token, std::uint8_t kind, path_edit& e) {
  e.flags = kind;
  const call_word c = parse_call_word(token);
  switch (c.mod) {
    case call_word::any: e.flags |= PE_ANY; return 0;
    case call_word::prefix: e.flags |= PE_STARRED; break;
    case call_word::ssid: {
      if (!is_digit(c.ssid_text[0]))
        return el.fail(PE_MATCH_SSID_CHAR, "Digi Match: Digi %s invalid SSID range [0..15]: %s",
                       c.call, show_char(c.ssid_text[0]).text);
      const int ssid = decimal(c.ssid_text);
      if (ssid > SSID_MAX)
        return el.fail(PE_MATCH_SSID_RANGE, "Digi Match: Digi %s invalid SSID range [0..15]: %d",
                       c.call, ssid);
      e.flags |= PE_SSID;
      e.match.ssid = static_cast<std::uint8_t>(ssid << 1);
      break;
    }
    case call_word::plain: break;
  }
  // The length is checked on c.call, the call part that parse_call_word returned.
  if (std::strlen(c.call) > CALL_MAX)
    return el.fail(PE_MATCH_TOO_LONG, "Digi Match: Digi %s exceeds length %d", c.call, CALL_MAX);
  store_call(e.match, c.call);
  return 0;
}

// One digi of a substitution path, at position pos (from 1).
int read_subst_digi(const edit_line& el, char* token, int pos, digi_addr& a) {
  // Both marks are looked for in the whole token: the star usually stands
  // behind the SSID, where cutting at the dash would hide it.
  char* const star = std::strchr(token, '*');
  int ssid = 0;
  // The SSID is read before the star is cut: in "WIDE2-2*", strtol stops at the star and reads 2.
  if (char* dash = std::strchr(token, '-')) {
    *dash = '\0';
    const char first = dash[1];
    if (!is_digit(first))
      return el.fail(PE_SUBST_SSID_CHAR, "Digi Substitution[%d]: %s invalid SSID range [0..15]: %s",
                     pos, token, show_char(first).text);
    ssid = decimal(dash + 1);
    if (ssid > SSID_MAX)
      return el.fail(PE_SUBST_SSID_RANGE,
                     "Digi Substitution[%d]: %s invalid SSID range [0..15]: %d", pos, token, ssid);
  }
  const bool starred = star != nullptr;
  if (starred) *star = '\0';
  if (std::strlen(token) > CALL_MAX)
    return el.fail(PE_SUBST_TOO_LONG, "Digi Substitution[%d]: %s exceeds length %d", pos, token,
                   CALL_MAX);
  store_call(a, token);
  // 0x60 are the AX.25 reserved bits; 0x80 marks the digi as already repeated.
  // A starred WIDEn digi loses its SSID: its hops are used up.
  const std::uint8_t ssid_bits = static_cast<std::uint8_t>(ssid << 1);
  // Examples: "WIDE2-2*" gives 0xE0, "RELAY-3*" gives 0xE6 and "RELAY-3" gives 0x66. An unstarred
  // digi with SSID 0 also gets 0xE0.
  if (starred)
    a.ssid =
        std::strncmp(a.call, "WIDE", 4) == 0 ? 0xE0 : static_cast<std::uint8_t>(0xE0 | ssid_bits);
  else
    a.ssid = ssid == 0 ? 0xE0 : static_cast<std::uint8_t>(0x60 | ssid_bits);
  return 0;
}

// The digis go into subst_paths[subst_count], the slot this entry owns, and the entry records that
// slot in subst_index.
int add_substitution(const edit_line& el, path_edit& e, char* rest) {
  token_cursor cur{rest};
  char* token = cur.next(FIELD_DELIMS);
  if (token == nullptr) return el.missing(PE_NO_SUBST_INDEX, "Substitution Index");
  int index = 0;
  if (int rc = read_index(el, token, "Action", PE_SUBST_INDEX_CHAR, PE_SUBST_INDEX_RANGE, index))
    return rc;
  e.action_index = static_cast<std::uint8_t>(index);

  token = cur.next(TAIL_DELIMS);
  if (token == nullptr || el.line.after_comment(token))
    return el.missing(PE_NO_SUBST_PATH, "Substitution Path");
  conf_record& rec = el.rec;
  const int slot = rec.subst_count;
  e.subst_index = static_cast<std::uint8_t>(slot);
  subst_path& path = rec.subst_paths[slot];
  std::memset(&path, 0, sizeof path);
  // Reading stops at the comment, at the line's end or after eight digis; any further digis are
  // dropped without a message.
  while (token != nullptr && !el.line.after_comment(token) && path.count < PATH_DIGIS_MAX) {
    if (int rc = read_subst_digi(el, token, path.count + 1, path.addr[path.count])) return rc;
    ++path.count;
    token = cur.next(TAIL_DELIMS);
  }

  // Only flags, indexes and the match are compared, so two substitutions that differ only in their
  // paths count as duplicates.
  const int dupe = check_path_edit_dupe(rec, &e);
  if (dupe != 0) {
    if (dupe > 0)
      std::printf("\a\aError: %s[%d]: Duplicate Path Substitution at entry %d\n", el.line.file,
                  el.line.number, dupe);
    return PE_SUBST_DUPLICATE;
  }
  // The digis must fit in positions 1..8 counting from the action index. Index 6 with 4 digis
  // reaches 9 and is refused, while '*' (0) skips the test.
  if (index != 0 && index + path.count - 1 > INDEX_MAX)
    return el.fail(PE_SUBST_PAST_PATH,
                   "Digi Substitution Index (%d) and Number of Substitution Digis (%d) exceeds "
                   "Maximum (%d)",
                   index, path.count, INDEX_MAX);
  // Raising the count commits the entry, and the next entry of either kind then lands after it in
  // path_edits.
  ++rec.subst_count;
  return 0;
}

int add_delete(const edit_line& el, path_edit& e, char* rest) {
  token_cursor cur{rest};
  // The delete index uses the tail set, so a comment sign right after it ends the token.
  char* token = cur.next(TAIL_DELIMS);
  if (token == nullptr) return el.missing(PE_NO_DELETE_INDEX, "Delete Index");
  int index = 0;
  if (int rc = read_index(el, token, "Action", PE_DELETE_INDEX_CHAR, PE_DELETE_INDEX_RANGE, index))
    return rc;
  e.action_index = static_cast<std::uint8_t>(index);

  const int dupe = check_path_edit_dupe(el.rec, &e);
  if (dupe != 0) {
    if (dupe > 0)
      std::printf("\a\aError: %s[%d]: Duplicate Path Delete at entry %d\n", el.line.file,
                  el.line.number, dupe);
    return PE_DELETE_DUPLICATE;
  }
  ++el.rec.delete_count;
  return 0;
}

}  // namespace

// The three parameter checks come before any table is touched. Each capacity check counts only the
// entry's own kind.
int path_edit_add(conf_record& rec, const source_line& line, int code, const char* cmd_name,
                  char* args) {
  if (cmd_name == nullptr) {
    std::printf("path_edit_add: Error: invalid param cmd_name ptr\n");
    return PE_NULL_NAME;
  }
  if (code != KW_SUBSTITUTEPATH && code != KW_DELETEPATH) {
    std::printf("path_edit_add: Error: invalid command: %d\n", code);
    return PE_BAD_COMMAND;
  }
  if (args == nullptr) {
    std::printf("path_edit_add: Error: invalid param args ptr\n");
    return PE_NULL_ARGS;
  }
  const edit_line el{rec, line};
  const bool subst = code == KW_SUBSTITUTEPATH;
  if (subst && rec.subst_count >= SUBST_MAX)
    return el.fail(PE_SUBST_FULL, "substitutions are full: %d", SUBST_MAX);
  if (!subst && rec.delete_count >= DELETE_MAX)
    return el.fail(PE_DELETE_FULL, "deletes are full: %d", DELETE_MAX);

  // Substitutions and deletions share one table in file order, so the new entry goes after all
  // entries in use. Zeroing it matters to the dupe check, which compares match with memcmp.
  path_edit& e = rec.path_edits[rec.subst_count + rec.delete_count];
  std::memset(&e, 0, sizeof e);

  token_cursor cur{args};
  char* token = cur.next(FIELD_DELIMS);
  if (token == nullptr) return el.missing(PE_NO_MATCH_INDEX, "Match Index");
  int index = 0;
  if (int rc = read_index(el, token, "Match", PE_MATCH_INDEX_CHAR, PE_MATCH_INDEX_RANGE, index))
    return rc;
  e.match_index = static_cast<std::uint8_t>(index);

  token = cur.next(FIELD_DELIMS);
  if (token == nullptr) return el.missing(PE_NO_MATCH, "Digi Match");
  if (int rc = read_match(el, token, subst ? PE_SUBST : PE_DELETE, e)) return rc;

  return subst ? add_substitution(el, e, cur.pos) : add_delete(el, e, cur.pos);
}

// Returns the 1-based position of the first other entry in use with equal flags, match index,
// action index and match bytes, or -1 for a null entry.
int check_path_edit_dupe(const conf_record& rec, const path_edit* poe) {
  if (poe == nullptr) {
    std::printf("check_path_edit_dupe: Error: invalid param poe ptr\n");
    return -1;
  }
  const int used = rec.subst_count + rec.delete_count;
  // The PATH_EDIT_MAX bound keeps the scan inside the table even when the counts sum above it.
  for (int i = 0; i < used && i < PATH_EDIT_MAX; ++i) {
    const path_edit& o = rec.path_edits[i];
    if (&o == poe) continue;
    // flags carries the kind, so a substitution and a deletion with the same match never count as
    // equal.
    if (o.flags == poe->flags && o.match_index == poe->match_index &&
        o.action_index == poe->action_index &&
        std::memcmp(&o.match, &poe->match, sizeof o.match) == 0)
      return i + 1;
  }
  return 0;
}

// The configuration keywords' handlers: each takes its arguments from the
// line cursor, checks them and stores them in the configuration's record.
#include "conf_handlers.h"

#include <strings.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "angles.h"
#include "baud_table.h"
#include "cmd_codes.h"
#include "configuration.h"
#include "path_edit.h"

namespace {

constexpr int WIDE_MAX = 6;
constexpr int CALL_MAX = 6;
constexpr int CONTROL_CALL_MAX = 9;
constexpr int DIGI_TEXT_MAX = 8;
constexpr long U16_MAX = 65535;

// One keyword's arguments being read: where they go, the line they come
// from (for the messages and the comment rule) and the cursor in it.
struct keyword_args {
  configuration& conf;
  const source_line& line;
  token_cursor& cur;

  // "\a\aError: name[line]: <what>: <line>\n"
  [[gnu::format(printf, 2, 3)]] void report(const char* what, ...) const {
    va_list args;
    va_start(args, what);
    line.vreport(": ", what, args);
    va_end(args);
  }
};

int clamp_int(long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int decimal(const char* s) { return clamp_int(std::strtol(s, nullptr, 10)); }
// 0x hexadecimal, leading 0 octal, else decimal.
int based(const char* s, char** end = nullptr) { return clamp_int(std::strtol(s, end, 0)); }

// The next argument, or nullptr after the "missing" message and its code.
char* take(const keyword_args& a, const char* delims, const char* what, int& rc) {
  char* token = a.cur.next(delims);
  if (token == nullptr || a.line.after_comment(token)) {
    a.report("missing %s argument", what);
    rc = token == nullptr ? CONF_BAD_ARGUMENT : CONF_ARG_IN_COMMENT;
    return nullptr;
  }
  return token;
}

int on_baud(const keyword_args& a, std::uint32_t& field, bool is_host) {
  int rc = 0;
  const char* token = take(a, ARG_DELIMS, "Baud", rc);
  if (token == nullptr) return rc;
  const int baud = decimal(token);
  if (get_baud(baud) == nullptr) {
    a.report("invalid Baud argument: %d", baud);
    return CONF_BAD_ARGUMENT;
  }
  // After a download the device talks to the PC at this rate: one the
  // utility cannot set would leave it out of reach.
  if (is_host && !is_link_baud(baud))
    a.line.warn(": ", "host rate %d is not one connect and baud can use (%s)", baud,
                LINK_BAUDS_TEXT);
  field = static_cast<std::uint32_t>(baud);
  return 0;
}

// Text and terminator only: the bytes behind it keep what they held.
int on_call_text(const keyword_args& a, const char* what, char* field, std::size_t max,
                 bool tell_max) {
  int rc = 0;
  char* token = take(a, ARG_DELIMS, what, rc);
  if (token == nullptr) return rc;
  to_upper(token);
  const std::size_t len = std::strlen(token);
  if (len > max) {
    if (!tell_max)
      a.report("invalid %s argument: too long", what);
    else
      a.report("invalid %s argument: too long (max is %d)", what, static_cast<int>(max));
    return CONF_BAD_ARGUMENT;
  }
  std::memcpy(field, token, len + 1);
  return 0;
}

int on_ssid(const keyword_args& a) {
  int rc = 0;
  const char* token = take(a, ARG_DELIMS, "SSID", rc);
  if (token == nullptr) return rc;
  const int ssid = based(token);
  if (!is_digit(token[0]) || ssid < 0 || ssid > 15) {
    a.report("invalid SSID argument range [0..15]: %d", ssid);
    return CONF_BAD_ARGUMENT;
  }
  a.conf.rec.ssid = static_cast<std::uint16_t>(ssid);
  return 0;
}

// Latitude -90..90 and longitude -180..180, as the rules check theirs.
struct angle_field {
  const char* what;
  float limit;
};
constexpr angle_field LATITUDE{"Latitude", 90.0f};
constexpr angle_field LONGITUDE{"Longitude", 180.0f};

int store_angle(const keyword_args& a, char* token, const angle_field& f, float& field) {
  trim_blanks_end(token);  // blanks before a comment are no part of the angle
  const float v = dmctodeg(token);
  if (v == ANGLE_FAIL) {
    a.report("invalid Station %s argument: %s", f.what, token);
    return CONF_BAD_ARGUMENT;
  }
  if (!(v >= -f.limit && v <= f.limit)) {
    a.report("invalid Station %s range [%d..%d]: %f", f.what, -static_cast<int>(f.limit),
             static_cast<int>(f.limit), static_cast<double>(v));
    return CONF_BAD_ARGUMENT;
  }
  field = v;
  return 0;
}

// Latitude and longitude written with the keyword's own delimiters, so the
// comment rule does not reach them.
int on_plain_angle(const keyword_args& a, const angle_field& f, float& field) {
  char* token = a.cur.next(KEYWORD_DELIMS);
  if (token == nullptr) {
    a.report("missing Station %s argument", f.what);
    return CONF_BAD_ARGUMENT;
  }
  return store_angle(a, token, f, field);
}

int on_position(const keyword_args& a) {
  if (int rc = on_plain_angle(a, LATITUDE, a.conf.rec.base_lat)) return rc;
  int rc = 0;
  char* token = take(a, ARG_DELIMS, "Station Longitude", rc);
  if (token == nullptr) return rc;
  return store_angle(a, token, LONGITUDE, a.conf.rec.base_lon);
}

int on_altitude(const keyword_args& a) {
  int rc = 0;
  const char* token = take(a, ARG_DELIMS, "Altitude", rc);
  if (token == nullptr) return rc;
  char* end = nullptr;
  const int value = based(token, &end);
  if (*end == 'f' || *end == 'F')
    a.conf.rec.altitude = static_cast<std::int32_t>(static_cast<float>(value) / 3.28f);
  else
    a.conf.rec.altitude = value;
  return 0;
}

// The words that mean no; anything else that is no yes word reads as no too,
// but may not be what the operator meant ("on").
bool is_no_word(const char* word, bool p_is_yes) {
  static const char* const no_words[] = {"n",   "no", "0",   "f",       "false",
                                         "off", "d",  "dis", "disable", "disabled"};
  for (const char* w : no_words)
    if (strcasecmp(word, w) == 0) return true;
  return p_is_yes && strcasecmp(word, "drop") == 0;
}

int on_yes_no(const keyword_args& a, std::uint16_t& field, bool p_is_yes) {
  int rc = 0;
  const char* token = take(a, ARG_DELIMS, "y | n", rc);
  if (token == nullptr) return rc;
  const char c = token[0];
  const bool yes =
      (c != '\0' && std::strchr("yY1tTeE", c) != nullptr) || (p_is_yes && (c == 'p' || c == 'P'));
  if (!yes && !is_no_word(token, p_is_yes))
    a.line.warn(": ", "%s is neither a yes nor a no word, read as no", token);
  field = yes ? 1 : 0;
  return 0;
}

// widemax may not exceed the wide_total in force, widetotal may not go below
// the wide_max in force: the order of the lines matters.
int on_wide(const keyword_args& a, bool is_max) {
  int rc = 0;
  const char* token = take(a, ARG_DELIMS, "n", rc);
  if (token == nullptr) return rc;
  const int n = decimal(token);
  conf_record& c = a.conf.rec;
  if (n < 1 || n > WIDE_MAX) {
    a.report("invalid n argument range [1..%d]: %d", WIDE_MAX, n);
    return CONF_BAD_ARGUMENT;
  }
  if (is_max && n > c.wide_total) {
    a.report("invalid n argument %d must be <= WIDETOTAL: %d", n, int{c.wide_total});
    return CONF_BAD_ARGUMENT;
  }
  if (!is_max && n < c.wide_max) {
    a.report("invalid n argument %d must be >= WIDEMAX: %d", n, int{c.wide_max});
    return CONF_BAD_ARGUMENT;
  }
  (is_max ? c.wide_max : c.wide_total) = static_cast<std::uint16_t>(n);
  return 0;
}

// A number of seconds in a range; zero_off admits 0 (off) below it.
struct seconds_field {
  int code;
  std::uint16_t conf_record::*field;
  int (*read)(const char*);
  int low, high;
  bool zero_off;
  const char* range_text;  // as the message shows the range
};

int read_decimal(const char* s) { return decimal(s); }
int read_based(const char* s) { return based(s); }

constexpr seconds_field seconds_fields[] = {
    {KW_DUPEWIN, &conf_record::dupe_window, read_decimal, 5, 500, false, "[5..500]"},
    {KW_RATELIMCALL, &conf_record::call_rate_limit, read_decimal, 0, U16_MAX, false, "[0..65535]"},
    {KW_BEACON, &conf_record::beacon_interval, read_based, 10, U16_MAX, true, "[0, 10..65535]"},
};

int on_seconds(const keyword_args& a, const seconds_field& f) {
  int rc = 0;
  const char* token = take(a, ARG_DELIMS, "seconds", rc);
  if (token == nullptr) return rc;
  const int n = f.read(token);
  if (!(f.zero_off && n == 0) && (n < f.low || n > f.high)) {
    a.report("invalid seconds argument range %s: %d", f.range_text, n);
    return CONF_BAD_ARGUMENT;
  }
  a.conf.rec.*f.field = static_cast<std::uint16_t>(n);
  return 0;
}

int on_digipath(const keyword_args& a) {
  int rc = 0;
  char* text = take(a, TEXT_DELIMS, "Digi Path", rc);
  if (text == nullptr) return rc;
  conf_record& c = a.conf.rec;
  std::memset(c.digi_path, 0, sizeof c.digi_path);
  int stored = 0;
  token_cursor entries{text};
  for (char* entry = entries.next(" ,"); entry != nullptr; entry = entries.next(" ,")) {
    if (stored == DIGI_PATH_MAX) {
      // The first 8 load; the operator hears of the rest.
      const char* rest = entries.pos != nullptr ? entries.pos : "";
      a.line.warn(": ", "Digi Path holds %d entries, left out: %s%s%s", DIGI_PATH_MAX, entry,
                  *rest != '\0' ? " " : "", rest);
      break;
    }
    const std::size_t len = std::strlen(entry);
    if (len > DIGI_TEXT_MAX) {
      a.report("Digi Path[%d]: %s exceeds length %d", stored + 1, entry, DIGI_TEXT_MAX);
      // The count follows the table as far as it was filled.
      a.conf.digi_path_count = stored;
      return CONF_BAD_ARGUMENT;
    }
    to_upper(entry);
    std::memcpy(c.digi_path[stored], entry, len);  // 8 characters: no terminator
    ++stored;
  }
  a.conf.digi_path_count = stored;
  return 0;
}

int on_bcomment(const keyword_args& a) {
  int rc = 0;
  const char* text = take(a, TEXT_DELIMS, "Beacon Comment", rc);
  if (text == nullptr) return rc;
  char(&comment)[sizeof conf_record::beacon_comment] = a.conf.rec.beacon_comment;
  std::memset(comment, 0, sizeof comment);
  std::strncpy(comment, text, sizeof comment - 1);
  return 0;
}

// The icon ends only at a space or tab: '#', '/' and ';' are symbol characters.
int on_icon(const keyword_args& a) {
  const char* token = a.cur.next(ICON_DELIMS);
  if (token == nullptr) {
    a.report("missing Beacon Icon argument");
    return CONF_BAD_ICON;
  }
  const char id = token[0];
  const bool id_ok = id == '/' || id == '\\' || is_digit(id) || (id >= 'a' && id <= 'j') ||
                     (id >= 'A' && id <= 'Z');
  if (!id_ok) {
    a.report("Icon Symbol ID must be one of / \\ 0..9 a..j A..Z");
    return CONF_BAD_ICON;
  }
  const char code = token[1];
  if (code < '!' || code > '~') {
    a.report("Icon Code must be in range [!..~]");
    return CONF_BAD_ICON;
  }
  a.conf.rec.icon = static_cast<std::uint16_t>(static_cast<unsigned char>(id) << 8 |
                                               static_cast<unsigned char>(code));
  return 0;
}

int on_path_edit(const keyword_args& a, int code, const char* name) {
  static char empty[] = "";
  char* args = a.cur.pos != nullptr ? a.cur.pos : empty;
  a.cur.pos = nullptr;
  return path_edit_add(a.conf.rec, a.line, code, name, args) == 0 ? CONF_OK : CONF_BAD_ARGUMENT;
}

// Keywords whose handlers differ only in the field they set.
struct field_row {
  int code;
  std::uint16_t conf_record::*field;
  bool p_is_yes;  // "p" (pass) counts as yes
};
constexpr field_row yes_no_fields[] = {
    {KW_HAVEGPS, &conf_record::have_gps, false},
    {KW_LOG, &conf_record::log_port, false},
    {KW_DROPMANGLED, &conf_record::drop_mangled, false},
    {KW_HALTONERR, &conf_record::halt_on_error, false},
    {KW_FIXVALID, &conf_record::fix_valid, false},
    {KW_NSR, &conf_record::nsr, false},
    {KW_RELAYDROP, &conf_record::relay_drop, false},
    {KW_NONAPRS, &conf_record::nonaprs, true},
};

struct baud_row {
  int code;
  std::uint32_t conf_record::*field;
  bool is_host;
};
constexpr baud_row baud_fields[] = {
    {KW_HOST, &conf_record::host_baud, true},
    {KW_GPS, &conf_record::gps_baud, false},
    {KW_TNC, &conf_record::tnc_baud, false},
};

}  // namespace

int conf_apply(configuration& conf, const source_line& line, int code, const char* name,
               token_cursor& cur) {
  const keyword_args a{conf, line, cur};
  conf_record& c = conf.rec;
  for (const field_row& f : yes_no_fields)
    if (f.code == code) return on_yes_no(a, c.*f.field, f.p_is_yes);
  for (const baud_row& f : baud_fields)
    if (f.code == code) return on_baud(a, c.*f.field, f.is_host);
  for (const seconds_field& f : seconds_fields)
    if (f.code == code) return on_seconds(a, f);
  switch (code) {
    case KW_CALL: return on_call_text(a, "Call Sign", c.station_call, CALL_MAX, false);
    case KW_CONTROLCALL:
      return on_call_text(a, "Control Call-SSID", c.control_call, CONTROL_CALL_MAX, true);
    case KW_SSID: return on_ssid(a);
    case KW_POSITION: return on_position(a);
    case KW_LAT: return on_plain_angle(a, LATITUDE, c.base_lat);
    case KW_LON: return on_plain_angle(a, LONGITUDE, c.base_lon);
    case KW_ALTITUDE: return on_altitude(a);
    case KW_WIDEMAX: return on_wide(a, true);
    case KW_WIDETOTAL: return on_wide(a, false);
    case KW_DIGIPATH: return on_digipath(a);
    case KW_BCOMMENT: return on_bcomment(a);
    case KW_ICON: return on_icon(a);
    case KW_UITRACE: c.uitrace = static_cast<std::uint16_t>(~c.uitrace); return 0;
    case KW_SUBSTITUTEPATH:
    case KW_DELETEPATH: return on_path_edit(a, code, name);
  }
  std::printf("\a\aError: internal processing error 2: %s[%d]: %s\n", line.file, line.number,
              line.text);
  return CONF_INTERNAL;
}

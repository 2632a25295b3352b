// The configuration record's default image, its wire form and the device record.
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "conf_rec.h"

namespace {

// Values not set here stay zero from the value-initialisation. Among them are halt_on_error,
// nonaprs, uitrace, nsr, relay_drop, implicit_action, rule_count, and the path edit tables and
// counts.
constexpr conf_record make_default() {
  conf_record r{};
  r.host_baud = 19200;
  r.gps_baud = 9600;
  r.tnc_baud = 19200;
  r.altitude = 0;
  // 0/0 marks a station that has not yet been placed, like the NOTSET call.
  r.base_lat = 0.0f;
  r.base_lon = 0.0f;
  // The call text is padded with zero bytes to its eight bytes.
  const char call[8] = {'N', 'O', 'T', 'S', 'E', 'T', 0, 0};
  for (int i = 0; i < 8; ++i) r.station_call[i] = call[i];
  r.ssid = 0;
  r.wide_max = 3;
  r.wide_total = 6;
  r.dupe_window = 28;
  r.beacon_interval = 600;
  r.icon = 0x2F23;  // symbol table '/', symbol code '#'
  r.log_port = 1;
  r.drop_mangled = 1;
  r.fix_valid = 1;
  // Any nonzero run mode shows as On in the dconfigure text.
  r.run_mode = 0x0070;
  return r;
}

// The low byte goes first whatever the host's byte order, so 0x2F23 is written as 23 2F.
void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The low byte goes first, so 19200 (0x4B00) is written as 00 4B 00 00.
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads back what put_u16 wrote: bytes 23 2F give 0x2F23.
std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t get_u32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}

// The 16-bit words from ssid to rule_count lie one after the other.
constexpr std::uint16_t conf_record::*const word_fields[] = {&conf_record::ssid,
                                                             &conf_record::wide_max,
                                                             &conf_record::wide_total,
                                                             &conf_record::relay_drop,
                                                             &conf_record::uitrace,
                                                             &conf_record::nsr,
                                                             &conf_record::have_gps,
                                                             &conf_record::dupe_window,
                                                             &conf_record::beacon_interval,
                                                             &conf_record::icon,
                                                             &conf_record::log_port,
                                                             &conf_record::halt_on_error,
                                                             &conf_record::drop_mangled,
                                                             &conf_record::fix_valid,
                                                             &conf_record::nonaprs,
                                                             &conf_record::call_rate_limit,
                                                             &conf_record::run_mode,
                                                             &conf_record::implicit_action,
                                                             &conf_record::rule_count};
// Word i goes to WORDS_OFF + 2*i, which matches its place in the struct only while the listed
// fields are contiguous. The assert fails the build when a field is added to or dropped from that
// run without the list following.
constexpr std::size_t WORDS_OFF = offsetof(conf_record, ssid);
static_assert(WORDS_OFF + 2 * std::size(word_fields) == offsetof(conf_record, digi_path));

// Fields of single bytes and texts, copied as they stand.
struct byte_field {
  // The offset is the same in the struct and in the wire form, and the size is the field's whole
  // size, unused trailing bytes of a text included.
  std::size_t offset;
  std::size_t size;
};
constexpr byte_field byte_fields[] = {
    {offsetof(conf_record, station_call), sizeof conf_record::station_call},
    {offsetof(conf_record, digi_path), sizeof conf_record::digi_path},
    {offsetof(conf_record, beacon_comment), sizeof conf_record::beacon_comment},
    {offsetof(conf_record, control_call), sizeof conf_record::control_call},
    {offsetof(conf_record, path_edits), sizeof conf_record::path_edits},
    {offsetof(conf_record, subst_paths), sizeof conf_record::subst_paths},
};

}  // namespace

const conf_record conf_default = make_default();

// The wire form uses the struct's own offsets, writes numbers little-endian and sends floats as
// their bit patterns. Zeroing first makes padding, and any byte the lists do not cover, go out as
// 0.
void conf_rec_to_wire(const conf_record& rec, std::uint8_t out[CONF_REC_SIZE]) {
  std::memset(out, 0, CONF_REC_SIZE);
  put_u32(out + offsetof(conf_record, host_baud), rec.host_baud);
  put_u32(out + offsetof(conf_record, gps_baud), rec.gps_baud);
  put_u32(out + offsetof(conf_record, tnc_baud), rec.tnc_baud);
  // The cast keeps the two's complement bits, so an altitude of -5 goes out as FB FF FF FF.
  put_u32(out + offsetof(conf_record, altitude), static_cast<std::uint32_t>(rec.altitude));
  put_u32(out + offsetof(conf_record, base_lat), std::bit_cast<std::uint32_t>(rec.base_lat));
  put_u32(out + offsetof(conf_record, base_lon), std::bit_cast<std::uint32_t>(rec.base_lon));
  for (std::size_t i = 0; i < std::size(word_fields); ++i)
    put_u16(out + WORDS_OFF + 2 * i, rec.*word_fields[i]);
  // The two counts lie outside the word run, so they are written on their own.
  put_u16(out + offsetof(conf_record, subst_count), rec.subst_count);
  put_u16(out + offsetof(conf_record, delete_count), rec.delete_count);
  // Text and table fields are copied byte for byte from the record's storage, with no byte order
  // change.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
  for (const byte_field& f : byte_fields) std::memcpy(out + f.offset, bytes + f.offset, f.size);
}

// This is the inverse of conf_rec_to_wire; anything neither list names stays zero from the
// value-initialisation.
conf_record conf_rec_from_wire(const std::uint8_t in[CONF_REC_SIZE]) {
  conf_record rec{};
  rec.host_baud = get_u32(in + offsetof(conf_record, host_baud));
  rec.gps_baud = get_u32(in + offsetof(conf_record, gps_baud));
  rec.tnc_baud = get_u32(in + offsetof(conf_record, tnc_baud));
  rec.altitude = static_cast<std::int32_t>(get_u32(in + offsetof(conf_record, altitude)));
  rec.base_lat = std::bit_cast<float>(get_u32(in + offsetof(conf_record, base_lat)));
  rec.base_lon = std::bit_cast<float>(get_u32(in + offsetof(conf_record, base_lon)));
  for (std::size_t i = 0; i < std::size(word_fields); ++i)
    rec.*word_fields[i] = get_u16(in + WORDS_OFF + 2 * i);
  rec.subst_count = get_u16(in + offsetof(conf_record, subst_count));
  rec.delete_count = get_u16(in + offsetof(conf_record, delete_count));
  auto* bytes = reinterpret_cast<std::uint8_t*>(&rec);
  for (const byte_field& f : byte_fields) std::memcpy(bytes + f.offset, in + f.offset, f.size);
  return rec;
}

// Builds the record sent to the device. rule_count comes from the rule set, and the rule set's
// implicit action replaces the configuration's only when it is nonzero. A rule set without one
// therefore keeps the configuration's own action, which is IMPLICIT_PASS after conf_process.
conf_record device_record(const configuration& conf, const rule_set& rules) {
  conf_record rec = conf.rec;
  rec.rule_count = rules.count;
  if (rules.implicit_action != 0) rec.implicit_action = rules.implicit_action;
  return rec;
}

// The "dconfigure" text.
#include <cstdio>

#include "configuration.h"
#include "version.h"

namespace {

// Any nonzero value reads as Yes, so a uitrace word toggled with ~ to 0xFFFF shows Yes just as 1
// would.
const char* yes_no(unsigned v) { return v ? "Yes" : "No"; }
// Returns only the prefix; the format's "%sabled" completes it to Enabled or Disabled.
const char* en_dis(unsigned v) { return v ? "En" : "Dis"; }

// Any action other than the two named ones, 0 included, shows as "?".
const char* implicit_name(unsigned action) {
  if (action == IMPLICIT_DROP) return "Drop";
  if (action == IMPLICIT_PASS) return "Pass";
  return "?";
}

}  // namespace

void conf_display(const conf_record& c, std::int32_t digi_path_count) {
  // The icon word holds the symbol table in its high byte and the code in its low byte, so the
  // default 0x2F23 prints as "/#". The station call is right-aligned in six columns.
  std::printf(
      "Configuration %s\nStation Call\t%*s\tSSID %ld\t\tRun Mode %s\n"
      "Base Lat %10.6f\tLon %11.5f    Altitude %ld meters\n"
      "Host baud\t%lu\nGPS  baud\t%lu\nTNC  baud\t%lu\n"
      "WIDE Max %u\tWIDE Total %u\n"
      "Dupe Window %u sec.\tCall Rate Limit %u sec.\n"
      "Beacon %u sec.\tIcon %c%c\nBeacon Comment: %s\nControl Call: %s\n"
      "NSR: %sabled\tRelay Drop: %sabled",
      UTILITY_VERSION, 6, c.station_call, static_cast<long>(c.ssid), c.run_mode ? "On" : "Off",
      static_cast<double>(c.base_lat), static_cast<double>(c.base_lon),
      static_cast<long>(c.altitude), static_cast<unsigned long>(c.host_baud),
      static_cast<unsigned long>(c.gps_baud), static_cast<unsigned long>(c.tnc_baud),
      unsigned{c.wide_max}, unsigned{c.wide_total}, unsigned{c.dupe_window},
      unsigned{c.call_rate_limit}, unsigned{c.beacon_interval}, c.icon >> 8, c.icon & 0x7F,
      c.beacon_comment, c.control_call, en_dis(c.nsr), en_dis(c.relay_drop));

  // The header shows the count as the caller passed it, while the loop below prints at most
  // DIGI_PATH_MAX entries.
  std::printf("\nDigi Path[%d]: ", static_cast<int>(digi_path_count));
  // Each entry is printed with at most 8 characters, because a full 8-character entry has no
  // terminator.
  for (int i = 0; i < digi_path_count && i < DIGI_PATH_MAX; ++i)
    std::printf("%.*s%s", 8, c.digi_path[i], i + 1 < digi_path_count ? "," : "");

  std::printf(
      "\nLog Port: %s\nUITrace: %s\tHave GPS: %s\n"
      "Fix Valid: %s\tPass packets without valid position: %s\n"
      "Halt On Error: %s\tDrop Mangled Packet: %s\n"
      "Rule count %u\tImplicit Rule Action: %s\n",
      yes_no(c.log_port), yes_no(c.uitrace), yes_no(c.have_gps), yes_no(c.fix_valid),
      yes_no(c.nonaprs), yes_no(c.halt_on_error), yes_no(c.drop_mangled), unsigned{c.rule_count},
      implicit_name(c.implicit_action));
}

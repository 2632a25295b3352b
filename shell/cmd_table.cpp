/*
 * Holds the shell's command table and uses it to resolve a typed word to a command, by prefix
 * match over every row, and to print the help listing. Rows with shown 0 are aliases: they match
 * like any other row but help skips them. Under the baud row, help lists the link rates and
 * brackets the one connect would use by default, which default_link_rate takes from the
 * configuration.
 */
#include "cmd_table.h"

#include <cstdio>

#include "cmd_codes.h"
#include "conf_rec.h"
#include "words.h"

// The code, not the name, chooses the handler, so each alias row carries the code of its listed
// row; the static_assert pins the row count at 20.
const cmd_entry cmd_table[] = {
    {1, CMD_HELP, "help", "", "Displays this summary (alias ?)"},
    {0, CMD_HELP, "?", "", "Displays this summary"},
    {1, CMD_REPEAT, ".", "", "Repeats the previous command"},
    {1, CMD_ANGLES, "angles", "", "Displays the Angles format used for Lat and Lon"},
    {1, CMD_BAUD, "baud", "baud",
     "Changes the baud rates on host and Zentrovane\n\t\t\t\tonce connected. Default [ ]"},
    {1, CMD_CONFIGURE, "configure", "file_name", "Reads a Configuration file"},
    {1, CMD_DCONFIGURE, "dconfigure", "", "Displays the Configuration"},
    {1, CMD_RULES, "rules", "file_name", "Reads a Rules file"},
    {1, CMD_DRULES, "drules", "", "Displays the Rules"},
    {1, CMD_DEDITPATH, "deditpath", "", "Displays the all the Path Edits"},
    {1, CMD_MAP, "map", "file_name", "Draws the station and area Rules (.svg, .geojson)"},
    {1, CMD_PORTS, "ports", "", "Lists the serial ports of this machine"},
    {1, CMD_CONNECT, "connect", "com_port [baud]",
     "Connect to Zentrovane at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)"},
    {1, CMD_DISCONNECT, "disconnect", "", "Disconnect from the Zentrovane"},
    {1, CMD_DOWNLOAD, "download", "", "Download Configuration and Rules to Zentrovane"},
    {1, CMD_FIRMWARE, "firmware", "com_port file_name",
     "Update Zentrovane firmware from firmware file"},
    {1, CMD_SERIALTEST, "serialtest", "iterations",
     "Serial data test for the specified iterations"},
    {1, CMD_EXIT, "exit", "", "Exits this program (aliases quit, x)"},
    {0, CMD_EXIT, "quit", "", "Same as exit"},
    {0, CMD_EXIT, "x", "", "Same as exit"},
};
const int cmd_table_size = sizeof cmd_table / sizeof cmd_table[0];
static_assert(sizeof cmd_table / sizeof cmd_table[0] == 20);

match_result match_command(const char* word, const cmd_entry** entry) {
  const int i = match_keyword(word, cmd_table, cmd_table_size);
  *entry = i >= 0 ? &cmd_table[i] : nullptr;
  if (i == WORD_AMBIGUOUS) return match_result::ambiguous;
  return i >= 0 ? match_result::found : match_result::unknown;
}

long default_link_rate(const configuration& conf) {
  return conf.rec.have_gps ? conf.rec.gps_baud : conf.rec.host_baud;
}

void help_summary(const configuration& conf) {
  const long default_rate = default_link_rate(conf);
  std::printf("\n\t\tCommand Summary:\n%-10s %-20s %s\n", "Command", "Arguments", "Comments");
  for (const cmd_entry& e : cmd_table) {
    // Alias rows are skipped.
    if (e.shown != 1) continue;
    std::printf("%-10s %-20s %s\n", e.name, e.args, e.comment);
    // Only the baud row gets the line of valid rates beneath it.
    if (e.code != CMD_BAUD) continue;
    std::printf("%-10s Valid Baud Rates:\t", "");
    // The rate equal to the default is bracketed: with rates 9600 and 19200 and a default of 19200
    // the line reads "9600 [19200]".
    for (long rate : link_bauds) std::printf(rate == default_rate ? "[%ld] " : "%ld ", rate);
    std::printf("\n");
  }
}

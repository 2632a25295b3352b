#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "angles.h"
#include "cmd_codes.h"
#include "cmd_table.h"
#include "configuration.h"
#include "confirm.h"
#include "connect_auto.h"
#include "device_protocol.h"
#include "download.h"
#include "firmware.h"
#include "link.h"
#include "ports.h"
#include "rate_hint.h"
#include "rules.h"
#include "serial_port.h"
#include "words.h"

namespace {

constexpr std::size_t CMD_WORD_MAX = 39;
constexpr std::size_t REPLY_SIZE = 256;
constexpr std::size_t FIRMWARE_REPLY_SIZE = 40;

// Reads a port word into the name the port is known by ("COMn", a device
// path or a network port name, checked when it opens); prints the refusal
// and gives false when it names no port.
bool port_argument(const char* word, char* port, std::size_t size) {
  const port_target target = resolve_port(word);
  if (target.kind == port_kind::none) {
    std::printf("\a\aError: invalid COM port number (1..%d): %s\n", HIGHEST_COM, word);
    return false;
  }
  if (target.com_number != 0)
    std::snprintf(port, size, "%s", com_name(target.com_number).text);
  else
    std::snprintf(port, size, "%s", word);
  return true;
}

// Whether a port can run at rate; prints the refusal when it cannot, before
// anything is sent.
bool rate_fits(const port_target& target, const char* port, long rate) {
  if (target.fixed_rate == 0 || target.fixed_rate == rate) return true;
  print_rate_refusal(port, rate, target.fixed_rate_reason.c_str());
  return false;
}

// Reads a baud word; prints the refusal and gives 0 when it is no link rate.
long checked_baud(long value) {
  if (is_link_baud(value)) return value;
  std::printf("\a\aError: invalid baud rate: %d\n", static_cast<int>(value));
  return 0;
}

void note_run(source_file& file, const char* name, bool ok) {
  file.last_run_failed = !ok;
  if (ok) file.name = name;
}

bool cmd_configure(word_splitter& words, shell_state& state) {
  const char* name = words.next(FILE_NAME_SEPARATORS);
  if (name == nullptr) {
    std::printf("\a\aError: missing argument: file_name\n");
    return false;
  }
  const bool ok = conf_process(name, state.conf) == CONF_OK;
  if (!ok) std::printf("\a\aError: Configuration processing failed\n");
  note_run(state.conf_file, name, ok);
  return ok;
}

bool cmd_rules(word_splitter& words, shell_state& state) {
  const char* name = words.next(FILE_NAME_SEPARATORS);
  if (name == nullptr) {
    std::printf("\a\aError: missing argument: file_name\n");
    return false;
  }
  const bool ok = rules_process(name, state.rules) == RULES_OK;
  if (!ok) std::printf("\a\aError: Rule processing failed\n");
  note_run(state.rules_file, name, ok);
  return ok;
}

bool cmd_connect(connection& conn, word_splitter& words, const configuration& conf) {
  if (conn.connected) {
    std::printf("\a\aError: already Connected!\n");
    return false;
  }
  const char* port_word = words.next(WORD_SEPARATORS);
  if (port_word == nullptr) {
    std::printf("\a\aError: missing argument: com_port\n");
    return false;
  }
  char port[sizeof conn.port_name];
  if (!port_argument(port_word, port, sizeof port)) return false;
  const char* baud_word = words.next(WORD_SEPARATORS);
  // A port whose name fixes its rate (socket://) connects at that rate,
  // and "auto" there has only that rate to try.
  const port_target target = resolve_port(port);
  const bool auto_rate = baud_word != nullptr && std::strcmp(baud_word, AUTO_RATE_WORD) == 0;
  if (auto_rate && target.fixed_rate == 0) {
    const connect_result found = connect_auto(conn, port, default_link_rate(conf));
    if (found == CONNECT_OPEN_FAILED) explain_open_failure(conn, port);
    return found == CONNECT_OK;
  }
  long rate = baud_word != nullptr && !auto_rate ? leading_number(baud_word)
              : target.fixed_rate != 0           ? target.fixed_rate
                                                 : default_link_rate(conf);
  if (checked_baud(rate) == 0) return false;
  if (!rate_fits(target, port, rate)) return false;
  const connect_result r = connect_device_at(conn, port, rate);
  if (r == CONNECT_OPEN_FAILED) explain_open_failure(conn, port);
  // The device's own rate is 19200 until a configuration changes it.
  if (r == CONNECT_NO_BANNER && conn.reply_bytes == 0 && target.fixed_rate == 0)
    hint_other_rate(port_word, rate, rate == 19200 ? 9600 : 19200);
  return r == CONNECT_OK;
}

bool cmd_baud(connection& conn, word_splitter& words) {
  if (!conn.connected) {
    std::printf("\a\aError: must be Connected before changing the Baud!\n");
    return false;
  }
  const char* baud_word = words.next(WORD_SEPARATORS);
  if (baud_word == nullptr) {
    std::printf("\a\aError: missing argument: baud\n");
    return false;
  }
  const long rate = checked_baud(leading_number(baud_word));
  if (rate == 0) return false;
  const long before = conn.line.baud;
  change_baud(conn, rate);
  // Silence at the new rate: the device may not have moved.
  if (!conn.connected && conn.reply_bytes == 0) hint_other_rate(conn.port_name, rate, before);
  return conn.connected && conn.line.baud == rate;
}

bool cmd_disconnect(connection& conn) {
  if (!conn.connected) {
    std::printf("\a\aError: not Connected!\n");
    return false;
  }
  close_connection(conn);
  std::printf("Disconnected\n");
  return true;
}

// The operator's answer to a question before the download; no aborts it.
bool download_agreed() {
  char reply[REPLY_SIZE];
  if (read_confirmation(reply, sizeof reply)) return true;
  std::printf("\a\aDownload Aborted!\n");
  return false;
}

// The questions before a download, in the order they are asked: each when
// its case holds, with the file the device would get where the text names one.
struct download_question {
  bool (*asked)(const shell_state& state);
  const char* text;                      // printf format: %s the file's name
  const source_file shell_state::*file;  // the file it names, or nullptr
};

// A failed run left the file read before it in place: the device would get
// that one, which the operator may not expect.
constexpr download_question download_questions[] = {
    {[](const shell_state& s) { return !s.conf.processed; },
     "\a\aWarning: Configuration file has not yet been processed!\n"
     "Do you want to use the Default Configuration? (yes|no) [no]: ",
     nullptr},
    {[](const shell_state& s) { return s.conf.processed && s.conf_file.last_run_failed; },
     "\a\aWarning: the last Configuration file failed to process!\n"
     "The Zentrovane would get the Configuration from %s instead.\n"
     "Do you want to download it? (yes|no) [no]: ",
     &shell_state::conf_file},
    {[](const shell_state& s) { return !s.rules.processed; },
     "\n\a\aWarning: Rules file has not yet been processed!\n"
     "Do you  want to use the Implicit Rule only without specific rules?\n"
     "(yes|no) [no]: ",
     nullptr},
    {[](const shell_state& s) { return s.rules.processed && s.rules_file.last_run_failed; },
     "\n\a\aWarning: the last Rules file failed to process!\n"
     "The Zentrovane would get the Rules from %s instead.\n"
     "Do you want to download them? (yes|no) [no]: ",
     &shell_state::rules_file},
};

bool cmd_download(connection& conn, const shell_state& state) {
  if (!conn.connected) {
    std::printf("\a\aError: not Connected!\n");
    return false;
  }
  for (const download_question& q : download_questions) {
    if (!q.asked(state)) continue;
    std::printf(q.text, q.file != nullptr ? (state.*q.file).name.c_str() : "");
    if (!download_agreed()) return false;
  }
  return download_command(conn, device_record(state.conf, state.rules), state.rules.table);
}

bool cmd_firmware(connection& conn, word_splitter& words, long device_rate,
                  long reconnect_budget_ms) {
  if (conn.connected) {
    std::printf("\a\aError: already Connected, Disconnect first!\n");
    return false;
  }
  const char* port_word = words.next(WORD_SEPARATORS);
  if (port_word == nullptr) {
    std::printf("\a\aError: missing arguments: com_port file_name\n");
    return false;
  }
  char port[sizeof conn.port_name];
  if (!port_argument(port_word, port, sizeof port)) return false;
  if (!rate_fits(resolve_port(port), port, FW_LOADER_RATE)) return false;
  const char* name = words.next(FILE_NAME_SEPARATORS);
  if (name == nullptr) {
    std::printf("\a\aError: missing argument: file_name\n");
    return false;
  }
  char file_name[256];
  std::snprintf(file_name, sizeof file_name, "%s", name);

  std::printf(
      "\a\aWARNING! This will alter the Zentrovane firmware!\n"
      "Do you want to continue (n or y)? [n]: ");
  char reply[FIRMWARE_REPLY_SIZE];
  if (!read_confirmation(reply, sizeof reply)) {
    std::printf("Zentrovane Firmware will NOT be updated!\n");
    return false;
  }
  const fw_result r = firmware_at(conn, port, file_name, reconnect_budget_ms);
  if (link_stopped(conn)) return false;
  if (r == FW_OPEN_FAILED) explain_open_failure(conn, port);
  if (r == FW_OK)
    std::printf(
        "\a\aFirmware update succeeded!\n\n"
        "Don't forget to Configure Operating Parameters, Process Rules\n"
        "and Download these to the Zentrovane!\n");
  else if (r != FW_MAY_HAVE_FINISHED)  // it said what to check
    std::printf("Error: Firmware update failed!\n\tTry again!\n");
  if (r == FW_NO_PROMPT) hint_firmware_rate(port_word, device_rate);
  return r == FW_OK;
}

bool cmd_serialtest(connection& conn, word_splitter& words) {
  if (!conn.connected) {
    std::printf("\a\aError: not Connected!\n");
    return false;
  }
  const char* count = words.next(WORD_SEPARATORS);
  if (count == nullptr) {
    std::printf("\a\aError: missing argument: iteration\n");
    return false;
  }
  return serial_test(conn, CMD_SERIALTEST, count);
}

// Where a command that succeeded left the device's host link.
void note_device_rate(shell_state& state, int code) {
  switch (code) {
    case CMD_CONNECT:
    case CMD_BAUD: state.device_rate = state.link.line.baud; break;
    case CMD_DOWNLOAD: state.device_rate = default_link_rate(state.conf); break;
    case CMD_FIRMWARE: state.device_rate = FW_LOADER_RATE; break;
    default: break;
  }
}

}  // namespace

namespace {

bool entry_may_run_again(const char* command) { return std::strcmp(command, "firmware") != 0; }

}  // namespace

void settle_link(connection& conn, const char* command) {
  if (!link_stopped(conn) && !conn.write_lost) return;
  if (conn.stop.why == stop_reason::lost) {
    // The same lines a lost device has always printed; the session goes on.
    std::fprintf(stderr, "%s", conn.stop.message);
    // A back-end's own code (below 0) is no system's: its text said it all.
    if (conn.stop.system_error >= 0)
      std::fprintf(stderr, "Return code %d, system error code %d\n", conn.stop.code,
                   conn.stop.system_error);
    else
      std::fprintf(stderr, "Return code %d\n", conn.stop.code);
  } else if (conn.stop.why == stop_reason::interrupted && conn.stops->end() == 0) {
    conn.stops->take_ctrl_c();
    std::printf("\n\a\aInterrupted: %s cancelled, port %s closed\n", command, conn.port_name);
  }
  // A cut network connection left the device as it was (a firmware update
  // has said what to do instead).
  if ((conn.stop.why == stop_reason::lost || conn.write_lost) && on_network_port(conn) &&
      entry_may_run_again(command))
    std::fprintf(stderr, "The network connection was cut: %s can simply be run again.\n", command);
  close_connection(conn);
  conn.stop = {};
  conn.write_lost = false;
}

shell_outcome run_command_line(shell_state& state, char* line) {
  connection& conn = state.link;
  word_splitter words{line};
  const char* word = words.next(WORD_SEPARATORS);
  if (word == nullptr) return shell_outcome::next_prompt;

  const cmd_entry* entry = nullptr;
  // A word longer than any buffer-sized command word can match no entry.
  match_result m =
      std::strlen(word) > CMD_WORD_MAX ? match_result::unknown : match_command(word, &entry);
  if (m == match_result::unknown) {
    std::printf("\a\aError: unknown command: %s\n", word);
    return shell_outcome::failed;
  }
  if (m == match_result::ambiguous) {
    std::printf("\a\aError: ambiguous command: %s\n", word);
    return shell_outcome::failed;
  }

  bool ok = true;
  switch (entry->code) {
    case CMD_HELP: help_summary(state.conf); break;
    case CMD_ANGLES: std::printf("%s\n", angles_help_text); break;
    case CMD_CONFIGURE: ok = cmd_configure(words, state); break;
    case CMD_DCONFIGURE:
      conf_display(device_record(state.conf, state.rules), state.conf.digi_path_count);
      break;
    case CMD_RULES: ok = cmd_rules(words, state); break;
    case CMD_DRULES:
      rules_display(device_record(state.conf, state.rules), state.rules.table);
      break;
    case CMD_DEDITPATH: path_edit_display(state.conf.rec); break;
    case CMD_PORTS: ports_command(); break;
    case CMD_CONNECT: ok = cmd_connect(conn, words, state.conf); break;
    case CMD_BAUD: ok = cmd_baud(conn, words); break;
    case CMD_DISCONNECT: ok = cmd_disconnect(conn); break;
    case CMD_DOWNLOAD: ok = cmd_download(conn, state); break;
    case CMD_FIRMWARE:
      ok = cmd_firmware(conn, words, state.device_rate, state.reconnect_budget_ms);
      break;
    case CMD_SERIALTEST: ok = cmd_serialtest(conn, words); break;
    case CMD_EXIT: return shell_outcome::exit_program;
    default:
      std::printf("\a\aInternal Error: command %d is invalid!\n", entry->code);
      ok = false;
      break;
  }
  const bool stopped = link_stopped(conn) || conn.write_lost;
  if (ok && !stopped) note_device_rate(state, entry->code);
  settle_link(conn, entry->name);
  return ok && !stopped ? shell_outcome::next_prompt : shell_outcome::failed;
}

// Firmware replacement from an Intel HEX file.
//
// The file is checked record by record before the port is touched. The update
// then interrupts the device, resets it into its loader, synchronises,
// identifies itself and sends every record line followed by a CR, waiting for
// one reply byte after each line: ACK moves on, a fault byte resends the line
// or aborts. Lines that do not begin with ':' are skipped in both passes but
// still count in the line numbers of the messages. The check takes only a
// whole image: exactly one end-of-file record, the last, at least one data
// record, the lengths the format fixes for each record type, no record
// hidden behind blanks and no line longer than the buffer.
// The file must stay as it was checked: a change found before the reset, or
// a record that no longer passes the check or is one too many or too few
// during the transfer, ends the update (-15) without sending what changed.
// A read that loses the device (connection.h) ends it at once: before the
// reset with nothing more printed, after it with the same guidance as a stop
// by Ctrl-C there. A network link lost during the records, cut or silent, is
// waited for within reconnect_budget_ms (record_exchange.h); a link lost with
// only the end-of-file record's answer missing may have let the device
// finish (FW_MAY_HAVE_FINISHED, told as such). Every stop during the records
// says where it was and that the device holds no complete firmware. A Ctrl-C before the reset stops
// it as it stops any command; once the device is in its loader a Ctrl-C during the transfer only
// warns, and a second within 5 seconds (or a request to end the process) stops it with what the
// operator must do next.
//
//   hex_to_int   value of up to len characters of hex text (blanks, a sign)
//   inhex_sum    8-bit sum of the hex pairs of a record after its colon
//   inhex_check_record  check one record line (no newline); 0 or a negative code
//   inhexverify  check the whole of fp; the record count or an inhex_result
//   fw_progress  print the progress line: elapsed, time to completion, %, bar
//   firmware     the whole update on COM<com_port>; FW_OK or a negative code
//   firmware_at  the same on a port named "COMn" or by its device path, with
//                how long a lost network link is waited for
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "connection.h"
#include "record_exchange.h"  // FW_RECONNECT_BUDGET_MS

// What firmware returns.
enum fw_result : int {
  FW_OK = 0,
  FW_NO_FILE_NAME = -1,
  FW_CANNOT_OPEN_FILE = -2,  // missing, or not a regular file
  FW_BAD_FILE = -4,          // a record fails the check, or there are none
  FW_OPEN_FAILED = -5,       // the port, at first or after the reset
  FW_NO_PROMPT = -6,
  FW_WRITE_FAILED = -7,  // the interrupt, the reset command or the sync byte
  FW_NO_SYNC = -8,
  FW_IDENT_WRITE_FAILED = -9,
  FW_NO_IDENT_ACK = -10,
  FW_RECORD_WRITE_FAILED = -11,
  FW_TOO_MANY_ERRORS = -12,
  FW_FATAL_ABORT = -13,        // the loader replied FW_FATAL
  FW_BUFFER_FULL_ABORT = -14,  // the loader replied FW_BUFFER_FULL
  FW_FILE_CHANGED = -15,
  FW_STOPPED = -16,            // the device lost, or a Ctrl-C before the reset: the shell says so
  FW_INTERRUPTED = -17,        // Ctrl-C or a request to end once the device was in its loader
  FW_MAY_HAVE_FINISHED = -18,  // the end-of-file record's answer was lost with the link
  FW_NO_LOADER = -19,          // a resume found nothing answering
  FW_NOT_LOADER = -20,         // a resume found the device running its firmware
};

struct fw_options {
  long reconnect_budget_ms = FW_RECONNECT_BUDGET_MS;
  // Keep a journal of the transfer (journal.h) and offer to resume from one.
  bool journal = false;
};

// What inhexverify returns instead of the record count; inhex_check_record
// returns the codes from -2 to -6.
enum inhex_result : int {
  INHEX_NO_FILE = -1,
  INHEX_BAD_SUM = -2,
  INHEX_BAD_TYPE = -3,
  INHEX_BAD_LENGTH = -4,       // the length field and the line disagree
  INHEX_TOO_LONG_RECORD = -5,  // more than 128 data bytes
  INHEX_BAD_BOUNDARY = -6,     // a data record off a 4-byte boundary
  INHEX_EMPTY = -7,
  INHEX_READ_FAILED = -8,
  INHEX_LINE_TOO_LONG = -9,
  INHEX_RECORD_NOT_AT_START = -10,  // a ':' behind blanks
  INHEX_BAD_TYPE_LENGTH = -11,      // a length the record type does not allow
  INHEX_AFTER_END = -12,            // a record after the end-of-file record
  INHEX_NO_END = -13,
  INHEX_NO_DATA = -14,
};

int hex_to_int(const char* str, int len);
unsigned char inhex_sum(const char* str);
int inhex_check_record(const char* line, std::size_t len, unsigned long line_no);
int inhexverify(std::FILE* fp);

// start and now are seconds of the connection's clock.
void fw_progress(unsigned done, unsigned total, std::int64_t start, std::int64_t now);

fw_result firmware(connection& c, int com_port, const char* filename);
fw_result firmware_at(connection& c, const char* port, const char* filename,
                      const fw_options& options = {});

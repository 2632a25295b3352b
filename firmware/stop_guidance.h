// What the operator hears when a firmware update stops once the device has
// been reset: where it stopped, that the device has no complete firmware,
// and what to do next (the same command again when a journal was kept, to
// resume from the record named; else, or if that fails, a power cycle and
// the update again).
//
//   tell_stopped_in_loader    a stop by Ctrl-C, a signal or a lost device
//   tell_no_complete_firmware a stop the loader's replies made
//   stop_in_loader            tell a stop and settle the link: FW_STOPPED, or
//                             FW_INTERRUPTED with the Ctrl-C taken
//   write_failed_in_loader    a write that lost the device: told, result kept
//   report_changed_file       the file changed after its check
#pragma once

#include "connection.h"
#include "firmware.h"

void tell_stopped_in_loader(const char* where, unsigned resume_at = 0);
void tell_no_complete_firmware(const char* where, unsigned resume_at);
fw_result stop_in_loader(connection& c, const char* where, bool behind_network = false,
                         unsigned resume_at = 0);
fw_result write_failed_in_loader(const connection& c, const char* where, fw_result result,
                                 unsigned resume_at = 0);
void report_changed_file();

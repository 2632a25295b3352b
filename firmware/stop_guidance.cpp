#include "stop_guidance.h"

#include <cstdio>

#include "device_protocol.h"

// Stopped once the device has been reset: it sits in its loader with what it
// got so far. With a journal kept, the same command takes it on from there;
// else only a power cycle brings it back to try again.
void tell_stopped_in_loader(const char* where, unsigned resume_at) {
  std::printf("\n\a\aError: Firmware update stopped %s!\n", where);
  if (resume_at == 0) {
    std::printf(
        "The %s has no complete firmware: power-cycle it and run the firmware update again.\n",
        DEV_PRODUCT);
    return;
  }
  std::printf(
      "The %s has no complete firmware: run the same firmware command again to resume from "
      "record %u.\n"
      "If the resume fails, power-cycle it and run the firmware update again.\n",
      DEV_PRODUCT, resume_at);
}

// A transfer the loader's replies ended: what the device holds now.
void tell_no_complete_firmware(const char* where, unsigned resume_at) {
  if (resume_at == 0) {
    std::printf(
        "The %s stopped %s and has no complete firmware: power-cycle it and run the firmware "
        "update again.\n",
        DEV_PRODUCT, where);
    return;
  }
  std::printf(
      "The %s stopped %s and has no complete firmware: run the same firmware command again to "
      "resume from record %u.\n"
      "If the resume fails, power-cycle it and run the firmware update again.\n",
      DEV_PRODUCT, where, resume_at);
}

// A device lost in its loader (an adapter pulled out) leaves the same state
// as a Ctrl-C: the operator hears the same, then the shell tells the loss.
// Behind a network link the device most likely lost nothing but the link.
fw_result stop_in_loader(connection& c, const char* where, bool behind_network,
                         unsigned resume_at) {
  tell_stopped_in_loader(where, resume_at);
  if (behind_network)
    std::printf("It is probably still waiting in its loader for that record behind the server.\n");
  if (!link_interrupted(c)) return FW_STOPPED;
  c.stops->take_ctrl_c();
  c.stop = {};
  return FW_INTERRUPTED;
}

// A write in the loader that failed with the device gone: after its own
// message, what the operator must do next.
fw_result write_failed_in_loader(const connection& c, const char* where, fw_result result,
                                 unsigned resume_at) {
  if (c.write_lost) tell_stopped_in_loader(where, resume_at);
  return result;
}

void report_changed_file() {
  std::printf("\n\a\aError: Firmware file changed after it was checked!\n");
}

// What the firmware update prints, as the firmware tests expect it.
//
//   WARNING    the warning before the update, up to its wait for Enter
//   hex_image  an Intel HEX image of n data records of 16 bytes and its end
#pragma once

#include <cstdio>
#include <string>

inline const std::string WARNING =
    "\n\a\aWARNING! The Zentrovane Firmware is about to be updated!\n"
    "This will take less than 5 minutes.\n"
    "Do NOT interrupt the process once started!\n"
    "If power is interrupted during this process you may not be able\n"
    "to communicate with the Zentrovane due to firmware corruption.\n"
    "If this happens correct the power problem and restart this entire process.\n"
    "\n"
    "Type the Enter key when you are ready to continue...";

inline std::string hex_image(int records) {
  std::string text;
  for (int i = 0; i < records; ++i) {
    const unsigned address = static_cast<unsigned>(i) * 16;
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    char line[64];
    int at = std::snprintf(line, sizeof line, ":10%04X00", address);
    for (int b = 0; b < 16; ++b) {
      const unsigned value = static_cast<unsigned>((i * 7 + b * 13) & 0xFF);
      sum += value;
      at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X", value);
    }
    std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X\n",
                  (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

// The line rates the device and the port set-up know, each with the bit that
// says in a port's capabilities that the port can be set to it.
//
//   baud_table  the rates, ending with {0, 0}
//   get_baud    the entry of a rate, nullptr when it has none
//   settable_bit  the capability bit of a rate, 0 for a rate not in the table
//   all_settable_bits  the bits of every rate in the table
//   link_bauds  the rates "connect" and "baud" set on the link
//   is_link_baud  is a rate one of them?
#pragma once

#include <cstdint>
#include <cstdio>

struct baud_entry {
  std::uint32_t baud;
  std::uint32_t settable;  // the port-capability bit of the rate
};

inline constexpr baud_entry baud_table[] = {
    {110, 0x2},      {300, 0x10},      {600, 0x20},       {1200, 0x40},    {2400, 0x100},
    {4800, 0x200},   {9600, 0x800},    {14400, 0x1000},   {19200, 0x2000}, {38400, 0x4000},
    {56000, 0x8000}, {57600, 0x40000}, {115200, 0x20000}, {0, 0},
};

inline const baud_entry* get_baud(long baud) {
  if (baud == 0) {
    std::printf("get_baud: Error: invalid baud: %ld\n", baud);
    return nullptr;
  }
  for (const baud_entry* e = baud_table; e->baud != 0; ++e)
    if (e->baud == static_cast<unsigned long>(baud)) return e;
  return nullptr;
}

constexpr std::uint32_t settable_bit(long baud) {
  for (const baud_entry* e = baud_table; e->baud != 0; ++e)
    if (e->baud == static_cast<unsigned long>(baud)) return e->settable;
  return 0;
}

constexpr std::uint32_t all_settable_bits() {
  std::uint32_t bits = 0;
  for (const baud_entry* e = baud_table; e->baud != 0; ++e) bits |= e->settable;
  return bits;
}

inline constexpr long link_bauds[] = {4800, 9600, 19200, 38400, 57600};
inline constexpr const char LINK_BAUDS_TEXT[] = "4800 9600 19200 38400 57600";

inline bool is_link_baud(long baud) {
  for (long b : link_bauds)
    if (b == baud) return true;
  return false;
}

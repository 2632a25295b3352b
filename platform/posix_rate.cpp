/*
 * Sets and reads a serial port's line rate by number. On Linux, termios2 carries any rate, and the
 * older termios handles only the rates in cbaud_rows, through their c_cflag bits. Each termios2
 * call falls back to the older termios only when the kernel answers ENOSYS. Elsewhere a custom
 * rate is refused, and reading asks cfgetospeed.
 */
#include "posix_rate.h"

#include <cerrno>

#if defined(__linux__)
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

struct cbaud_row {
  long baud;
  unsigned bits;
};

// The rates the older termios names, as their bits in c_cflag.
const cbaud_row cbaud_rows[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

// Returns false with errno ENOSYS for a rate with no row, such as 14400, so callers can tell it
// apart from an ioctl failure.
bool posix_set_rate_termios(int fd, long baud) {
  const cbaud_row* row = nullptr;
  for (const cbaud_row& r : cbaud_rows)
    if (r.baud == baud) row = &r;
  if (row == nullptr) {
    errno = ENOSYS;  // only termios2 could set it
    return false;
  }
  struct termios t;
  if (ioctl(fd, TCGETS, &t) != 0) return false;
  // No input rate of its own: the input follows the output.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= row->bits;
  return ioctl(fd, TCSETS, &t) == 0;
}

long posix_read_rate_termios(int fd) {
  struct termios t;
  if (ioctl(fd, TCGETS, &t) != 0) return 0;
  for (const cbaud_row& r : cbaud_rows)
    if ((t.c_cflag & CBAUD) == r.bits) return r.baud;
  return 0;
}

bool posix_set_custom_rate(int fd, long baud) {
  struct termios2 t;
  // Only ENOSYS leads to the fallback; any other failure returns false with its own errno.
  if (ioctl(fd, TCGETS2, &t) != 0) return errno == ENOSYS && posix_set_rate_termios(fd, baud);
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  // BOTHER in both fields makes the kernel take c_ispeed and c_ospeed as plain numbers.
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  return ioctl(fd, TCSETS2, &t) == 0;
}

bool posix_has_termios2(int fd) {
  struct termios2 t;
  // Only ENOSYS counts as missing; a failure for any other reason still answers true.
  return ioctl(fd, TCGETS2, &t) == 0 || errno != ENOSYS;
}

long posix_read_rate(int fd) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return errno == ENOSYS ? posix_read_rate_termios(fd) : 0;
  return static_cast<long>(t.c_ospeed);
}

#else
#include <termios.h>

bool posix_set_custom_rate(int, long) {
  errno = EINVAL;
  return false;
}

long posix_read_rate(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return 0;
  // Where speed_t holds the rate itself (the BSDs), this is the baud value.
  return static_cast<long>(cfgetospeed(&t));
}

bool posix_has_termios2(int) { return false; }
// The fallbacks are the same calls here, so this also fails with EINVAL.
bool posix_set_rate_termios(int fd, long baud) { return posix_set_custom_rate(fd, baud); }
long posix_read_rate_termios(int fd) { return posix_read_rate(fd); }
#endif

// Line rates outside the standard termios speed table, and reading back the
// rate a port really runs at. Kept apart because the Linux interface for them
// cannot share a translation unit with <termios.h>.
//
// Linux carries any rate through termios2. Where that is missing (ENOSYS:
// qemu-user, some older or emulated kernels) both calls fall back to the
// older termios, which holds only the rates with a B constant; a rate it
// cannot hold fails with ENOSYS.
//
//   posix_set_custom_rate   set both directions to any rate
//   posix_read_rate         the output rate in force, in baud (0 when unknown)
//   posix_has_termios2      whether the port takes termios2 (any rate)
//   posix_set_rate_termios  the fallback alone: set a rate through the older termios
//   posix_read_rate_termios the fallback alone: the rate the older termios holds
#pragma once

bool posix_set_custom_rate(int fd, long baud);
long posix_read_rate(int fd);
bool posix_has_termios2(int fd);
bool posix_set_rate_termios(int fd, long baud);
long posix_read_rate_termios(int fd);

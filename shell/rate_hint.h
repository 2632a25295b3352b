// A hint after a connect or rate change the device did not answer at all.
//
// Silence is most often a device that runs at another rate than the one
// tried. At a terminal one line names the rate tried and a command to try
// another; piped sessions print what they always did.
//
//   hint_other_rate  the hint, when standard input is a terminal
//   hint_firmware_rate  after a firmware update found no loader prompt: the
//                    rate this session left the device at, when not the loader's
#pragma once

// port: the port as the operator would type it again ("1", "COM1", a path).
void hint_other_rate(const char* port, long tried, long suggested);

// left_at: the rate this session last left the device at, 0 when unknown.
void hint_firmware_rate(const char* port, long left_at);

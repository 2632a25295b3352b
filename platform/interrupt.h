// The operator's Ctrl-C and the system's requests to end the process.
//
// A handler only records what came; whoever waits looks at the record and
// stops: the serial back-ends end a read or write that a signal broke into,
// the link then stops the command, and the prompt starts a fresh line. This
// is the one place the process keeps state of its own, because a signal
// handler has nowhere else to put it.
//
// On POSIX systems Ctrl-C is SIGINT and the requests to end are SIGTERM and
// SIGHUP; the handlers leave system calls to fail with EINTR rather than
// restart them. A signal may be handled on any thread, so the handler also
// writes to a pipe that a wait polls beside what it waits for: the look and
// the wait are one step, and a Ctrl-C that came between them still ends it.
// On Windows the console's Ctrl-C and Ctrl-Break events are the interrupt
// and its close, log-off and shut-down events the request to end; its waits
// look between short slices.
//
//   interrupts_install  catch them from now on (once, at the start)
//   interrupt_pending   a Ctrl-C came and nobody has taken it yet
//   take_interrupt      the same, and it is taken
//   end_request         the signal number asking the process to end, 0 when none
//   stop_requested      either of them: whatever waits should stop
//   sleep_unless_stopped  sleep up to ms; false, at once, when a stop came
//                       before or during it
//   poll_unless_stopped (POSIX) poll as poll(2) does, bounded by timeout_ms;
//                       -1 with errno EINTR as soon as a stop is requested,
//                       whichever thread took the signal (other signals do
//                       not end it)
#pragma once

void interrupts_install();
bool interrupt_pending();
bool take_interrupt();
int end_request();
inline bool stop_requested() { return interrupt_pending() || end_request() != 0; }
bool sleep_unless_stopped(int ms);

#if !defined(_WIN32)
struct pollfd;
int poll_unless_stopped(pollfd* fds, unsigned count, int timeout_ms);
#endif

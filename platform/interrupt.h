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
// restart them. On Windows the console's Ctrl-C and Ctrl-Break events are the
// interrupt and its close, log-off and shut-down events the request to end.
//
//   interrupts_install  catch them from now on (once, at the start)
//   interrupt_pending   a Ctrl-C came and nobody has taken it yet
//   take_interrupt      the same, and it is taken
//   end_request         the signal number asking the process to end, 0 when none
//   stop_requested      either of them: whatever waits should stop
#pragma once

void interrupts_install();
bool interrupt_pending();
bool take_interrupt();
int end_request();
inline bool stop_requested() { return interrupt_pending() || end_request() != 0; }

#include <windows.h>

#include <csignal>

#include "interrupt.h"

namespace {

volatile LONG interrupts = 0;
volatile LONG ending = 0;

// Runs on a thread of its own that the console starts.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: InterlockedExchange(&interrupts, 1); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // SIGHUP's number, as the POSIX build reports a closed terminal.
      InterlockedExchange(&ending, 1);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void interrupts_install() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupt_pending() { return InterlockedCompareExchange(&interrupts, 0, 0) != 0; }

bool take_interrupt() { return InterlockedExchange(&interrupts, 0) != 0; }

int end_request() { return static_cast<int>(InterlockedCompareExchange(&ending, 0, 0)); }

// The console's handler runs on a thread of its own and cannot break into a
// wait: the sleep looks between short slices.
bool sleep_unless_stopped(int ms) {
  constexpr int SLICE_MS = 50;
  for (int slept = 0; slept < ms && !stop_requested(); slept += SLICE_MS)
    Sleep(static_cast<DWORD>(ms - slept < SLICE_MS ? ms - slept : SLICE_MS));
  return !stop_requested();
}

#include "fake_port.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool all_caps(serial_device*, port_caps* caps) {
  *caps = {0xF, CAP_DATA_8, CAP_STOP_1 | CAP_PARITY_NONE,
           CAP_TOTAL_TIMEOUTS | CAP_INTERVAL_TIMEOUTS, 0xFFFFFFFF};
  return true;
}

bool line_19200_8n1(serial_device*, line_settings* line) {
  *line = {19200, 8, 1, false, false, false};
  return true;
}

bool set_line_ok(serial_device*, const line_settings&) { return true; }
bool set_timeouts_ok(serial_device*, const port_timeouts&) { return true; }
bool purge_ok(serial_device*) { return true; }

bool read_nothing(serial_device*, void*, int, int* got) {
  *got = 0;
  return true;
}

bool write_all(serial_device*, const void*, int len, int* sent) {
  *sent = len;
  return true;
}

void close_nothing(serial_device*) {}
int no_error(serial_device*) { return 0; }
void system_text(int code, char* buf, std::size_t size) {
  std::snprintf(buf, size, "%s", std::strerror(code));
}
void no_pause(unsigned) {}

serial_device* open_nothing(const char*, int*) { return nullptr; }
bool never_gone(int) { return false; }
void no_facts(serial_device*, port_facts* facts) { *facts = {}; }

// A table's reopen has no state of its own: each played port gets a slot,
// and the slot's reopen closes and opens with that port's operations.
constexpr int SLOTS = 32;
// Slot N holds a played_port that reopen_slot<N> reads at call time; slots are only appended, so a
// slot whose reopen was handed out keeps its operations.
played_port slots[SLOTS];
int slots_used = 0;

// Closes dev with the slot's close, or the no-op when unset, then returns what the slot's open
// gives for name; with no open set it returns nullptr and leaves error untouched.
template <int N>
serial_device* reopen_slot(serial_device* dev, const char* name, int* error) {
  const played_port& p = slots[N];
  (p.close != nullptr ? p.close : close_nothing)(dev);
  return (p.open != nullptr ? p.open : open_nothing)(name, error);
}

// Expands at compile time to 32 function pointers, element i being reopen_slot<i>, so each slot
// has a distinct reopen function.
template <int... N>
constexpr auto reopens_of(std::integer_sequence<int, N...>) {
  return std::array<decltype(serial_ops::reopen), SLOTS>{&reopen_slot<N>...};
}
constexpr auto reopens = reopens_of(std::make_integer_sequence<int, SLOTS>{});

// All eight pointers must match, so passing the same played_port twice reuses one slot;
// set_timeouts counts even though reopen never calls it.
bool same(const played_port& a, const played_port& b) {
  return a.open == b.open && a.set_timeouts == b.set_timeouts && a.read == b.read &&
         a.write == b.write && a.close == b.close && a.last_error == b.last_error &&
         a.error_text == b.error_text && a.gone == b.gone;
}

// Returns the reopen of a matching slot; otherwise played goes into the next free slot. For
// example, with slots_used at 3 and no match, played is stored in slots[3], slots_used becomes 4
// and reopens[3] is returned.
decltype(serial_ops::reopen) reopen_for(const played_port& played) {
  for (int i = 0; i < slots_used; ++i)
    if (same(slots[i], played)) return reopens[static_cast<std::size_t>(i)];
  if (slots_used == SLOTS) {
    std::fprintf(stderr, "fake_port: more than %d played ports\n", SLOTS);
    std::abort();
  }
  slots[slots_used] = played;
  return reopens[static_cast<std::size_t>(slots_used++)];
}

}  // namespace

// Null fields fall back: open opens nothing, read gets 0 bytes, write reports every byte sent,
// gone never reports gone; probe always returns -1.
serial_ops capable_port(const played_port& played) {
  return {
      .open = played.open != nullptr ? played.open : open_nothing,
      .reopen = reopen_for(played),
      .get_caps = all_caps,
      .get_line = line_19200_8n1,
      .set_line = set_line_ok,
      .set_timeouts = played.set_timeouts != nullptr ? played.set_timeouts : set_timeouts_ok,
      .purge = purge_ok,
      .read = played.read != nullptr ? played.read : read_nothing,
      .write = played.write != nullptr ? played.write : write_all,
      .close = played.close != nullptr ? played.close : close_nothing,
      .facts = no_facts,
      .last_error = played.last_error != nullptr ? played.last_error : no_error,
      .error_text = played.error_text != nullptr ? played.error_text : system_text,
      .pause_ms = no_pause,
      .gone = played.gone != nullptr ? played.gone : never_gone,
      .probe = [](serial_device*, int) -> long { return -1; },
  };
}

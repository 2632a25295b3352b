/*
 * Records the bytes sent and received on the link in an append-only trace file: each call is cut
 * into lines of up to 16 bytes, all stamped with one steady-clock time and the direction
 * character, shown in hex and as printable text. trace_bytes is the entry point and ignores a null
 * sink, null bytes or a length of zero or less. record writes only while trace_sink::open has
 * succeeded; a failed write or flush closes the file through fail, and every later record does
 * nothing.
 */
#include "trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int BYTES_PER_LINE = 16;

// Steady-clock seconds from an unspecified start: only the differences between lines mean
// anything.
double monotonic_seconds() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

// Appending, created for the owner alone; an existing file keeps its mode.
std::FILE* open_for_append(const char* path) {
#if defined(_WIN32)
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "ab");
  // A stream that could not be made must not leave its descriptor open.
  if (f == nullptr) _close(fd);
#else
  // O_CLOEXEC keeps the trace descriptor out of any program this process starts.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "a");
  if (f == nullptr) ::close(fd);
#endif
  return f;
}

}  // namespace

// Short lines are padded with three blanks per missing byte so the text column stays aligned: 'A',
// 'B' and 0x0a give " 41 42 0a", thirteen blank columns, then "|AB.|".
std::string format_trace_line(double seconds, trace_direction dir, const unsigned char* bytes,
                              int len) {
  char head[48];
  std::snprintf(head, sizeof head, "%12.6f %c", seconds, static_cast<char>(dir));
  std::string line = head;
  for (int i = 0; i < BYTES_PER_LINE; ++i) {
    char hex[4];
    if (i < len)
      std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
    else
      std::snprintf(hex, sizeof hex, "   ");
    line += hex;
  }
  line += "   |";
  // Only 0x20 through 0x7E print as themselves; any other byte shows as '.'.
  for (int i = 0; i < len; ++i) line += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? bytes[i] : '.';
  line += "|\n";
  return line;
}

trace_sink::~trace_sink() {
  if (file_ != nullptr) std::fclose(file_);
}

// The path is kept for fail's warning; on failure file_ stays null, so record does nothing.
bool trace_sink::open(const char* path) {
  path_ = path;
  file_ = open_for_append(path);
  if (file_ == nullptr) {
    std::fprintf(stderr, "Warning: cannot open the trace file %s: %s; no trace is kept\n", path,
                 std::strerror(errno));
    return false;
  }
  return true;
}

void trace_sink::fail(const char* what) {
  std::fprintf(stderr, "Warning: cannot %s the trace file %s: %s; the trace stops here\n", what,
               path_.c_str(), std::strerror(errno));
  std::fclose(file_);
  file_ = nullptr;
}

void trace_sink::record(trace_direction dir, const unsigned char* bytes, int len) {
  if (file_ == nullptr) return;
  const double now = monotonic_seconds();
  // A record of 40 bytes becomes lines of 16, 16 and 8, all with the same time.
  for (int done = 0; done < len; done += BYTES_PER_LINE) {
    const int n = len - done < BYTES_PER_LINE ? len - done : BYTES_PER_LINE;
    const std::string line = format_trace_line(now, dir, bytes + done, n);
    // On a failed write fail closes the file, and the flush below is skipped.
    if (std::fputs(line.c_str(), file_) == EOF) return fail("write");
  }
  // Flushed at once: what was on the line is on file whatever ends the process.
  if (std::fflush(file_) != 0) fail("write");
}

void trace_bytes(trace_sink* sink, trace_direction dir, const void* bytes, int len) {
  if (sink == nullptr || bytes == nullptr || len <= 0) return;
  sink->record(dir, static_cast<const unsigned char*>(bytes), len);
}

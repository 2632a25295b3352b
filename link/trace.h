// A record of what crossed the line, for the operator to read afterwards.
//
// The connection calls trace_bytes after every read and write of its port
// (port_io.cpp) when it holds a sink. Each call becomes lines of up to 16
// bytes: the monotonic time in seconds (the clock the simulator's log uses),
// the direction ('>' to the device, '<' from it), the bytes in hexadecimal and
// as characters, '.' for any that do not print:
//
//     12.345678 > 03 0a 76 65 72 73 69 6f 6e 0a                     |..version.|
//
// The file is opened for appending, created readable by its owner alone. A
// failure to open or write it is a warning on standard error; the session
// goes on, and a sink that failed to write records nothing more.
//
//   trace_sink         the open trace file (RAII)
//   trace_sink::open   open path for appending; false, with the warning, when it cannot
//   trace_bytes        record one call's bytes (nothing for a null sink or none)
//   format_trace_line  one line of at most 16 bytes, as the file shows it
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

enum class trace_direction : char { sent = '>', received = '<' };

class trace_sink {
 public:
  trace_sink() = default;
  ~trace_sink();
  trace_sink(const trace_sink&) = delete;
  trace_sink& operator=(const trace_sink&) = delete;

  bool open(const char* path);
  bool is_open() const { return file_ != nullptr; }
  void record(trace_direction dir, const unsigned char* bytes, int len);

 private:
  void fail(const char* what);
  std::FILE* file_ = nullptr;
  std::string path_;
};

void trace_bytes(trace_sink* sink, trace_direction dir, const void* bytes, int len);

// seconds is the time stamp; len is at most 16.
std::string format_trace_line(double seconds, trace_direction dir, const unsigned char* bytes,
                              int len);

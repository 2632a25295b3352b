// The connect handshake, the re-open after a baud change, and closing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "device_protocol.h"
#include "link.h"
#include "memmem_compat.h"
#include "serial_port.h"


namespace {

constexpr int MIN_MAJOR = 2;
constexpr int MIN_MINOR = 83;
constexpr int BANNER_READ = 200;  // bytes the version reply is read into

connect_result fail_closed(connection& c, connect_result code) {
  close_connection(c);
  return code;
}

// Whatever the device was sending before we came is dropped; the interrupt
// character that follows stops a device that never falls silent anyway.
void drain(connection& c) {
  unsigned char scratch[40];
  drain_port(c, scratch, sizeof scratch, CONSOLE_DRAIN_MS, CONSOLE_DRAIN_LIMIT_MS);
}

// The major number right after "Version " and the minor after the '.' that
// ends it; a version with no '.' there has minor 0.
void parse_version(const char* text, int* major, int* minor) {
  char* end = nullptr;
  *major = static_cast<int>(std::strtol(text, &end, 10));
  *minor = (end != text && *end == '.') ? std::atoi(end + 1) : 0;
}

connect_result new_connection(connection& c, const char* port, long baud) {
  c.reply_bytes = -1;
  if (c.connected) {
    std::printf("\a\aError: already Connected!\n");
    return CONNECT_ALREADY;
  }
  if (open_port_named(c, port, baud) != PORT_OK) {
    if (link_stopped(c)) return CONNECT_STOPPED;
    std::printf("\a\aError: could not open COM port %s\n", c.port_name);
    return CONNECT_OPEN_FAILED;
  }
  drain(c);
  if (link_stopped(c)) return CONNECT_STOPPED;
  // The interrupt character stops whatever the device is running.
  char command[16];
  const int len = std::snprintf(command, sizeof command, "%c\nversion\n", DEV_INTERRUPT);
  if (write_port(c, c.port_name, command, len) <= 0) {
    if (link_interrupted(c)) return CONNECT_STOPPED;
    std::printf(
        "\n\a\aError: wrote interrupt character and version command, got error on port %s\n",
        c.port_name);
    return fail_closed(c, CONNECT_NO_BANNER);
  }
  const int n = read_port(c, c.port_name, c.rx, BANNER_READ, CONSOLE_REPLY_MS);
  if (link_stopped(c)) return CONNECT_STOPPED;
  c.reply_bytes = n;
  for (int i = 0; i < n; ++i)
    if (c.rx[i] == 0 || c.rx[i] > 0x7F) c.rx[i] = '#';
  c.rx[n] = '\0';
  const char* text = reinterpret_cast<const char*>(c.rx);

  const char* product = std::strstr(text, DEV_PRODUCT);
  if (product == nullptr) {
    std::printf("\n\a\aError: did not receive the %s prompt!\nExpected: %s\n", DEV_PRODUCT,
                DEV_PRODUCT);
    hexdump(stdout, 1, "Got", c.rx, n, 10);
    return fail_closed(c, CONNECT_NO_BANNER);
  }
  const char* version = std::strstr(product, "Version ");
  if (version == nullptr) {
    std::printf("\n\a\aError: did not receive the %s version (minimum %d.%d)!\n", DEV_PRODUCT,
                MIN_MAJOR, MIN_MINOR);
    return fail_closed(c, CONNECT_OLD_VERSION);
  }
  int major = 0, minor = 0;
  parse_version(version + 8, &major, &minor);
  if (major < MIN_MAJOR || (major == MIN_MAJOR && minor < MIN_MINOR)) {
    std::printf("\n\a\aError: received %s version %d.%d but minimal is %d.%d!\n", DEV_PRODUCT,
                major, minor, MIN_MAJOR, MIN_MINOR);
    return fail_closed(c, CONNECT_OLD_VERSION);
  }
  std::printf("\aConnected at %ld\n", baud);
  c.connected = true;
  return CONNECT_OK;
}

// The same port again at a new rate; the device answers an empty line with
// its prompt.
connect_result reopen_at_rate(connection& c, long baud) {
  c.reply_bytes = -1;
  std::printf("Connecting at %ld...\n", baud);
  if (reopen_port(c, baud) != PORT_OK) {
    std::printf("\a\aError: could not open COM port %s\n", c.port_name);
    c.connected = false;
    return CONNECT_OPEN_FAILED;
  }
  if (write_port(c, c.port_name, "\n", 1) <= 0) {
    if (link_interrupted(c)) return CONNECT_STOPPED;
    std::printf("\a\aError: wrote CR character, got error on port %s\n", c.port_name);
    return fail_closed(c, CONNECT_CR_FAILED);
  }
  const int n = read_port(c, c.port_name, c.rx, sizeof c.rx, CONSOLE_REPLY_MS);
  if (link_stopped(c)) return CONNECT_STOPPED;
  c.reply_bytes = n;
  if (memmem(c.rx, static_cast<std::size_t>(n), DEV_PROMPT, std::strlen(DEV_PROMPT)) == nullptr) {
    std::printf("\a\aError: did not receive the %s prompt!\n", DEV_PRODUCT);
    return fail_closed(c, CONNECT_NO_PROMPT);
  }
  std::printf("\aConnected at %ld\n", baud);
  return CONNECT_OK;
}

}  // namespace

connect_result connect_device(connection& c, int com_port, long baud) {
  return connect_device_at(c, com_name(com_port).text, baud);
}

connect_result connect_device_at(connection& c, const char* port, long baud) {
  std::printf("Connecting at %ld...\n", baud);
  return new_connection(c, port, baud);
}

void change_baud(connection& c, long baud) {
  c.reply_bytes = -1;
  // A port held to its rate (plain TCP) refuses before the device is told.
  if (rate_refused(c, nullptr, baud)) {
    print_rate_refusal(c.port_name, baud, c.error_text);
    return;
  }
  char command[32];
  const int len = std::snprintf(command, sizeof command, "host %ld\n", baud);
  if (write_port(c, c.port_name, command, len) <= 0) {
    if (link_interrupted(c)) return;
    std::printf("\a\aError: wrote Host Baud command, got error on port %s\n", c.port_name);
    close_connection(c);
    return;
  }
  reopen_at_rate(c, baud);
}

void close_connection(connection& c) {
  close_port(c);
  c.connected = false;
}

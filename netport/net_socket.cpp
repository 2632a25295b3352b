#include "net_socket.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off: it needs the types the headers above declare
#include <mstcpip.h>
// clang-format on
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>

#include "interrupt.h"

namespace {

#if defined(_WIN32)
using raw_socket = SOCKET;
constexpr int SLICE_MS = 50;  // WSAPoll does not wake for a Ctrl-C: look between slices

bool started() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}
void set_code(int code) { WSASetLastError(code); }
bool set_nonblocking(raw_socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
void close_raw(raw_socket s) { closesocket(s); }
constexpr int IN_PROGRESS = WSAEWOULDBLOCK;
#else
using raw_socket = int;
bool started() { return true; }
bool set_nonblocking(raw_socket s) {
  const int flags = fcntl(s, F_GETFL);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
void close_raw(raw_socket s) { ::close(s); }
constexpr int IN_PROGRESS = EINPROGRESS;
#endif

raw_socket raw(net_sock s) { return static_cast<raw_socket>(s); }

// What the server sends is acknowledged at once. A server whose small
// answers follow one another (a setting's answer behind the telnet
// negotiation, a purge's behind the data) holds the next until the last is
// acknowledged (Nagle): a delayed acknowledgement, 40 ms on Linux and 200 ms
// on Windows, would stall every such answer on any link.
void ack_at_once(raw_socket s) {
#if defined(_WIN32)
  DWORD every = 1, size = 0;
  WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &every, sizeof every, nullptr, 0, &size, nullptr, nullptr);
#elif defined(TCP_QUICKACK)
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
  (void)s;
#endif
}

// Small writes go out at once, and a peer that vanished is found out within
// a minute even while nothing is sent.
void tune(raw_socket s) {
  ack_at_once(s);
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
#if defined(__linux__)
  int idle = 20, interval = 10, count = 3;
  setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
}

int connect_one(const addrinfo* a, int timeout_ms, raw_socket* out) {
#if defined(_WIN32)
  raw_socket s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (s == INVALID_SOCKET) return net_last_code();
#else
  raw_socket s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
  if (s < 0) return net_last_code();
#endif
  if (!set_nonblocking(s)) {
    const int code = net_last_code();
    close_raw(s);
    return code;
  }
  if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
    int code = net_last_code();
    if (code == IN_PROGRESS) {
      const int ready = net_wait(static_cast<net_sock>(s), true, timeout_ms);
      if (ready == 0) {
#if defined(_WIN32)
        code = WSAETIMEDOUT;
#else
        code = ETIMEDOUT;
#endif
      } else if (ready < 0) {
        code = net_last_code();
      } else {
        int error = 0;
        socklen_t size = sizeof error;
        code = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0
                   ? error
                   : net_last_code();
      }
    }
    if (code != 0) {
      close_raw(s);
      return code;
    }
  }
  tune(s);
  *out = s;
  return 0;
}

}  // namespace

int net_connect(const char* host, const char* port, int timeout_ms, net_sock* out,
                std::string* lookup_error) {
  *out = NET_NO_SOCKET;
  if (!started()) return net_last_code();
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked = getaddrinfo(host, port, &hints, &found);
  if (looked != 0) {
#if defined(_WIN32)
    char text[256];
    net_error_text(looked, text, sizeof text);
    *lookup_error = text;
    return looked != 0 ? looked : WSAHOST_NOT_FOUND;
#else
    if (looked == EAI_SYSTEM) return errno;
    *lookup_error = gai_strerror(looked);
    return -1;
#endif
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int code = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    raw_socket s{};
    code = connect_one(a, static_cast<int>(left), &s);
    if (code == 0) {
      *out = static_cast<net_sock>(s);
      break;
    }
    if (code == net_interrupt_code()) break;
  }
  freeaddrinfo(found);
  if (*out == NET_NO_SOCKET && code == 0) {
#if defined(_WIN32)
    code = WSAETIMEDOUT;
#else
    code = ETIMEDOUT;
#endif
  }
  return code;
}

int net_wait(net_sock s, bool for_write, int timeout_ms) {
#if defined(_WIN32)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (stop_requested()) {
      set_code(WSAEINTR);
      return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return 0;
    WSAPOLLFD p = {raw(s), static_cast<SHORT>(for_write ? POLLWRNORM : POLLRDNORM), 0};
    const int ready = WSAPoll(&p, 1, left < SLICE_MS ? static_cast<INT>(left) : SLICE_MS);
    if (ready < 0) return -1;
    if (ready > 0) return 1;
  }
#else
  pollfd p = {raw(s), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  const int ready = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
#endif
}

long net_send(net_sock s, const void* buf, std::size_t len) {
#if defined(_WIN32)
  const int n = send(raw(s), static_cast<const char*>(buf), static_cast<int>(len), 0);
  return n == SOCKET_ERROR ? -1 : n;
#else
  return static_cast<long>(send(raw(s), buf, len, MSG_NOSIGNAL));
#endif
}

long net_recv(net_sock s, void* buf, std::size_t len) {
#if defined(_WIN32)
  const int n = recv(raw(s), static_cast<char*>(buf), static_cast<int>(len), 0);
  return n == SOCKET_ERROR ? -1 : n;
#else
  const long n = static_cast<long>(recv(raw(s), buf, len, 0));
  if (n > 0) ack_at_once(raw(s));  // Linux falls back to delayed ACKs after a while
  return n;
#endif
}

int net_last_code() {
#if defined(_WIN32)
  return WSAGetLastError();
#else
  return errno;
#endif
}

int net_interrupt_code() {
#if defined(_WIN32)
  return WSAEINTR;
#else
  return EINTR;
#endif
}

int net_timeout_code() {
#if defined(_WIN32)
  return WSAETIMEDOUT;
#else
  return ETIMEDOUT;
#endif
}

bool net_would_block(int code) {
#if defined(_WIN32)
  return code == WSAEWOULDBLOCK;
#else
  return code == EAGAIN || code == EWOULDBLOCK;
#endif
}

bool net_connection_lost(int code) {
#if defined(_WIN32)
  return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAETIMEDOUT ||
         code == WSAENETUNREACH || code == WSAEHOSTUNREACH || code == WSAENETRESET ||
         code == WSAESHUTDOWN;
#else
  return code == ECONNRESET || code == EPIPE || code == ECONNABORTED || code == ETIMEDOUT ||
         code == ENETUNREACH || code == EHOSTUNREACH || code == ENETRESET;
#endif
}

void net_close(net_sock s) {
  if (s != NET_NO_SOCKET) close_raw(raw(s));
}

void net_error_text(int code, char* buf, std::size_t size) {
#if defined(_WIN32)
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, buf, static_cast<DWORD>(size), nullptr);
  if (n == 0) {
    std::snprintf(buf, size, "network error %d", code);
    return;
  }
  for (std::size_t len = std::strlen(buf);
       len > 0 &&
       (buf[len - 1] == '\n' || buf[len - 1] == '\r' || buf[len - 1] == ' ' || buf[len - 1] == '.');
       --len)
    buf[len - 1] = '\0';
#else
  std::snprintf(buf, size, "%s", std::strerror(code));
#endif
}

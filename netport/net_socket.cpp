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
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

// Bytes sent that the server has not acknowledged for this long, or a
// server silent this long while nothing is sent, end the connection with
// ETIMEDOUT (a loss). The longest wait the link makes on an answer is a few
// seconds beyond the round trip; a link that stalls for longer than a
// mobile one rides out (tens of seconds) is better found lost and made
// anew than left to the system's own limit of about a quarter of an hour.
constexpr int UNACKED_LIMIT_S = 25;
constexpr int KEEPALIVE_IDLE_S = 10, KEEPALIVE_INTERVAL_S = 5, KEEPALIVE_COUNT = 3;

#if defined(_WIN32) && !defined(TCP_MAXRT)
#define TCP_MAXRT 5  // ws2ipdef.h of the Windows SDK; mingw-w64's lacks it
#endif

// Small writes go out at once, and a peer that vanished is found out within
// UNACKED_LIMIT_S, whether bytes are on their way to it or not.
void tune(raw_socket s) {
  ack_at_once(s);
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
#if defined(_WIN32)
  DWORD limit = UNACKED_LIMIT_S;  // seconds
  setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&limit), sizeof limit);
  tcp_keepalive k = {1, KEEPALIVE_IDLE_S * 1000, KEEPALIVE_INTERVAL_S * 1000};
  DWORD size = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &k, sizeof k, nullptr, 0, &size, nullptr, nullptr);
#elif defined(__linux__)
  unsigned limit_ms = UNACKED_LIMIT_S * 1000;
  setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit_ms, sizeof limit_ms);
  int idle = KEEPALIVE_IDLE_S, interval = KEEPALIVE_INTERVAL_S, count = KEEPALIVE_COUNT;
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

// A host name's look-up lasts as long as the name service's own retries,
// which no Ctrl-C cuts short. It runs on a thread of its own while the
// caller waits for its end, the operator's stop or LOOKUP_MS; a caller that
// gave up leaves the thread to free what it found when it ends.
constexpr int LOOKUP_MS = 20000;

enum class lookup_end { done, stopped, too_long };

struct lookup_found {
  int looked = 0;    // the look-up's own code
  int sys_code = 0;  // errno, when that code is EAI_SYSTEM
  addrinfo* found = nullptr;
};

struct lookup {
  std::mutex m;
  bool done = false;
  bool abandoned = false;
  int looked = 0;
  int sys_code = 0;
  addrinfo* found = nullptr;
#if defined(_WIN32)
  std::condition_variable finished;
#else
  int ready[2] = {-1, -1};  // a byte in the pipe: done
  ~lookup() {
    for (int fd : ready)
      if (fd >= 0) close_raw(fd);
  }
#endif
};

void run_lookup(const std::shared_ptr<lookup>& l, const std::string& host, const std::string& port,
                net_resolver resolve) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked = resolve(host.c_str(), port.c_str(), &hints, &found);
  const int sys_code = net_last_code();
  std::lock_guard<std::mutex> hold(l->m);
  if (l->abandoned) {
    if (looked == 0) freeaddrinfo(found);
    return;
  }
  l->looked = looked;
  l->sys_code = sys_code;
  l->found = looked == 0 ? found : nullptr;
  l->done = true;
#if defined(_WIN32)
  l->finished.notify_all();
#else
  const char b = 1;
  (void)!write(l->ready[1], &b, 1);
#endif
}

// Starts the look-up's thread; false when none could be started.
bool start_lookup(const std::shared_ptr<lookup>& l, const char* host, const char* port,
                  net_resolver resolve) {
#if !defined(_WIN32)
  if (pipe2(l->ready, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The signals go to the thread that waits: the new one inherits the mask.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signo);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
#endif
  bool started = true;
  try {
    std::thread(run_lookup, l, std::string(host), std::string(port), resolve).detach();
  } catch (const std::system_error&) {
    started = false;
  }
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
  return started;
}

// The system's own look-up, by a pointer of the one type on every system.
int system_lookup(const char* host, const char* port, const addrinfo* hints, addrinfo** found) {
  return getaddrinfo(host, port, hints, found);
}

lookup_end look_up(const char* host, const char* port, net_resolver resolve, lookup_found& result) {
  auto l = std::make_shared<lookup>();
  if (!start_lookup(l, host, port, resolve)) {
    run_lookup(l, host, port, resolve);  // no thread to spare: in this one
  } else {
#if defined(_WIN32)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOOKUP_MS);
    std::unique_lock<std::mutex> hold(l->m);
    while (!l->done && !stop_requested() && std::chrono::steady_clock::now() < deadline)
      l->finished.wait_for(hold, std::chrono::milliseconds(SLICE_MS));
    hold.unlock();
#else
    pollfd p = {l->ready[0], POLLIN, 0};
    poll_unless_stopped(&p, 1, LOOKUP_MS);
#endif
  }
  std::lock_guard<std::mutex> hold(l->m);
  if (!l->done) {
    l->abandoned = true;
    return stop_requested() ? lookup_end::stopped : lookup_end::too_long;
  }
  result.looked = l->looked;
  result.sys_code = l->sys_code;
  result.found = l->found;
  l->found = nullptr;
  return lookup_end::done;
}

}  // namespace

int net_connect(const char* host, const char* port, int timeout_ms, net_sock* out,
                std::string* lookup_error, net_resolver resolve) {
  *out = NET_NO_SOCKET;
  if (!started()) return net_last_code();
  lookup_found l;
  const lookup_end end = look_up(host, port, resolve != nullptr ? resolve : system_lookup, l);
  if (end == lookup_end::stopped) return net_interrupt_code();
  if (end == lookup_end::too_long) {
    char text[80];
    std::snprintf(text, sizeof text, "no answer from the name service in %d s", LOOKUP_MS / 1000);
    *lookup_error = text;
    return -1;
  }
  const int looked = l.looked;
  addrinfo* found = l.found;
  if (looked != 0) {
#if defined(_WIN32)
    char text[256];
    net_error_text(looked, text, sizeof text);
    *lookup_error = text;
    return looked;
#else
    if (looked == EAI_SYSTEM) return l.sys_code;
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
  const int ready = poll_unless_stopped(&p, 1, timeout_ms);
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

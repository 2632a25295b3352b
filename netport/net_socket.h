// The few socket calls a network port makes, over BSD sockets or Winsock,
// so that one source serves both. Every wait is bounded by its caller's
// milliseconds; error codes are the system's (errno, or WSAGetLastError on
// Windows), with the host name look-up's own failures reported as text.
//
//   net_connect     resolve host and port and connect within timeout_ms
//                   (every address in turn); 0, or the code of the last failure.
//                   The look-up (getaddrinfo unless resolve names another)
//                   ends at a Ctrl-C, with the interrupt code, however long
//                   the name service takes, and gives up after 20 s
//   net_wait        wait until readable (or writable): 1 ready, 0 time-out,
//                   -1 failure (a Ctrl-C counts as one, code net_interrupt_code,
//                   and ends the wait at once)
//   net_send/recv   one non-blocking call: bytes moved, 0 for an orderly
//                   close (recv), -1 with net_last_code set
//   net_would_block whether a code means "not now"
//   net_close       release the socket
//   net_error_text  the system's text for a code
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct addrinfo;

using net_sock = std::uintptr_t;
using net_resolver = int (*)(const char* host, const char* port, const addrinfo* hints,
                             addrinfo** found);
constexpr net_sock NET_NO_SOCKET = ~static_cast<net_sock>(0);

int net_connect(const char* host, const char* port, int timeout_ms, net_sock* out,
                std::string* lookup_error, net_resolver resolve = nullptr);
int net_wait(net_sock s, bool for_write, int timeout_ms);
long net_send(net_sock s, const void* buf, std::size_t len);
long net_recv(net_sock s, void* buf, std::size_t len);
int net_last_code();
int net_interrupt_code();
bool net_would_block(int code);
bool net_connection_lost(int code);
void net_close(net_sock s);
void net_error_text(int code, char* buf, std::size_t size);

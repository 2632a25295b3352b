#include "ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

// Returns 0 when bind or getsockname fails. The socket is closed before returning, so the port is
// only known to be free at that moment and another process may bind it before ser2net does.
int free_loopback_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

std::string ser2net_path() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

// A listening socket on the port shows in /proc/net/tcp with state 0A.
bool wait_listening(int port, int timeout_ms) {
  char wanted[32];
  // The loopback address is matched in the byte order /proc/net/tcp prints it, and the port in
  // four upper-case hex digits: port 19200 gives "0100007F:4B00".
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // Reopened on each pass, every 20 ms, so that each pass reads the current list of sockets.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local == wanted && state == "0A") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

ser2net_server::ser2net_server(const std::string& device, long rate) {
  const std::string program = ser2net_path();
  if (program.empty()) return;
  telnet_port_ = free_loopback_port();
  // The first socket is already closed, so the second call can get the same port back; the loop
  // asks again until the two ports differ.
  do raw_port_ = free_loopback_port();
  while (raw_port_ == telnet_port_);
  // For example, "/dev/pts/3" at 19200 gives "serialdev,/dev/pts/3,19200n81,local".
  const std::string connector = "serialdev," + device + "," + std::to_string(rate) + "n81,local";
  const std::string yaml =
      dir_.write("ser2net.yaml", "connection: &device\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                     std::to_string(telnet_port_) + "\n  connector: " + connector +
                                     "\n  options:\n    chardelay: false\n"
                                     "connection: &raw\n  accepter: tcp,127.0.0.1," +
                                     std::to_string(raw_port_) + "\n  connector: " + connector +
                                     "\n  options:\n    chardelay: false\n");
  const std::string log = dir_.path() + "/ser2net.log";
  pid_ = fork();
  if (pid_ == 0) {
    // dup2 leaves the copies without close-on-exec, so descriptors 0, 1 and 2 reach ser2net while
    // the originals close at exec.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (none >= 0) dup2(none, 0);
    execl(program.c_str(), program.c_str(), "-n", "-d", "-c", yaml.c_str(), "-P",
          (dir_.path() + "/ser2net.pid").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // If exec fails, the child exits with 127, nothing listens, and ok_ stays false after up to 5 s
  // per port.
  ok_ = pid_ > 0 && wait_listening(telnet_port_, 5000) && wait_listening(raw_port_, 5000);
}

void ser2net_server::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

ser2net_server::~ser2net_server() { kill(); }

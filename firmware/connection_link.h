// The firmware update's port as the record exchange sees it
// (record_exchange.h): the connection's reads, writes and probes, the
// reconnects of a network port, the progress line and the journal.
//
// The first Ctrl-C of the transfer only warns: stopping leaves the device
// without complete firmware. A second within five seconds of the
// connection's clock stops, as does a request to end the process; every
// wait goes on after a first one.
//
//   transfer_interrupts       whether the transfer goes on after a Ctrl-C
//   connection_link           the record_link over a connection
//   connection_link::gave_up  the link did not come back: its loss is the
//                             one the shell tells
#pragma once

#include <chrono>
#include <cstdint>

#include "connection.h"
#include "journal.h"
#include "record_exchange.h"

class transfer_interrupts {
 public:
  // After an interrupt stopped the link: true to go on (warned, cleared).
  bool go_on(connection& c);

 private:
  bool warned_ = false;
  std::int64_t warned_at_ = 0;
};

class connection_link final : public record_link {
 public:
  connection_link(connection& c, journal_keeper& journal)
      : c_(c), journal_(journal), network_(on_network_port(c)), start_(c.clock()) {}

  const char* name() const override { return c_.port_name; }
  bool network() const override { return network_; }
  long now_ms() override;
  long answer_ms() override;
  link_io send(const char* line, std::size_t len) override;
  link_io await(int window_ms, unsigned char* byte) override;
  link_io probe(long limit_ms) override;
  void drop(bool silent) override;
  link_io pause(long ms) override;
  link_io reopen() override;
  void progress(unsigned acked, unsigned total) override;
  void gave_up() { c_.stop = loss_; }

 private:
  link_io stopped() const;
  link_io interrupted();

  connection& c_;
  journal_keeper& journal_;
  const bool network_;
  const std::int64_t start_;
  const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  transfer_interrupts interrupts_;
  link_stop loss_;  // kept until the link comes back
};

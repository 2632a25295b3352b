// What an RFC 2217 server sends, decoded into a network port: the device's
// bytes, the option requests answered, the COM-PORT-OPTION answers kept.
//
// The input: a flags byte (bit 0: the client has made its offers, as the
// session's start does), a count byte (its low 5 bits: how many chunk sizes
// follow), the chunk sizes, then the server's bytes. They are decoded once in
// one piece and once cut into chunks of those sizes in turn, as reads may cut
// them. Both must leave the same device bytes, the same answers and the same
// option states; the answers grow no faster than the bytes that ask for
// them; no option ends agreed that the port does not take, and one already
// agreed is not acknowledged again (that is how telnet peers loop). The
// device's bytes escaped again, and each COM-PORT-OPTION body encoded again,
// must decode to themselves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net_port.h"

using namespace telnet;

namespace {

struct option_event {
  std::uint8_t verb;
  std::uint8_t opt;
  bool operator==(const option_event&) const = default;
};

// The port, with what the decoder reported to it.
struct recording_port : net_port {
  std::vector<option_event> options;
  std::vector<std::string> bodies;

  void option(std::uint8_t verb, std::uint8_t opt) override {
    options.push_back({verb, opt});
    net_port::option(verb, opt);
  }
  void subnegotiation(const std::uint8_t* body, std::size_t len) override {
    bodies.emplace_back(reinterpret_cast<const char*>(body), len);
    net_port::subnegotiation(body, len);
  }
};

// A decoder that must report nothing but data.
struct data_only : telnet_handler {
  void option(std::uint8_t, std::uint8_t) override {
    fuzz_check(false, "escaped data decodes as data");
  }
  void subnegotiation(const std::uint8_t*, std::size_t) override {
    fuzz_check(false, "escaped data decodes as data");
  }
};

// One sub-negotiation and nothing else.
struct one_body : telnet_handler {
  std::vector<std::string> bodies;
  void option(std::uint8_t, std::uint8_t) override {
    fuzz_check(false, "an encoded sub-negotiation holds no option request");
  }
  void subnegotiation(const std::uint8_t* body, std::size_t len) override {
    bodies.emplace_back(reinterpret_cast<const char*>(body), len);
  }
};

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// As negotiate leaves the port once its offers are sent.
void offers_made(net_port& p) {
  p.us[OPT_BINARY] = p.him[OPT_BINARY] = p.us[OPT_COM_PORT] = opt_state::asked;
}

// Feeds in chunks of the sizes given, in turn; a size of 0 is a read that
// brought nothing.
template <typename Feed>
void in_chunks(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
               Feed feed) {
  std::size_t done = 0;
  std::size_t empty = 0;
  for (std::size_t i = 0; done < size; ++i) {
    std::size_t n = cuts.empty() ? size : cuts[i % cuts.size()];
    if (n > size - done) n = size - done;
    feed(data + done, n);
    done += n;
    // A whole round of empty reads: the rest comes in one.
    empty = n == 0 ? empty + 1 : 0;
    if (empty == cuts.size() && done < size) {
      feed(data + done, size - done);
      done = size;
    }
  }
}

void same_port(const recording_port& a, const recording_port& b) {
  fuzz_check(a.pending == b.pending, "the device's bytes do not depend on the cuts");
  fuzz_check(a.replies == b.replies, "the answers do not depend on the cuts");
  fuzz_check(a.options == b.options, "the option requests do not depend on the cuts");
  fuzz_check(a.bodies == b.bodies, "the sub-negotiations do not depend on the cuts");
  fuzz_check(
      std::memcmp(a.us, b.us, sizeof a.us) == 0 && std::memcmp(a.him, b.him, sizeof a.him) == 0,
      "the option states do not depend on the cuts");
  fuzz_check(std::memcmp(a.answered, b.answered, sizeof a.answered) == 0 &&
                 std::memcmp(a.answer, b.answer, sizeof a.answer) == 0,
             "the COM-PORT-OPTION answers do not depend on the cuts");
}

// Only BINARY and COM-PORT-OPTION are ours to enable, BINARY and
// SUPPRESS-GO-AHEAD the server's; a state already in force is not answered.
void settled(recording_port& p) {
  for (int o = 0; o < 256; ++o) {
    const auto opt = static_cast<std::uint8_t>(o);
    fuzz_check(p.us[o] != opt_state::on || opt == OPT_BINARY || opt == OPT_COM_PORT,
               "the client enables only BINARY and COM-PORT-OPTION");
    fuzz_check(p.him[o] != opt_state::on || opt == OPT_BINARY || opt == OPT_SGA,
               "the server may enable only BINARY and SUPPRESS-GO-AHEAD");
    const std::size_t before = p.replies.size();
    if (p.us[o] == opt_state::on) p.net_port::option(DO, opt);
    if (p.us[o] == opt_state::off) p.net_port::option(DONT, opt);
    if (p.him[o] == opt_state::on) p.net_port::option(WILL, opt);
    if (p.him[o] == opt_state::off) p.net_port::option(WONT, opt);
    fuzz_check(p.replies.size() == before, "a state already in force is not acknowledged");
  }
}

void round_trips(const recording_port& p, const std::vector<std::size_t>& cuts) {
  const std::string wire = telnet_escape(bytes(p.pending), p.pending.size());
  telnet_decoder decoder;
  data_only none;
  std::string back;
  in_chunks(bytes(wire), wire.size(), cuts,
            [&](const std::uint8_t* d, std::size_t n) { decoder.feed(d, n, back, none); });
  fuzz_check(back == p.pending, "escaped data decodes to itself");

  for (const std::string& body : p.bodies) {
    if (body.size() < 2 || body.size() >= telnet_decoder::SB_LIMIT) continue;
    const std::string sb =
        telnet_subneg(static_cast<std::uint8_t>(body[0]), static_cast<std::uint8_t>(body[1]),
                      bytes(body) + 2, body.size() - 2);
    telnet_decoder again;
    one_body got;
    std::string data;
    again.feed(bytes(sb), sb.size(), data, got);
    fuzz_check(data.empty() && got.bodies.size() == 1 && got.bodies[0] == body,
               "an encoded sub-negotiation decodes to its body");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool offered = (data[0] & 1) != 0;
  std::size_t count = data[1] & 31u;
  data += 2;
  size -= 2;
  if (count > size) count = size;
  const std::vector<std::size_t> cuts(data, data + count);
  data += count;
  size -= count;

  recording_port whole;
  recording_port cut;
  if (offered) {
    offers_made(whole);
    offers_made(cut);
  }
  whole.decoder.feed(data, size, whole.pending, whole);
  std::size_t fed = 0;
  in_chunks(data, size, cuts, [&](const std::uint8_t* d, std::size_t n) {
    const std::size_t before = cut.replies.size();
    cut.decoder.feed(d, n, cut.pending, cut);
    // A 3-byte answer per 3-byte request, one begun in the chunk before.
    fuzz_check(cut.replies.size() - before <= n + 2, "the answers grow with the requests");
    fed += n;
  });
  fuzz_check(fed == size, "every byte is fed");
  same_port(whole, cut);
  fuzz_check(whole.replies.size() <= size && whole.pending.size() <= size,
             "nothing is answered or kept beyond what came");
  round_trips(whole, cuts);
  settled(whole);
  return 0;
}

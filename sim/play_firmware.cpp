// The firmware loader's play loop: "reset" restarts the device into its loader, which
// takes the update (firmware_side, the state machine) until the end-of-file record is
// acknowledged. Then it goes on answering record lines (a record sent again
// whose answer a link lost is acknowledged again) until a byte that begins
// no record hands the line, that byte included, back to the console; with
// --fw-start-after-eof the application starts at once and a record sent
// again gets no answer, as a loader that jumps to the firmware would leave
// it. A loader left short of that end restarts on the next update's
// "reset", as a device power-cycled by its operator would come up in its
// loader again; with --fw-keep-loader it answers the interrupt's and the
// reset's lines with fault replies and sends no prompt, as a real loader in
// the middle of a transfer may, so only a resume goes on.
//
// Answers may wait: the flash write of each data record, and every Nth line
// a slow one (a page erase, a busy flash). The memory the loader kept can be
// written to a file after each record that changes it, for a test to compare
// with the file's.
#include <cstdio>
#include <cstdlib>

#include "device_protocol.h"
#include "firmware_side.h"
#include "sides.h"

const sim_option firmware_options[] = {
    {"fw-reset-ms", "MS", "restart time after \"reset\" before the loader prompt (default 500)"},
    {"fw-no-prompt", nullptr, "the loader sends no prompt"},
    {"fw-prompt", "BYTES", "the loader prompt (C escapes; default \\x05)"},
    {"fw-no-sync-ack", nullptr, "do not acknowledge the sync character"},
    {"fw-sync-reply", "BYTES", "the answer to the sync character (default \\x06)"},
    {"fw-no-ident-ack", nullptr, "do not acknowledge the identifier"},
    {"fw-ident-reply", "BYTES", "the answer to the identifier (default \\x06)"},
    {"fw-save", "FILE", "append each record line received to FILE, one a line, without its CR"},
    {"fw-replies", "N:HH,...",
     "answer the Nth record line received (resends count) with byte HH; 00: no answer"},
    {"fw-write-ms", "MS", "answer each good data record MS ms late (the flash write)"},
    {"fw-slow", "N:MS", "answer every Nth record line received MS ms late (more)"},
    {"fw-image", "FILE", "write the memory the acknowledged data records wrote to FILE"},
    {"fw-start-after-eof", nullptr,
     "start the firmware once the end-of-file record is acknowledged: no more answers"},
    {"fw-keep-loader", nullptr,
     "mid-transfer, answer the interrupt and \"reset\" with fault replies and no prompt"},
    {nullptr, nullptr, nullptr},
};

namespace {

// "N:MS" into its two numbers; false when it is not that.
bool parse_slow(const std::string& text, long* every, long* ms) {
  char* end = nullptr;
  *every = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != ':' || *every < 1) return false;
  const char* from = end + 1;
  *ms = std::strtol(from, &end, 10);
  return end != from && *end == '\0' && *ms >= 0;
}

// Written aside and renamed, so a reader never sees half an image.
void write_image(const std::string& path, const firmware_side& loader) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return;
  const std::string text = fw_image_text(loader.image());
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) == 0 && written) std::rename(temp.c_str(), path.c_str());
}

}  // namespace

void play_firmware(sim_link& link) {
  fw_sim_options options;
  options.prompt = sim_flag("fw-no-prompt") ? "" : sim_bytes("fw-prompt", options.prompt);
  options.sync_reply =
      sim_flag("fw-no-sync-ack") ? "" : sim_bytes("fw-sync-reply", options.sync_reply);
  options.ident_reply =
      sim_flag("fw-no-ident-ack") ? "" : sim_bytes("fw-ident-reply", options.ident_reply);
  options.keep_loader = sim_flag("fw-keep-loader");
  const std::string planted = sim_text("fw-replies", "");
  if (!fw_parse_replies(planted, options.line_replies))
    std::fprintf(stderr, "zentrosim: --fw-replies %s is not N:HH,... (ignored)\n", planted.c_str());

  long slow_every = 0, slow_ms = 0;
  const std::string slow = sim_text("fw-slow", "");
  if (!slow.empty() && !parse_slow(slow, &slow_every, &slow_ms))
    std::fprintf(stderr, "zentrosim: --fw-slow %s is not N:MS (ignored)\n", slow.c_str());
  const int write_ms = static_cast<int>(sim_number("fw-write-ms", 0));
  const bool start_after_eof = sim_flag("fw-start-after-eof");
  const std::string image_path = sim_text("fw-image", "");

  // Each line is saved as it comes, so an update cut short leaves its part.
  const std::string save_path = sim_text("fw-save", "");
  std::FILE* save = save_path.empty() ? nullptr : std::fopen(save_path.c_str(), "a");
  std::size_t saved = 0;

  firmware_side loader(options);
  // The loader always talks at its own fixed rate, whatever the console ran at.
  link.set_rate(FW_LOADER_RATE);
  const int reset_ms = static_cast<int>(sim_number("fw-reset-ms", 500));
  link.pause_ms(reset_ms);
  link.put(loader.reset());
  if (!image_path.empty()) write_image(image_path, loader);
  for (;;) {
    if (loader.finished() && start_after_eof) break;
    const int c = link.get(-1);
    if (c < 0) break;
    if (loader.finished() && !loader.mid_line() && c != ':') {
      link.give_back(static_cast<unsigned char>(c));  // a command: the firmware takes the line
      break;
    }
    const auto byte = static_cast<std::uint8_t>(c);
    const long written = loader.data_written();
    const bool finished = loader.finished();
    std::string answers;
    loader.feed(&byte, 1, answers);
    if (loader.take_power_cycle()) {
      link.note("power cycle: the loader starts again");
      link.pause_ms(reset_ms);
      link.put(loader.reset());
      continue;
    }
    for (; save != nullptr && saved < loader.lines().size(); ++saved) {
      std::fprintf(save, "%s\n", loader.lines()[saved].text.c_str());
      std::fflush(save);
    }
    if (loader.finished() != finished) link.note("end-of-file record acknowledged");
    if (!image_path.empty() && (loader.data_written() != written || loader.finished() != finished))
      write_image(image_path, loader);
    if (answers.empty()) continue;
    int late_ms = loader.data_written() != written ? write_ms : 0;
    if (slow_every > 0 && c == '\r' && loader.lines().size() % slow_every == 0)
      late_ms += static_cast<int>(slow_ms);
    if (late_ms > 0) link.pause_ms(late_ms);
    link.put(answers);
  }
  if (save != nullptr) std::fclose(save);
}

// The simulated loader's own checks, which a verified file never reaches
// through the host: a damaged line in transit must still be refused.
#include "firmware_side.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fault_site.h"
#include "file_text.h"
#include "firmware_texts.h"

namespace {

std::string feed(firmware_side& side, const std::string& bytes) {
  std::string answers;
  side.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), answers);
  return answers;
}

}  // namespace

TEST(FirmwareSide, HandshakeThenRecordReplies) {
  firmware_side side;
  EXPECT_EQ(side.reset(), "\x05");
  EXPECT_EQ(feed(side, "x\x16"), "\x06");  // bytes before the sync are ignored
  EXPECT_EQ(feed(side, "ZeTrVa1.1"), "\x15");
  EXPECT_EQ(feed(side, "ZeTrVa1.0"), "\x06");
  const struct {
    const char* line;
    char reply;
  } cases[] = {
      {":0400000001020304F2\r", 0x06}, {"0400000001020304F2\r", 0x11},
      {":0400000001020304F3\r", 0x12}, {":0500000001020304F1\r", 0x15},
      {":04000000010203G4F2\r", 0x15}, {":00000001FF\r", 0x06},
  };
  for (const auto& c : cases) EXPECT_EQ(feed(side, c.line), std::string(1, c.reply)) << c.line;
  EXPECT_TRUE(side.finished());
  ASSERT_EQ(side.lines().size(), 6u);
  EXPECT_EQ(side.lines()[0].text, ":0400000001020304F2");
}

TEST(FirmwareSide, PlantedRepliesAndOtherAnswers) {
  fw_sim_options options;
  ASSERT_TRUE(fw_parse_replies("2:17,3:00", options.line_replies));
  for (const char* bad : {"0:06", "2", "2:1ff", "2:", "x:06", "2:06;3:06"})
    EXPECT_FALSE(fw_parse_replies(bad, options.line_replies)) << bad;
  EXPECT_EQ(options.line_replies.size(), 2u);  // the bad lists changed nothing
  // Strings built, then moved in: GCC 12 at -O3 takes assigning a literal
  // to a std::string for an overlapping copy (-Wrestrict).
  options.prompt = std::string("xyz\x05");
  options.sync_reply = std::string("?");
  options.ident_reply = std::string();

  firmware_side side(options);
  EXPECT_EQ(side.reset(), "xyz\x05");
  EXPECT_EQ(feed(side, "\x16"), "?");
  EXPECT_EQ(feed(side, "ZeTrVa1.0"), "");
  const std::string good = ":00000001FF\r";
  EXPECT_EQ(feed(side, good), "\x06");
  EXPECT_EQ(feed(side, good), "\x17");
  EXPECT_EQ(feed(side, good), "");  // 00: no reply at all
  EXPECT_EQ(side.lines()[2].reply, -1);
  EXPECT_EQ(feed(side, good), "\x06");
}

// An update stopped part-way leaves the loader without a whole image; the
// next update's "reset" line (after its interrupt, which the loader takes as
// line bytes) is the power cycle, and a finished loader ignores it.
TEST(FirmwareSide, ResetLineRestartsALoaderShortOfAWholeImage) {
  for (const char* stopped_in :
       {"", "\x16", "\x16ZeTrVa1.0", "\x16ZeTrVa1.0:0400000001020304F2\r:04"}) {
    firmware_side side;
    side.reset();
    feed(side, stopped_in);
    EXPECT_FALSE(side.take_power_cycle()) << stopped_in;
    feed(side, "\x03\nreset\n");
    EXPECT_TRUE(side.take_power_cycle()) << stopped_in;
    EXPECT_FALSE(side.take_power_cycle()) << stopped_in;  // once
    EXPECT_EQ(side.reset(), "\x05");
    EXPECT_EQ(feed(side, "\x16"), "\x06") << stopped_in;
    EXPECT_EQ(feed(side, "ZeTrVa1.0"), "\x06") << stopped_in;
    EXPECT_EQ(feed(side, ":00000001FF\r"), "\x06") << stopped_in;
    EXPECT_TRUE(side.finished());
  }
  firmware_side done;
  done.reset();
  feed(done, "\x16ZeTrVa1.0:00000001FF\r");
  ASSERT_TRUE(done.finished());
  feed(done, "reset\n");
  EXPECT_FALSE(done.take_power_cycle());
}

// What a flash would hold: the acknowledged data records at their offsets
// moved by the last extended linear (04) or segment (02) address; a refused
// record writes nothing, a record written again with its bytes changes
// nothing, and the offset wraps inside its 64 KiB window. Records that come
// after the end-of-file record are still read.
TEST(FirmwareSide, KeepsTheMemoryTheAcknowledgedRecordsWrote) {
  firmware_side side;
  side.reset();
  feed(side, "\x16ZeTrVa1.0");
  const struct {
    const char* line;
    char reply;
  } records[] = {
      {":0400000001020304F2\r", 0x06},                           // 0x00000
      {":02000004000AF0\r", 0x06},                               // linear: 0xA0000
      {":02FFFF00AABB9B\r", 0x06},                               // 0xAFFFF, then wraps to 0xA0000
      {":0400100001020304E3\r", 0x12},                           // refused: bad checksum
      {":020000021000EC\r", 0x06},                               // segment: 0x10000
      {":0400100001020304E2\r", 0x06},                           // 0x10010
      {":0400100001020304E2\r", 0x06},                           // the same again
      {":00000001FF\r", 0x06},         {":00000001FF\r", 0x06},  // sent again: still the loader's
  };
  for (const auto& r : records) EXPECT_EQ(feed(side, r.line), std::string(1, r.reply)) << r.line;
  EXPECT_TRUE(side.finished());
  EXPECT_EQ(side.data_written(), 4);
  EXPECT_EQ(fw_image_text(side.image()),
            "00000000 01020304\n"
            "00010010 01020304\n"
            "000A0000 BB\n"
            "000AFFFF AA\n");
}

// The text a test compares: a new line at each gap and after 16 bytes.
TEST(FirmwareSide, ImageTextBreaksAtGapsAndEvery16Bytes) {
  std::map<std::uint32_t, std::uint8_t> image;
  EXPECT_EQ(fw_image_text(image), "");
  for (std::uint32_t a = 0x100; a < 0x112; ++a) image[a] = static_cast<std::uint8_t>(a);
  image[0x200] = 0xEE;
  EXPECT_EQ(fw_image_text(image),
            "00000100 000102030405060708090A0B0C0D0E0F\n"
            "00000110 1011\n"
            "00000200 EE\n");
}

// The tests' own reading of a HEX file agrees with what the loader keeps
// from it: the example firmware (extended addresses and all) and a made
// image with a segment address and a wrap inside its window.
TEST(FirmwareSide, TheTestsReadingOfAFileIsWhatTheLoaderKeeps) {
  const std::string made = ":02000002F0000C\r\n:04FFFE000102030AEF\n" + hex_image(3);
  for (const std::string& hex :
       {slurp((std::filesystem::path(ZENTROHOST_PATH).parent_path() / "examples/zentrovane-fw.hex")
                  .string()),
        made}) {
    firmware_side side;
    side.reset();
    feed(side, "\x16ZeTrVa1.0");
    for (const std::string& line : record_lines(hex)) ASSERT_EQ(feed(side, line + "\r"), "\x06");
    EXPECT_EQ(fw_image_text(side.image()), hex_memory(hex));
    EXPECT_NE(hex_memory(hex), "");
  }
}

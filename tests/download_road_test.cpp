// The road from the example files to the device, inside one process: the
// configuration and rules the utility compiles arrive byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conf_rec.h"
#include "configuration.h"
#include "direct_download.h"
#include "download.h"
#include "download_side.h"
#include "rule_rec.h"
#include "rules.h"

using direct_download::device;

TEST(DownloadRoad, ExampleFilesArriveByteForByte) {
  // Flushing before the capture keeps text already buffered out of the captured output.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  configuration conf;
  rule_set loaded;
  ASSERT_EQ(conf_process(EXAMPLES_DIR "/station.cfg", conf), 0);
  ASSERT_EQ(rules_process(EXAMPLES_DIR "/filter.rul", loaded), 0);
  const conf_record conf_rec = device_record(conf, loaded);
  const rule_record* rule_table = loaded.table;
  download_side side;
  // The direct_download ops route this connection to whatever device points at, so the side must
  // stay alive until the download returns.
  device = &side;
  connection conn(direct_download::ops());
  const int r = dwn_download(conn, conf_rec, rule_table);
  // The download's progress lines are thrown away; capture ends before the asserts so an early
  // return leaves stdout uncaptured.
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, 0);
  ASSERT_TRUE(side.done());

  std::uint8_t wire[CONF_REC_SIZE];
  conf_rec_to_wire(conf_rec, wire);
  EXPECT_EQ(side.conf_bytes(), std::vector<std::uint8_t>(wire, wire + CONF_REC_SIZE));
  ASSERT_GT(conf_rec.rule_count, 0);
  // One fixed-size slot per rule: two rules would give 2 * RULE_REC_SIZE bytes, and each record is
  // encoded into its own slot.
  std::vector<std::uint8_t> rules(conf_rec.rule_count * RULE_REC_SIZE);
  for (int i = 0; i < conf_rec.rule_count; ++i)
    rule_rec_to_wire(rule_table[i], &rules[i * RULE_REC_SIZE]);
  EXPECT_EQ(side.rules_bytes(), rules);

  // The device's copy, decoded, displays as the utility's own does.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // The digi path count comes from the parsed configuration, not from the record that was sent.
  conf_display(conf_rec, conf.digi_path_count);
  path_edit_display(conf_rec);
  rules_display(conf_rec, rule_table);
  const std::string utility_view = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  // The side's kept bytes are decoded and printed here; the output must match the utility's view
  // exactly.
  dwn_print_received(side);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), utility_view);
}

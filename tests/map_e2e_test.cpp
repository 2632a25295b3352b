// "map FILE" through zentrohost: the files it writes, read back by other
// programs (rsvg-convert and a pixel reader for the picture, Python's json
// for the GeoJSON), and every refusal with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "run_program.h"

namespace {

const std::string P = "Command> ";
const std::string STATION = EXAMPLES_DIR "/station.cfg";
const std::string FILTER = EXAMPLES_DIR "/filter.rul";
const std::string SUPPORT = FIXTURES_DIR "/../support";
const char* const RSVG = "/usr/bin/rsvg-convert";
const char* const PYTHON = "/usr/bin/python3";

const std::string DEFAULT_POSITION =
    "\a\aWarning: the station is at the default position (no position in the configuration)\n";
const std::string NO_RULES = "No rules: the map shows the station and the implicit action\n";
const std::string BAD_ENDING =
    "\a\aError: a map is GeoJSON (a name ending in .geojson or .json) or SVG (.svg): ";

// Runs the commands in dir, then exits; gives what followed the start-up text.
std::string session(const temp_dir& dir, const std::string& commands) {
  run_options options;
  options.cwd = dir.path();
  const program_result r = run_host(commands + "exit\n", options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out.substr(0, startup_text().size()), startup_text());
  return r.out.size() >= startup_text().size() ? r.out.substr(startup_text().size()) : r.out;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct rgb {
  int r, g, b;
};

bool greenish(rgb c) { return c.g > 150 && c.g - c.r > 50 && c.g - c.b > 50; }
bool reddish(rgb c) { return c.r > 150 && c.r - c.g > 50 && c.r - c.b > 50; }
bool blueish(rgb c) { return c.b > 180 && c.b - c.r > 100; }

// The picture rendered at 800 pixels wide, and the colours at the points.
std::vector<rgb> render_and_read(const std::string& svg, const std::vector<std::pair<int, int>>& at,
                                 int* height = nullptr) {
  const std::string png = svg + ".png";
  const program_result r = run_program({RSVG, "-w", "800", "-o", png, svg}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> argv = {PYTHON, SUPPORT + "/png_pixels.py", png};
  for (const auto& [x, y] : at) argv.push_back(std::to_string(x) + "," + std::to_string(y));
  const program_result px = run_program(argv, "");
  EXPECT_EQ(px.status, 0) << px.err;
  std::istringstream in(px.out);
  int w = 0, h = 0;
  in >> w >> h;
  EXPECT_EQ(w, 800);
  if (height != nullptr) *height = h;
  std::vector<rgb> colours;
  rgb c{};
  while (in >> c.r >> c.g >> c.b) colours.push_back(c);
  EXPECT_EQ(colours.size(), at.size());
  colours.resize(at.size());
  return colours;
}

bool tools_present() { return access(RSVG, X_OK) == 0 && access(PYTHON, X_OK) == 0; }

#define SKIP_WITHOUT_TOOLS()                                                                      \
  if (!tools_present())                                                                           \
  GTEST_SKIP() << "rsvg-convert or python3 is missing: install the Debian packages librsvg2-bin " \
                  "and python3 (scripts/install-deps.sh test does)"

}  // namespace

// A station with a pass circle due north of it and a drop sector to its
// south-east. Down the station's meridian (the picture's middle column) the
// circle's green runs from its near edge to its far edge: its middle stands
// for the circle's centre, 13.81 miles away, its length for the diameter,
// and that scale puts the sector's red where its bearings and ranges are.
TEST(MapSvg, ShapesWhereTheirRulesSayByPixel) {
  SKIP_WITHOUT_TOOLS();
  temp_dir dir;
  dir.write("s.cfg", "call n0call\nssid 4\nposition 45:30:00 -122:16:12\n");
  // Centre 0.2 degrees north (13.82 mi): the circle spans 5.82 to 21.82 mi.
  dir.write("r.rul",
            "implicit drop\npass circle 8, 45:42:00, -122:16:12\n"
            "drop sector 90:00:00, 180:00:00, 2 10\npass destin APRS\n");
  const std::string out = session(dir, "configure s.cfg\nrules r.rul\nmap m.svg\n");
  EXPECT_EQ(out, P + "Configuration items processed 3\n" + P + "Rules processed 3, implicit 1\n" +
                     P + "Map written to m.svg: area rules drawn 2, rules on calls listed 1\n" + P);

  std::vector<std::pair<int, int>> at = {{400, 300}, {400, 500}, {250, 150}, {550, 150}};
  for (int y = 0; y < 300; ++y) at.push_back({400, y});
  const std::vector<rgb> c = render_and_read(dir.path() + "/m.svg", at);
  EXPECT_TRUE(blueish(c[0])) << "station marker at the centre: " << c[0].r << " " << c[0].g << " "
                             << c[0].b;
  for (int i = 1; i < 4; ++i) {
    EXPECT_FALSE(greenish(c[i])) << at[i].first << "," << at[i].second;
    EXPECT_FALSE(reddish(c[i])) << at[i].first << "," << at[i].second;
  }
  // The circle's edge is drawn darker: any green counts.
  int top = -1, bottom = -1;
  for (int y = 0; y < 300; ++y) {
    const rgb p = c[4 + y];
    if (p.g - p.r <= 50 || p.g - p.b <= 50) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  ASSERT_GE(top, 0) << "no green down the middle column";
  // 0.2 degrees of latitude there are 13.81 miles.
  const double px_per_mi = (300 - (top + bottom) / 2.0) / 13.81;
  EXPECT_NEAR((bottom - top) / 2.0 / px_per_mi, 8, 0.2) << top << " " << bottom;
  // Every bounded shape fits within 270 pixels of the station, with a margin.
  EXPECT_NEAR(px_per_mi, 270 / ((13.81 + 8) * 1.15), 0.2);

  // Inside the sector (bearings 90 to 180, 2 to 10 mi) and just outside it.
  auto spot = [&](double bearing, double miles) {
    const double a = bearing * 3.14159265358979 / 180;
    return std::pair<int, int>{
        static_cast<int>(std::lround(400 + std::sin(a) * miles * px_per_mi)),
        static_cast<int>(std::lround(300 - std::cos(a) * miles * px_per_mi))};
  };
  const std::vector<std::pair<int, int>> inside = {spot(100, 8), spot(170, 4), spot(120, 9)};
  const std::vector<std::pair<int, int>> outside = {spot(80, 6), spot(190, 6), spot(135, 12),
                                                    spot(300, 6)};
  std::vector<std::pair<int, int>> both = inside;
  both.insert(both.end(), outside.begin(), outside.end());
  const std::vector<rgb> s = render_and_read(dir.path() + "/m.svg", both);
  for (std::size_t i = 0; i < both.size(); ++i)
    EXPECT_EQ(reddish(s[i]), i < inside.size()) << both[i].first << "," << both[i].second << ": "
                                                << s[i].r << " " << s[i].g << " " << s[i].b;
}

// The example files: the picture renders with the station at the centre, and
// the GeoJSON holds the station and one polygon per area rule, longitude
// first, closed and counter-clockwise, on the rules' own numbers.
TEST(MapExamples, SvgAndGeoJsonOfTheExampleFiles) {
  SKIP_WITHOUT_TOOLS();
  temp_dir dir;
  const std::string far =
      "\a\aWarning: rule 5 (circle, line 24) lies 948 miles from the station\n"
      "\a\aWarning: rule 6 (compass, line 27) lies 973 miles from the station\n"
      "\a\aWarning: rule 7 (rectangle, line 30) lies 950 miles from the station\n";
  const std::string out = session(dir, "configure " + STATION + "\nrules " + FILTER +
                                           "\nmap station.svg\nmap station.geojson\n");
  EXPECT_EQ(out, P + "Configuration items processed 32\n" + P + "Rules processed 11, implicit 1\n" +
                     P + far +
                     "Map written to station.svg: area rules drawn 5, rules on calls listed 6\n" +
                     P + far +
                     "Map written to station.geojson: area rules drawn 5, rules on calls listed "
                     "6\n" +
                     P);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"station.geojson", "station.svg"}));
  const std::vector<rgb> c = render_and_read(dir.path() + "/station.svg", {{400, 300}});
  EXPECT_TRUE(blueish(c[0]));

  const program_result g =
      run_program({PYTHON, SUPPORT + "/geojson_summary.py", dir.path() + "/station.geojson"}, "");
  ASSERT_EQ(g.status, 0) << g.err;
  std::istringstream lines(g.out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), 10u) << g.out;
  EXPECT_EQ(got[0], "type FeatureCollection");
  EXPECT_EQ(got[1], "features 6");
  EXPECT_EQ(got[2], "implicit drop");
  EXPECT_EQ(got[3], "call_rules 6");
  double lon = 0, lat = 0;
  char call[16] = "";
  ASSERT_EQ(std::sscanf(got[4].c_str(), "station %lf %lf %15s", &lon, &lat, call), 3) << got[4];
  EXPECT_NEAR(lon, -104.985336, 1e-5);  // longitude first
  EXPECT_NEAR(lat, 39.404415, 1e-5);
  EXPECT_STREQ(call, "N0CALL-4");

  struct expected_rule {
    const char* head;  // number, action, kind, line, rings, closed, counter-clockwise
    double min_lon, min_lat, max_lon, max_lat;
    double near_mi, far_mi;  // from its lat/lon; -1 when it has none
  };
  const expected_rule rules[] = {
      // 25 miles are 0.3621 degrees of latitude there and 0.5156 of longitude.
      {"rule 5 pass circle 24 1 1 1", -122.7656, 45.1379, -121.7344, 45.8621, 25, 25},
      {"rule 6 drop compass 27 1 1 1", NAN, NAN, -122.25, NAN, 0, NAN},
      {"rule 7 pass rectangle 30 1 1 1", -123, 45, -122, 46, -1, -1},
      {"rule 8 drop sector 33 1 1 1", NAN, NAN, NAN, NAN, -1, -1},
      {"rule 9 drop sector 34 1 1 1", NAN, NAN, NAN, NAN, -1, -1},
  };
  for (std::size_t i = 0; i < std::size(rules); ++i) {
    const std::string& l = got[5 + i];
    const std::string head = rules[i].head;
    ASSERT_EQ(l.substr(0, head.size()), head) << l;
    double v[6];
    ASSERT_EQ(std::sscanf(l.c_str() + head.size(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2],
                          &v[3], &v[4], &v[5]),
              6)
        << l;
    const double want[6] = {rules[i].min_lon, rules[i].min_lat, rules[i].max_lon,
                            rules[i].max_lat, rules[i].near_mi, rules[i].far_mi};
    // Bounds to 0.001 degrees; ranges on a sphere to half a per cent.
    for (int k = 0; k < 6; ++k) {
      if (std::isnan(want[k])) continue;
      EXPECT_NEAR(v[k], want[k], k < 4 ? 0.001 : 0.005 * 25) << l << " column " << k;
    }
  }
}

TEST(MapCommandErrors, EachRefusalSaysWhyAndWritesNothing) {
  temp_dir dir;
  dir.write("r.json", "pass circle 5, 1D, 1D\n");
  dir.write("s.svg", "position 1:00:00 1:00:00\n");
  std::filesystem::create_directory(dir.path() + "/taken.svg");
  dir.write("plain", "");
  const struct {
    const char* commands;
    std::string out;
  } cases[] = {
      {"map\n", "\a\aError: missing argument: file_name\n"},
      {"map station.png\n", BAD_ENDING + "station.png\n"},
      {"map station\n", BAD_ENDING + "station\n"},
      {"rules r.json\nmap r.json\n",
       "Rules processed 1, implicit 0\n" + P +
           "\a\aError: r.json is the rules file of this session: the map is not written over it\n"},
      {"rules r.json\nmap ./r.json\n",
       "Rules processed 1, implicit 0\n" + P +
           "\a\aError: ./r.json is the rules file of this session: the map is not written over "
           "it\n"},
      {"configure s.svg\nmap s.svg\n",
       "Configuration items processed 1\n" + P +
           "\a\aError: s.svg is the configuration file of this session: the map is not written "
           "over it\n"},
      {"configure s.svg\nmap missing/m.svg\n",
       "Configuration items processed 1\n" + P + NO_RULES +
           "\a\aError: cannot write missing/m.svg: No such file or directory\n"},
      {"configure s.svg\nmap plain/m.geojson\n",
       "Configuration items processed 1\n" + P + NO_RULES +
           "\a\aError: cannot write plain/m.geojson: Not a directory\n"},
      // Written beside it, then not renamed over a folder: the part is removed.
      {"configure s.svg\nmap taken.svg\n",
       "Configuration items processed 1\n" + P + NO_RULES +
           "\a\aError: cannot write taken.svg: Is a directory\n"},
  };
  const std::vector<std::string> before = files_in(dir.path());
  for (const auto& c : cases) {
    EXPECT_EQ(session(dir, c.commands), P + c.out + P) << c.commands;
    EXPECT_EQ(files_in(dir.path()), before) << c.commands;
  }
  EXPECT_EQ(slurp(dir.path() + "/r.json"), "pass circle 5, 1D, 1D\n");
  EXPECT_EQ(slurp(dir.path() + "/s.svg"), "position 1:00:00 1:00:00\n");
}

// Nothing loaded: the station at the default position, the implicit action
// only; both kinds of file are still written, and a second map replaces the first whole.
TEST(MapCommandErrors, NothingLoadedStillDrawsTheStation) {
  SKIP_WITHOUT_TOOLS();
  temp_dir dir;
  const std::string out = session(dir, "map m.svg\nmap m.json\nmap m.json\n");
  const std::string written = DEFAULT_POSITION + NO_RULES;
  EXPECT_EQ(
      out, P + written + "Map written to m.svg: area rules drawn 0, rules on calls listed 0\n" + P +
               written + "Map written to m.json: area rules drawn 0, rules on calls listed 0\n" +
               P + written +
               "Map written to m.json: area rules drawn 0, rules on calls listed 0\n" + P);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"m.json", "m.svg"}));
  EXPECT_TRUE(blueish(render_and_read(dir.path() + "/m.svg", {{400, 300}})[0]));
  const program_result g =
      run_program({PYTHON, SUPPORT + "/geojson_summary.py", dir.path() + "/m.json"}, "");
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out,
            "type FeatureCollection\nfeatures 1\nimplicit not set\ncall_rules 0\n"
            "station 0.0 0.0 NOTSET\n");
}

// The map's shapes and projection against GeographicLib's GeodSolve, and the
// warnings "map" gives for what is probably a mistake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "geodesy.h"
#include "geojson_writer.h"
#include "map_command.h"
#include "run_program.h"
#include "shapes.h"
#include "svg_writer.h"

namespace {

const char* const GEODSOLVE = "/usr/bin/GeodSolve";

struct geodesic {
  double azimuth;  // at the first point, degrees clockwise from north
  double metres;
};

// GeodSolve's inverse solution (WGS 84) from one point to each of the others.
std::vector<geodesic> inverse(geo_point from, const std::vector<geo_point>& to) {
  std::string input;
  char line[128];
  for (const geo_point& p : to) {
    std::snprintf(line, sizeof line, "%.12f %.12f %.12f %.12f\n", from.lat, from.lon, p.lat, p.lon);
    input += line;
  }
  const program_result r = run_program({GEODSOLVE, "-i", "-p", "6"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<geodesic> out;
  const char* text = r.out.c_str();
  double azi1 = 0, azi2 = 0, s12 = 0;
  int used = 0;
  while (std::sscanf(text, "%lf %lf %lf%n", &azi1, &azi2, &s12, &used) == 3) {
    out.push_back({azi1, s12});
    text += used;
  }
  EXPECT_EQ(out.size(), to.size());
  return out;
}

rule_set rules_from(const std::string& text) {
  temp_dir dir;
  const std::string path = dir.write("r.rul", text);
  rule_set rules;
  testing::internal::CaptureStdout();
  const int rc = rules_process(path.c_str(), rules);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, RULES_OK) << text << out;
  return rules;
}

configuration station_at(double lat, double lon) {
  configuration conf;
  conf.rec.base_lat = static_cast<float>(lat);
  conf.rec.base_lon = static_cast<float>(lon);
  conf.processed = true;
  return conf;
}

// Twice the signed area in the longitude/latitude plane: above 0 counter-clockwise.
double signed_area(const map_ring& ring) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    sum += ring[i].lon * ring[i + 1].lat - ring[i + 1].lon * ring[i].lat;
  return sum;
}

// Clockwise offset of a bearing from another, 0 to 360.
double clockwise_from(double from, double bearing) {
  const double d = std::fmod(bearing - from, 360.0);
  return d < 0 ? d + 360 : d;
}

void expect_well_formed(const area_shape& s, const std::string& name) {
  ASSERT_FALSE(s.rings.empty()) << name;
  for (std::size_t i = 0; i < s.rings.size(); ++i) {
    const map_ring& ring = s.rings[i];
    ASSERT_GE(ring.size(), 4u) << name;
    EXPECT_EQ(ring.front().lat, ring.back().lat) << name << " ring " << i << " not closed";
    EXPECT_EQ(ring.front().lon, ring.back().lon) << name << " ring " << i << " not closed";
    // The outer ring counter-clockwise, a hole clockwise.
    if (i == 0)
      EXPECT_GT(signed_area(ring), 0) << name;
    else
      EXPECT_LT(signed_area(ring), 0) << name;
    for (std::size_t k = 1; k < ring.size(); ++k)
      EXPECT_LT(std::fabs(ring[k].lon - ring[k - 1].lon), 10) << name << ": a jump at point " << k;
  }
}

}  // namespace

// Every point of a circle, sector or compass wedge lies at one of the shape's
// ranges from its centre (or is the centre), and its bearings run from the
// first edge to the last, as GeodSolve measures them on the ellipsoid.
TEST(MapGeometry, ArcsAndEdgesAgreeWithGeodSolve) {
  if (access(GEODSOLVE, X_OK) != 0)
    GTEST_SKIP() << GEODSOLVE << " is missing: install the Debian package geographiclib-tools "
                 << "(scripts/install-deps.sh does)";
  // The rule holds its numbers in single precision, the station as well: the
  // centre is written as the floats it is stored as.
  struct single_point {
    float lat, lon;
  };
  struct geometry_case {
    const char* rule;
    geo_point station;
    single_point centre;   // what ranges and bearings are measured from
    double ranges_mi[2];   // -1: the shape's open range as drawn; 0: none
    bool apex;             // the centre is one of the points
    double first_bearing;  // of the first edge
    double sweep;          // clockwise to the last edge; 360 for a whole circle
  };
  const geometry_case cases[] = {
      {"pass circle 25, 45.5D, -122.25D",
       {45.5, -122.25},
       {45.5f, -122.25f},
       {25, 0},
       false,
       0,
       360},
      {"pass circle 30, 0.2D, 179.9D", {0, 179}, {0.2f, 179.9f}, {30, 0}, false, 0, 360},
      {"pass circle 20, 89.5D, 10D", {89, 0}, {89.5f, 10}, {20, 0}, false, 0, 360},
      {"drop sector 45:00:00, 135:00:00, 5 50",
       {39.4, -104.98},
       {39.4f, -104.98f},
       {5, 50},
       false,
       45,
       90},
      {"drop sector 300:00:00, 30:00:00, 0 12",
       {45.5, -122.25},
       {45.5f, -122.25f},
       {12, 0},
       true,
       300,
       90},
      {"drop sector 200:00:00, 250:00:00, 0",
       {-33.9, 151.2},
       {-33.9f, 151.2f},
       {-1, 0},
       true,
       200,
       50},
      {"pass sector 10:00:00, 10:00:00, 2 9", {10, 20}, {10, 20}, {2, 9}, false, 0, 360},
      {"drop compass NE, 45.5D, -122.25D",
       {45.4, -122.3},
       {45.5f, -122.25f},
       {-1, 0},
       true,
       22.5,
       45},
      {"drop compass N, -10D, 179.95D", {-10, 179.95}, {-10, 179.95f}, {-1, 0}, true, 337.5, 45},
  };
  for (const auto& c : cases) {
    const map_contents m =
        build_map(station_at(c.station.lat, c.station.lon), rules_from(std::string(c.rule) + "\n"));
    ASSERT_EQ(m.shapes.size(), 1u) << c.rule;
    const area_shape& s = m.shapes[0];
    expect_well_formed(s, c.rule);
    std::vector<geo_point> points;
    for (const map_ring& ring : s.rings) points.insert(points.end(), ring.begin(), ring.end() - 1);
    // Widened from the table's floats, not rounded here: GCC 12 at -O2 loses a
    // pair of double-to-float-to-double roundings to its vectoriser.
    const geo_point centre{c.centre.lat, c.centre.lon};
    const std::vector<geodesic> measured = inverse(centre, points);
    ASSERT_EQ(measured.size(), points.size()) << c.rule;

    std::vector<double> ranges_m;
    for (double r : c.ranges_mi)
      if (r != 0) ranges_m.push_back((r < 0 ? s.drawn_to_mi : r) * METRES_PER_MILE);
    double first = 360, last = 0;
    bool apex_seen = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (measured[i].metres < 0.01) {
        EXPECT_TRUE(c.apex) << c.rule << ": point " << i << " is the centre";
        apex_seen = true;
        continue;
      }
      double off = 1e9;
      for (double r : ranges_m) off = std::min(off, std::fabs(measured[i].metres - r));
      // A tenth of a millimetre: the direct solution is iterated to a few
      // micrometres and GeodSolve prints to one; a centre a float's step
      // away from the rule's is a metre out.
      EXPECT_LT(off, 1e-4) << c.rule << ": point " << i << " at " << measured[i].metres << " m";
      const double cw = clockwise_from(c.first_bearing, measured[i].azimuth);
      const double folded = cw > 359.999999 ? 0 : cw;
      first = std::min(first, folded);
      last = std::max(last, folded);
    }
    EXPECT_EQ(apex_seen, c.apex) << c.rule;
    if (c.sweep < 360) {
      EXPECT_NEAR(first, 0, 1e-6) << c.rule;
      EXPECT_NEAR(last, c.sweep, 1e-6) << c.rule;
    } else {
      EXPECT_GT(last - first, 355) << c.rule;  // all the way round
    }
  }
}

// A rectangle is the box between its corners' latitudes and longitudes in
// either order; the projection centred on a station keeps the distance and
// bearing of each corner, across the equator and the antimeridian as well.
TEST(MapGeometry, RectanglesAndTheProjectionAgreeWithGeodSolve) {
  if (access(GEODSOLVE, X_OK) != 0)
    GTEST_SKIP() << GEODSOLVE << " is missing: install the Debian package geographiclib-tools";
  struct rectangle_case {
    const char* rule;
    geo_point station;
    double south, west, north, east;
  };
  const rectangle_case cases[] = {
      {"pass rectangle -2:00:00, 178:00:00, 3:00:00, 179:54:00", {0.5, -179.9}, -2, 178, 3, 179.9},
      {"pass rectangle 3:00:00, 179:54:00, -2:00:00, 178:00:00", {0.5, 179.95}, -2, 178, 3, 179.9},
      {"drop rectangle 46:00:00, -122:00:00, 45:00:00, -123:00:00",
       {45.6, -122.6},
       45,
       -123,
       46,
       -122},
      {"drop rectangle -34:00:00, 150:00:00, -33:00:00, 151:30:00",
       {-33.9, 151.2},
       -34,
       150,
       -33,
       151.5},
  };
  for (const auto& c : cases) {
    const map_contents m =
        build_map(station_at(c.station.lat, c.station.lon), rules_from(std::string(c.rule) + "\n"));
    ASSERT_EQ(m.shapes.size(), 1u) << c.rule;
    const area_shape& s = m.shapes[0];
    expect_well_formed(s, c.rule);
    const map_ring& ring = s.rings[0];
    double lo_lat = 90, hi_lat = -90, lo_lon = 360, hi_lon = -360;
    for (const geo_point& p : ring) {
      lo_lat = std::min(lo_lat, p.lat), hi_lat = std::max(hi_lat, p.lat);
      lo_lon = std::min(lo_lon, p.lon), hi_lon = std::max(hi_lon, p.lon);
      // Every point lies on an edge: a parallel or a meridian of the box.
      const bool on_edge = std::fabs(p.lat - c.south) < 1e-5 || std::fabs(p.lat - c.north) < 1e-5 ||
                           std::fabs(p.lon - c.west) < 1e-5 || std::fabs(p.lon - c.east) < 1e-5;
      EXPECT_TRUE(on_edge) << c.rule << ": " << p.lat << " " << p.lon;
    }
    EXPECT_NEAR(lo_lat, c.south, 1e-5) << c.rule;
    EXPECT_NEAR(hi_lat, c.north, 1e-5) << c.rule;
    EXPECT_NEAR(lo_lon, c.west, 1e-5) << c.rule;
    EXPECT_NEAR(hi_lon, c.east, 1e-5) << c.rule;

    const std::vector<geo_point> corners = {
        {c.south, c.west}, {c.south, c.east}, {c.north, c.east}, {c.north, c.west}};
    const geo_point station{m.station.lat, m.station.lon};
    const std::vector<geodesic> measured = inverse(station, corners);
    ASSERT_EQ(measured.size(), corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const plane_point p = project_aeqd(station, corners[i]);
      // A sphere's distances: true to half a per cent.
      EXPECT_NEAR(std::hypot(p.x, p.y), measured[i].metres, measured[i].metres * 0.005)
          << c.rule << " corner " << i;
      const double bearing = std::atan2(p.x, p.y) * 180 / std::numbers::pi;
      const double diff = std::remainder(bearing - measured[i].azimuth, 360.0);
      EXPECT_LT(std::fabs(diff), 0.3) << c.rule << " corner " << i;
    }
  }
}

// The points a distance and bearing away match GeodSolve's direct solution.
TEST(MapGeometry, DestinationAgreesWithGeodSolve) {
  if (access(GEODSOLVE, X_OK) != 0)
    GTEST_SKIP() << GEODSOLVE << " is missing: install the Debian package geographiclib-tools";
  struct direct_case {
    geo_point from;
    double bearing, metres;
  };
  const direct_case cases[] = {
      {{45.5, -122.25}, 0, 40233.6}, {{45.5, -122.25}, 135, 80467.2}, {{0, 179.9}, 90, 50000},
      {{-33.9, 151.2}, 270, 1e6},    {{89.9, 0}, 180, 30000},         {{0, 0}, 45, 1.5e7},
      {{-60, -70}, 359.5, 804672},
  };
  std::string input;
  char line[128];
  for (const auto& c : cases) {
    std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.6f\n", c.from.lat, c.from.lon, c.bearing,
                  c.metres);
    input += line;
  }
  const program_result r = run_program({GEODSOLVE, "-p", "9"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  const char* text = r.out.c_str();
  for (const auto& c : cases) {
    double lat = 0, lon = 0, azi2 = 0;
    int used = 0;
    ASSERT_EQ(std::sscanf(text, "%lf %lf %lf%n", &lat, &lon, &azi2, &used), 3) << r.out;
    text += used;
    const geo_point ours = geo_destination(c.from, c.bearing, c.metres);
    EXPECT_NEAR(ours.lat, lat, 1e-8) << c.bearing << " " << c.metres;
    EXPECT_NEAR(std::remainder(ours.lon - lon, 360.0), 0, 1e-8) << c.bearing << " " << c.metres;
  }
}

TEST(MapWarnings, WhatIsProbablyAMistake) {
  struct warning_case {
    const char* rules;
    geo_point station;
    bool configured;
    std::vector<std::string> warnings;
  };
  const warning_case cases[] = {
      {"pass circle 10, 45.6D, -122.3D\n", {45.5, -122.25}, true, {}},
      {"pass circle 10, 45.6D, -122.3D\n",
       {0, 0},
       false,
       {"\a\aWarning: the station is at the default position (no position in the "
        "configuration)\n",
        "\a\aWarning: rule 1 (circle, line 1) lies 7725 miles from the station\n"}},
      // Near enough: the circle's edge is within 500 miles though its centre is not.
      {"pass circle 100, 52.5D, -122.25D\n", {45.5, -122.25}, true, {}},
      {"drop compass NW, 39.4D, -104.98D\n",
       {45.5, -122.25},
       true,
       {"\a\aWarning: rule 1 (compass, line 1) lies 973 miles from the station\n"}},
      // The second corner's latitude and longitude swapped.
      {"implicit pass\n# Paris\npass rectangle 48:00:00, 2:00:00, 2:30:00, 48:30:00\n",
       {48.2, 2.2},
       true,
       {"\a\aWarning: rule 1 (rectangle, line 3) spans 45.50 degrees of latitude and 46.50 of "
        "longitude\n"}},
      {"drop rectangle 45:00:00, -128:00:00, 46:00:00, -117:30:00\n",
       {45.5, -122.25},
       true,
       {"\a\aWarning: rule 1 (rectangle, line 1) spans 1.00 degrees of latitude and 10.50 of "
        "longitude\n"}},
      {"drop rectangle 45:00:00, -127:00:00, 55:00:00, -117:00:00\n", {45.5, -122.25}, true, {}},
      {"drop sector 0:00:00, 90:00:00, 501 600\n",
       {45.5, -122.25},
       true,
       {"\a\aWarning: rule 1 (sector, line 1) lies 501 miles from the station\n"}},
  };
  for (const auto& c : cases) {
    configuration conf = c.configured ? station_at(c.station.lat, c.station.lon) : configuration{};
    const map_contents m = build_map(conf, rules_from(c.rules));
    EXPECT_EQ(m.warnings, c.warnings) << c.rules;
  }
}

TEST(MapCommand, FormatFromTheName) {
  const struct {
    const char* name;
    map_format format;
  } cases[] = {
      {"station.svg", map_format::svg},   {"STATION.SVG", map_format::svg},
      {"a.geojson", map_format::geojson}, {"dir.x/a.json", map_format::geojson},
      {"a.GeoJSON", map_format::geojson}, {"station.png", map_format::none},
      {"svg", map_format::none},          {"a.svg.txt", map_format::none},
      {".json", map_format::geojson},     {"a.jsonl", map_format::none},
  };
  for (const auto& c : cases) EXPECT_EQ(map_format_of(c.name), c.format) << c.name;
}

// Text in the files is the library's or escaped: a call that no configuration
// file would give still reads back whole from the GeoJSON and leaves the SVG
// well formed.
TEST(MapWriters, TextReadsBackWhole) {
  configuration conf = station_at(45.5, -122.25);
  const char odd[8] = {'A', '"', '<', '&', '\\', '\n', 0, 0};
  std::memcpy(conf.rec.station_call, odd, sizeof odd);
  const map_contents m = build_map(conf, rules_from("pass circle 5, 45.5D, -122.25D\n"));
  EXPECT_EQ(m.call, "A\"<&\\\n");

  const std::string svg = svg_text(m);
  EXPECT_NE(svg.find(">A&quot;&lt;&amp;\\\n</text>"), std::string::npos);
  EXPECT_EQ(svg.find("A\"<"), std::string::npos);

  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is missing";
  temp_dir dir;
  const std::string path = dir.write("m.geojson", geojson_text(m));
  const program_result r =
      run_program({"/usr/bin/python3", "-c",
                   "import json,sys; d=json.load(open(sys.argv[1])); "
                   "print(repr(d['features'][0]['properties']['call']), len(d['features']))",
                   path},
                  "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "'A\"<&\\\\\\n' 2\n");
}

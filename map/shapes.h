// What a map shows: the station, each area rule as a polygon, the rules on
// calls as a list, and the warnings about what is probably a mistake.
//
// Rings are lists of longitude/latitude points, closed (the last point is the
// first), the outer ring counter-clockwise and a hole clockwise, longitudes
// kept continuous across the antimeridian. Where the device's own reading of
// a rule is not fixed by what it is sent, the shape carries how it was drawn.
//
//   map_contents  everything a writer draws
//   build_map     the contents for a configuration and a rule set
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "configuration.h"
#include "geodesy.h"
#include "rules.h"

using map_ring = std::vector<geo_point>;

struct area_shape {
  int number = 0;  // as "drules" numbers it
  bool pass = false;
  const char* kind = "";  // the rule keyword
  int line = 0;           // in the rules file
  std::vector<map_ring> rings;
  std::string summary;   // the rule's numbers in words
  std::string drawn_as;  // how an unfixed reading was drawn; empty when fixed
  std::vector<std::pair<const char*, double>> numbers;  // the rule's own
  bool to_edge = false;                                 // an open range drawn to the map's edge
  double drawn_to_mi = 0;                               // how far that open range was drawn
  double distance_mi = 0;                               // from the station to the nearest part
  geo_point label;                                      // where its number is written
};

struct call_rule {
  int number = 0;
  bool pass = false;
  const char* kind = "";
  int line = 0;
  std::string text;  // the call as the rule matches it
};

struct map_contents {
  geo_point station;
  std::string call;  // with its SSID
  bool default_position = false;
  const char* implicit = "";  // "pass", "drop" or "not set"
  std::vector<area_shape> shapes;
  std::vector<call_rule> calls;
  double fit_m = 0;    // distance from the station that every bounded shape lies within
  double reach_m = 0;  // how far an open range is drawn
  std::vector<std::string> warnings;  // whole lines
};

// How a sector and a compass wedge are drawn, for legends and properties.
extern const char* const SECTOR_DRAWN_AS;
extern const char* const COMPASS_DRAWN_AS;

constexpr double FAR_SHAPE_MILES = 500;
constexpr double WIDE_RECTANGLE_DEGREES = 10;

map_contents build_map(const configuration& conf, const rule_set& rules);

// Turning the rules into polygons. Arcs and edges are cut fine enough that a
// straight line between two points is not told apart from the curve at the
// picture's size, in a map program's projection as well as in our own.
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cmd_codes.h"
#include "rule_words.h"

// The SVG legend quotes this after "A sector is drawn ", and the GeoJSON writer stores it as a
// sector's drawn_as property.
const char* const SECTOR_DRAWN_AS =
    "around the station's base position, bearings clockwise from true north from the first "
    "angle to the second, between the inner and outer range in miles; no outer range is "
    "drawn to the map's edge; the device's own reading decides";
const char* const COMPASS_DRAWN_AS =
    "the 45-degree wedge centred on its direction from its point, drawn to the map's edge; "
    "the device's own reading decides";

namespace {

// Arc points are placed every 2 degrees of bearing, so a full circle has 180 points before it is
// closed.
constexpr double ARC_STEP_DEG = 2;
constexpr int EDGE_STEPS = 32;
// The fit radius never falls below 10 miles and never exceeds MAX_FIT_M. reach_m is capped at
// MAX_REACH_M.
constexpr double MIN_FIT_M = 10 * METRES_PER_MILE;
constexpr double MAX_FIT_M = 10'000'000;
constexpr double MAX_REACH_M = 19'500'000;

double real(const rule_record& r, int field) { return rule_get_real(r.arg[field]); }

// snprintf cuts text longer than 255 characters instead of overrunning the buffer.
std::string format(const char* fmt, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// Keeps every point's longitude within 180 degrees of the one before it,
// the first within 180 of the shape's centre, so that the centre keeps the
// longitude the rule gives it.
void close_ring(map_ring& ring, double centre_lon) {
  double near = centre_lon;
  // Each point is moved by whole turns of 360 degrees to lie within 180 of the point before it. A
  // ring crossing 180 therefore goes on to 181 and beyond instead of jumping to -179. Only after
  // that is the first point repeated to close the ring.
  for (geo_point& p : ring) near = p.lon = unwrap_lon(p.lon, near);
  if (!ring.empty()) ring.push_back(ring.front());
}

// The outer arc from the last bearing back to the first (counter-clockwise
// on the map), then the inner arc forward, or the centre when it has none.
map_ring wedge(geo_point centre, double from_deg, double sweep_deg, double inner_m,
               double outer_m) {
  // A 20-degree sweep gives ceil(10) = 10 steps and 11 outer points. A 10-degree sweep still gets
  // the minimum of 8 steps.
  const int steps = std::max(8, static_cast<int>(std::ceil(sweep_deg / ARC_STEP_DEG)));
  map_ring ring;
  // The outer arc is walked from the last bearing down to the first, and the inner arc back up.
  // This keeps the ring going one way round, with the inner edge or the centre joining the outer
  // arc's two ends.
  for (int i = steps; i >= 0; --i)
    ring.push_back(geo_destination(centre, from_deg + sweep_deg * i / steps, outer_m));
  if (inner_m <= 0) {
    ring.push_back(centre);
  } else {
    for (int i = 0; i <= steps; ++i)
      ring.push_back(geo_destination(centre, from_deg + sweep_deg * i / steps, inner_m));
  }
  close_ring(ring, centre.lon);
  return ring;
}

// A whole circle, counter-clockwise (bearings falling), or clockwise for a hole.
map_ring circle(geo_point centre, double radius_m, bool hole = false) {
  const int steps = static_cast<int>(360 / ARC_STEP_DEG);
  map_ring ring;
  for (int i = 0; i < steps; ++i) {
    const double bearing = 360.0 * i / steps;
    // An outer ring takes bearings 0, 358, 356 and so on, while a hole takes 0, 2, 4, so the two
    // run opposite ways.
    ring.push_back(geo_destination(centre, hole ? bearing : 360 - bearing, radius_m));
  }
  close_ring(ring, centre.lon);
  return ring;
}

// Corners in either order: the box between the two latitudes and the two
// longitudes, edges cut so that they follow the parallels and meridians.
map_ring box(double lat1, double lon1, double lat2, double lon2) {
  // Sorting the corners makes the box the same whichever pair of corners the rule names. The
  // longitudes are not unwrapped: the box spans from the smaller given longitude to the larger.
  const double s = std::min(lat1, lat2), n = std::max(lat1, lat2);
  const double w = std::min(lon1, lon2), e = std::max(lon1, lon2);
  const geo_point corners[] = {{s, w}, {s, e}, {n, e}, {n, w}};
  map_ring ring;
  for (int c = 0; c < 4; ++c) {
    const geo_point a = corners[c], b = corners[(c + 1) % 4];
    // Points advance in straight steps of latitude and longitude, so each edge follows a parallel
    // or a meridian. i stops short of EDGE_STEPS because the next corner begins the next edge.
    for (int i = 0; i < EDGE_STEPS; ++i)
      ring.push_back(
          {a.lat + (b.lat - a.lat) * i / EDGE_STEPS, a.lon + (b.lon - a.lon) * i / EDGE_STEPS});
  }
  // Only the closing point is added here; close_ring is not used, so the longitudes stay as given.
  ring.push_back(ring.front());
  return ring;
}

double sweep(double angle1, double angle2) {
  // From 350 to 10 gives -340 + 360 = 20 degrees clockwise. From 10 to 350 gives 340.
  const double d = angle2 - angle1;
  return d > 0 ? d : d + 360;  // equal angles: the whole circle
}

double nearest_m(geo_point station, const area_shape& s) {
  // Measures the spherical distance to each ring point. A shape with no points gives INFINITY.
  double best = INFINITY;
  for (const map_ring& ring : s.rings)
    for (const geo_point& p : ring) best = std::min(best, geo_distance_m(station, p));
  return best;
}

std::string call_text(const rule_record& r) {
  // At most 6 characters are read from the first field, so the call need not be terminated within
  // them. The any-call flag is checked before the prefix flag, and the prefix flag before SSID.
  const auto* call = reinterpret_cast<const char*>(r.arg[0]);
  if (r.flags & RULE_MOD_ANY_BIT) return "*";
  if (r.flags & RULE_MOD_PREFIX) return format("%.*s*", 6, call);
  if (r.flags & RULE_MOD_SSID) return format("%.*s-%d", 6, call, r.arg[1][0]);
  return format("%.*s", 6, call);
}

// A rule's shape; open ranges reach reach_m. False for the rules on calls.
bool area(const rule_record& r, geo_point station, double reach_m, area_shape& s) {
  // The reach matters only for open ranges: a sector without an outer range, and a compass wedge.
  switch (r.kind) {
    case RK_CIRCLE: {
      const geo_point centre{real(r, 1), real(r, 2)};
      const double radius = real(r, 0);
      s.rings = {circle(centre, radius * METRES_PER_MILE)};
      s.summary = format("%.3f mi around %.6f, %.6f", radius, centre.lat, centre.lon);
      s.numbers = {{"radius_mi", radius}, {"lat", centre.lat}, {"lon", centre.lon}};
      // The distance to the circle's nearest edge: the distance to the centre on the mean sphere
      // minus the radius, or 0 when the station is inside.
      s.distance_mi = std::max(0.0, geo_distance_m(station, centre) / METRES_PER_MILE - radius);
      s.label = centre;
      return true;
    }
    case RK_RECTANGLE: {
      const double lat1 = real(r, 0), lon1 = real(r, 1), lat2 = real(r, 2), lon2 = real(r, 3);
      s.rings = {box(lat1, lon1, lat2, lon2)};
      s.summary = format("%.6f, %.6f to %.6f, %.6f", lat1, lon1, lat2, lon2);
      s.numbers = {{"lat1", lat1}, {"lon1", lon1}, {"lat2", lat2}, {"lon2", lon2}};
      // Plain comparisons of the station's latitude and longitude with the box's bounds. Outside
      // the box, the nearest ring point gives the distance.
      const bool inside =
          station.lat >= std::min(lat1, lat2) && station.lat <= std::max(lat1, lat2) &&
          station.lon >= std::min(lon1, lon2) && station.lon <= std::max(lon1, lon2);
      s.distance_mi = inside ? 0 : nearest_m(station, s) / METRES_PER_MILE;
      s.label = {(lat1 + lat2) / 2, (lon1 + lon2) / 2};
      return true;
    }
    case RK_SECTOR: {
      const double a1 = real(r, 0), a2 = real(r, 1), inner = real(r, 2), outer = real(r, 3);
      // An outer range of zero or less means the sector has no outer limit.
      s.to_edge = outer <= 0;
      const double outer_m =
          s.to_edge ? std::max(reach_m, inner * METRES_PER_MILE * 1.5) : outer * METRES_PER_MILE;
      const double inner_m = inner * METRES_PER_MILE;
      const double turn = sweep(a1, a2);
      // A sweep under 360 degrees is a wedge. Equal angles give a full circle, with a hole when
      // there is an inner range.
      if (turn < 360)
        s.rings = {wedge(station, a1, turn, inner_m, outer_m)};
      else if (inner_m > 0)
        s.rings = {circle(station, outer_m), circle(station, inner_m, true)};
      else
        s.rings = {circle(station, outer_m)};
      s.summary = s.to_edge
                      ? format("%.3f to %.3f deg, from %.3f mi, no outer range", a1, a2, inner)
                      : format("%.3f to %.3f deg, %.3f to %.3f mi", a1, a2, inner, outer);
      s.numbers = {
          {"angle1", a1}, {"angle2", a2}, {"inner_range_mi", inner}, {"outer_range_mi", outer}};
      s.drawn_as = SECTOR_DRAWN_AS;
      if (s.to_edge) s.drawn_to_mi = outer_m / METRES_PER_MILE;
      s.distance_mi = inner;
      // The label sits halfway across the band. Its far side is the greater of twice the inner
      // range and half the reach, but never past the outer edge. Example: inner 0, outer 50 km,
      // reach 100 km gives (0 + min(50, 50)) / 2 = 25 km along the middle bearing.
      const double label_m = (inner_m + std::min(outer_m, std::max(inner_m * 2, reach_m / 2))) / 2;
      s.label = geo_destination(station, a1 + turn / 2, label_m);
      return true;
    }
    case RK_COMPASS: {
      const int direction = r.arg[0][0];
      const geo_point from{real(r, 1), real(r, 2)};
      // Direction 1 is centred on north, and each next value is 45 degrees further clockwise.
      // Direction 3 is centred on 90, so its wedge runs from 67.5 to 112.5 degrees.
      const double centre_deg = (direction - 1) * 45.0;
      // The reach counts from the station, so the wedge's length adds the point's distance from
      // the station, capped at MAX_REACH_M.
      const double reach = std::min(MAX_REACH_M, reach_m + geo_distance_m(station, from));
      s.to_edge = true;
      s.rings = {wedge(from, centre_deg - 22.5, 45, 0, reach)};
      s.summary = format("%s of %.6f, %.6f", compass_name(direction), from.lat, from.lon);
      s.numbers = {{"direction", direction}, {"lat", from.lat}, {"lon", from.lon}};
      s.drawn_as = COMPASS_DRAWN_AS;
      s.drawn_to_mi = reach / METRES_PER_MILE;
      s.distance_mi = geo_distance_m(station, from) / METRES_PER_MILE;
      // The label goes a quarter of the way out along the centre line, measured on the smaller of
      // the wedge's length and reach_m.
      s.label = geo_destination(from, centre_deg, std::min(reach, reach_m) / 4);
      return true;
    }
    // Rules on calls, such as RK_DIGI, have no area and become list entries in build_map.
    default: return false;
  }
}

// Any other value reads "not set".
const char* implicit_word(unsigned action) {
  if (action == IMPLICIT_PASS) return "pass";
  if (action == IMPLICIT_DROP) return "drop";
  return "not set";
}

void add_warnings(map_contents& m) {
  if (m.default_position)
    m.warnings.push_back(
        "\a\aWarning: the station is at the default position (no position in the "
        "configuration)\n");
  for (const area_shape& s : m.shapes) {
    if (s.distance_mi > FAR_SHAPE_MILES)
      m.warnings.push_back(
          format("\a\aWarning: rule %d (%s, line %d) lies %.0f miles from the "
                 "station\n",
                 s.number, s.kind, s.line, s.distance_mi));
    // Rectangles are recognised by their keyword. Their numbers are read back in the order area
    // stored them: lat1, lon1, lat2, lon2.
    if (s.numbers.size() == 4 && std::string(s.kind) == "rectangle") {
      const double tall = std::fabs(s.numbers[2].second - s.numbers[0].second);
      const double wide = std::fabs(s.numbers[3].second - s.numbers[1].second);
      if (tall > WIDE_RECTANGLE_DEGREES || wide > WIDE_RECTANGLE_DEGREES)
        m.warnings.push_back(
            format("\a\aWarning: rule %d (rectangle, line %d) spans %.2f degrees "
                   "of latitude and %.2f of longitude\n",
                   s.number, s.line, tall, wide));
    }
  }
}

}  // namespace

map_contents build_map(const configuration& conf, const rule_set& rules) {
  map_contents m;
  const conf_record device = device_record(conf, rules);
  m.station = {device.base_lat, device.base_lon};
  // This is an exact comparison with the default record's coordinates, so a configured position
  // equal to the default also counts as the default.
  m.default_position =
      device.base_lat == conf_default.base_lat && device.base_lon == conf_default.base_lon;
  // At most 7 characters of the call are used. The SSID is appended only when it is not zero.
  m.call = format("%.*s", 7, device.station_call);
  if (device.ssid != 0) m.call += format("-%u", static_cast<unsigned>(device.ssid));
  m.implicit = implicit_word(device.implicit_action);

  // No more than RULE_MAX entries are read, whatever count says.
  const int count = std::min<int>(rules.count, RULE_MAX);
  // The bounded shapes first: they set the map's size, which the open
  // ranges are then drawn to.
  double fit = MIN_FIT_M;
  for (int i = 0; i < count; ++i) {
    const rule_record& r = rules.table[i];
    area_shape s;
    // The first pass uses a reach of 0. Open ranges have no meaningful rings yet and contribute
    // only their nearest distance.
    if (!area(r, m.station, 0, s)) continue;
    // An open range counts by its nearest part: a compass rule's point, a
    // sector's inner range.
    if (s.to_edge) {
      fit = std::max(fit, s.distance_mi * METRES_PER_MILE);
      continue;
    }
    for (const map_ring& ring : s.rings)
      for (const geo_point& p : ring) fit = std::max(fit, geo_distance_m(m.station, p));
  }
  // Example: with the farthest point 50 km out, fit_m is 57.5 km and reach_m is 109.25 km. With no
  // bounded shapes, fit_m is 10 miles times 1.15.
  m.fit_m = std::min(MAX_FIT_M, fit * 1.15);
  m.reach_m = std::min(MAX_REACH_M, m.fit_m * 1.9);

  for (int i = 0; i < count; ++i) {
    const rule_record& r = rules.table[i];
    // A rule counts as pass only when its masked action equals pass; any other action is drawn as
    // drop.
    const bool pass = (r.flags & RULE_ACTION_MASK) == RULE_ACT_PASS;
    area_shape s;
    // Numbers count from 1 over every rule, call rules included, so the shapes' numbers can have
    // gaps.
    s.number = i + 1;
    s.pass = pass;
    s.kind = rule_keyword_name(r.kind);
    s.line = r.line_no;
    if (area(r, m.station, m.reach_m, s)) {
      m.shapes.push_back(std::move(s));
      continue;
    }
    std::string text = call_text(r);
    if (r.kind == RK_DIGI) {
      // The first byte of the third field is the path position, where 0 means any position.
      const int index = r.arg[2][0];
      text = index == 0 ? text + " anywhere in the path" : format("%s at %d", text.c_str(), index);
    }
    m.calls.push_back({i + 1, pass, rule_keyword_name(r.kind), r.line_no, text});
  }
  // Warnings are collected only after every shape exists.
  add_warnings(m);
  return m;
}

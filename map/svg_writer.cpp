/*
 * Draws the map as SVG. svg_text scales the azimuthal equidistant projection about the station so
 * that fit_m lands SVG_FIT_PX pixels from the centre. It layers the graticule, the shapes with
 * their numbers and the station inside a clip to the map area, then draws the frame, scale bar and
 * north arrow over it and the legend below. Every point goes through canvas::at, so the station is
 * always drawn at the centre. The legend is built before the header because the page height
 * depends on its line count.
 */
#include "svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "map_style.h"

namespace {

// The pixel centre of the map area. SVG y grows downward, which is why canvas::at subtracts the
// north offset.
constexpr double CX = SVG_WIDTH / 2.0;
constexpr double CY = SVG_MAP_HEIGHT / 2.0;
constexpr int LEGEND_LINE_PX = 18;
constexpr std::size_t LEGEND_WRAP = 112;  // characters in one legend line
// Metres per degree of latitude, used only to size the graticule.
constexpr double METRES_PER_DEGREE = 111320;

// snprintf cuts text longer than 511 characters instead of overrunning the buffer.
std::string format(const char* fmt, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// Escapes the characters that matter in element text and in the double-quoted attributes this
// writer uses.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

struct canvas {
  geo_point centre;
  double px_per_m;
  plane_point at(geo_point p) const {
    const plane_point q = project_aeqd(centre, p);
    return {CX + q.x * px_per_m, CY - q.y * px_per_m};
  }
};

// A 4-pixel inset from the map's edges. Graticule labels are placed only at points inside it.
bool on_map(plane_point p) {
  return p.x >= 4 && p.x <= SVG_WIDTH - 4 && p.y >= 4 && p.y <= SVG_MAP_HEIGHT - 4;
}

std::string path_data(const canvas& c, const std::vector<map_ring>& rings) {
  std::string d;
  for (const map_ring& ring : rings) {
    // The loop stops before the closing point, which repeats the first; "Z" closes the subpath
    // instead. Each ring is a subpath, so the evenodd fill in shapes cuts holes out.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      const plane_point p = c.at(ring[i]);
      d += format("%s%.1f,%.1f ", i == 0 ? "M" : "L", p.x, p.y);
    }
    d += "Z ";
  }
  return d;
}

std::string degrees_text(double value, bool latitude) {
  const char hemisphere = latitude ? (value < 0 ? 'S' : 'N') : (value < 0 ? 'W' : 'E');
  const double size = std::fabs(value);
  // A value this close to zero prints as plain 0° with no hemisphere letter. Otherwise the size is
  // rounded to three decimals and %g drops trailing zeros, so 51.5 gives "51.5°N".
  if (size < 1e-9) return "0\xC2\xB0";
  return format("%g\xC2\xB0%c", std::round(size * 1000) / 1000, hemisphere);
}

// A round step giving a handful of lines across the map.
double graticule_step(double span_deg) {
  for (double step : {0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0})
    if (span_deg / step <= 8) return step;
  return 45;
}

// One graticule line as sampled points; its label where it enters the map
// (the left edge for a parallel, the top for a meridian).
void graticule_line(const canvas& c, const std::vector<geo_point>& points, bool parallel,
                    const std::string& label, std::string& lines, std::string& labels) {
  std::string d;
  bool drawing = false;
  const plane_point* best = nullptr;
  std::vector<plane_point> projected;
  projected.reserve(points.size());
  for (const geo_point& p : points) projected.push_back(c.at(p));
  // Every point goes into the path, even one off the map, because the clip hides those. Only
  // on-map points compete for the label: the leftmost for a parallel, the topmost for a meridian.
  // best points into projected, which is not resized after this, so the pointer stays valid.
  for (const plane_point& p : projected) {
    d += format("%s%.1f,%.1f ", drawing ? "L" : "M", p.x, p.y);
    drawing = true;
    if (!on_map(p)) continue;
    if (best == nullptr || (parallel ? p.x < best->x : p.y < best->y)) best = &p;
  }
  lines += "<path d=\"" + d + "\"/>\n";
  if (best != nullptr)
    labels += format("<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", best->x + 3,
                     parallel ? best->y - 3 : best->y + 12, escaped(label).c_str());
}

std::string graticule(const canvas& c, double view_m) {
  // view_m is the half-width in metres. Longitudes are widened by 1/cos of the latitude farthest
  // from the equator, capped at 89 degrees and limited to 180. Example: 100 km gives about 0.9
  // degrees of latitude, and at 60 degrees about 1.8 of longitude.
  const double half_lat = view_m / METRES_PER_DEGREE;
  const double step = graticule_step(2 * half_lat);
  const double lat0 = c.centre.lat, lon0 = c.centre.lon;
  const double south = std::max(-90.0, lat0 - half_lat), north = std::min(90.0, lat0 + half_lat);
  const double widest = std::max(std::fabs(south), std::fabs(north));
  const double cos_lat = std::cos(std::min(89.0, widest) * std::numbers::pi / 180);
  const double half_lon = std::min(180.0, half_lat / std::max(cos_lat, 1e-3));
  const double lon_step = graticule_step(2 * half_lon);
  constexpr int SAMPLES = 160;

  std::string lines, labels;
  // Starts at the first multiple of step at or above south. The 1e-9 margin keeps the northmost
  // line despite rounding in the repeated additions. Poles are skipped because a parallel there is
  // a single point.
  for (double lat = std::ceil(south / step) * step; lat <= north + 1e-9; lat += step) {
    if (std::fabs(lat) >= 90) continue;
    std::vector<geo_point> points;
    for (int i = 0; i <= SAMPLES; ++i)
      points.push_back({lat, lon0 - half_lon + 2 * half_lon * i / SAMPLES});
    graticule_line(c, points, true, degrees_text(lat, true), lines, labels);
  }
  for (double lon = std::ceil((lon0 - half_lon) / lon_step) * lon_step;
       lon <= lon0 + half_lon + 1e-9; lon += lon_step) {
    std::vector<geo_point> points;
    // Meridians end at 89.9 degrees rather than at a pole.
    const double s = std::max(-89.9, south), n = std::min(89.9, north);
    for (int i = 0; i <= SAMPLES; ++i) points.push_back({s + (n - s) * i / SAMPLES, lon});
    // remainder turns an unwrapped longitude such as 190 into -170, which is labelled 170°W.
    graticule_line(c, points, false, degrees_text(std::remainder(lon, 360.0), false), lines,
                   labels);
  }
  return "<g fill=\"none\" stroke=\"#b8b8b8\" stroke-width=\"1\">\n" + lines +
         "</g>\n<g font-size=\"11\" fill=\"#606060\">\n" + labels + "</g>\n";
}

// 1, 2 or 5 times a power of ten, at most value.
double round_down(double value) {
  // Example: 0.37 gives a power of 0.1; 5 × 0.1 is too large, so the result is 0.2.
  const double power = std::pow(10, std::floor(std::log10(value)));
  for (double f : {5.0, 2.0, 1.0})
    if (f * power <= value) return f * power;
  return power;
}

std::string scale_bar(double px_per_m) {
  // Both bars aim at about 160 pixels and round down, so neither is longer. The white background
  // is as wide as the longer bar plus 80 pixels for its text.
  const double target_m = 160 / px_per_m;
  const double miles = round_down(target_m / METRES_PER_MILE);
  const double km = round_down(target_m / 1000);
  const double mi_px = miles * METRES_PER_MILE * px_per_m, km_px = km * 1000 * px_per_m;
  std::string s = format(
      "<rect x=\"12\" y=\"%d\" width=\"%.1f\" height=\"50\" fill=\"white\" "
      "fill-opacity=\"0.8\"/>\n",
      SVG_MAP_HEIGHT - 62, std::max(mi_px, km_px) + 80);
  s += format("<rect x=\"20\" y=\"%d\" width=\"%.1f\" height=\"6\" fill=\"black\"/>\n",
              SVG_MAP_HEIGHT - 52, mi_px);
  s += format("<text x=\"%.1f\" y=\"%d\">%g mi</text>\n", 26 + mi_px, SVG_MAP_HEIGHT - 45, miles);
  s += format("<rect x=\"20\" y=\"%d\" width=\"%.1f\" height=\"6\" fill=\"#505050\"/>\n",
              SVG_MAP_HEIGHT - 30, km_px);
  s += format("<text x=\"%.1f\" y=\"%d\">%g km</text>\n", 26 + km_px, SVG_MAP_HEIGHT - 23, km);
  return s;
}

std::string north_arrow() {
  // Drawn in a fixed top-right box. The arrow points straight up, the projection's north at the
  // station.
  const int x = SVG_WIDTH - 36, y = 22;
  return format(
      "<g><rect x=\"%d\" y=\"%d\" width=\"28\" height=\"54\" fill=\"white\" "
      "fill-opacity=\"0.8\"/>\n"
      "<path d=\"M%d,%d L%d,%d L%d,%d L%d,%d Z\" fill=\"black\"/>\n"
      "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-weight=\"bold\">N</text></g>\n",
      x - 14, y - 12, x, y + 2, x + 8, y + 30, x, y + 24, x - 8, y + 30, x, y + 40);
}

std::string shapes(const canvas& c, const map_contents& m) {
  std::string s, labels;
  for (const area_shape& a : m.shapes) {
    s += format(
        "<path fill=\"%s\" fill-opacity=\"%g\" fill-rule=\"evenodd\" stroke=\"%s\" "
        "stroke-width=\"1.5\" d=\"",
        a.pass ? PASS_COLOUR : DROP_COLOUR, FILL_OPACITY,
        a.pass ? PASS_EDGE_COLOUR : DROP_EDGE_COLOUR);
    s += path_data(c, a.rings) + "\"/>\n";
    // Each label sits at the shape's label point, lowered 5 pixels to centre the 15-pixel text.
    // Labels are gathered separately and emitted after every shape, so no fill covers a number.
    // The white stroke painted first gives them a halo.
    const plane_point p = c.at(a.label);
    labels += format("<text x=\"%.1f\" y=\"%.1f\">%d</text>\n", p.x, p.y + 5, a.number);
  }
  return s +
         "<g font-weight=\"bold\" font-size=\"15\" text-anchor=\"middle\" stroke=\"white\" "
         "stroke-width=\"3\" paint-order=\"stroke\">\n" +
         labels + "</g>\n";
}

// The station always projects to the centre, so it is drawn at CX, CY without projecting.
std::string station(const map_contents& m) {
  return format(
      "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"%s\" stroke=\"white\" stroke-width=\"2\"/>\n"
      "<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\" stroke=\"white\" stroke-width=\"3\" "
      "paint-order=\"stroke\">%s</text>\n",
      CX, CY, STATION_COLOUR, CX + 10, CY - 9, escaped(m.call).c_str());
}

// The legend's lines, long ones wrapped at a space; a colour for the
// swatch of a shape's first line.
struct legend_line {
  std::string text;
  const char* swatch = nullptr;
  bool bold = false;
};

void add_wrapped(std::vector<legend_line>& lines, const std::string& text,
                 const char* swatch = nullptr, bool bold = false) {
  std::string rest = text;
  bool first = true;
  // Cuts at the last space within the first LEGEND_WRAP characters, or hard at that length when no
  // such space exists or it is at position 0. The space at a cut is dropped. Continuation lines
  // are indented four spaces, and only the first line gets the swatch.
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (cut > LEGEND_WRAP) {
      cut = rest.rfind(' ', LEGEND_WRAP);
      if (cut == std::string::npos || cut == 0) cut = LEGEND_WRAP;
    }
    lines.push_back({(first ? "" : "    ") + rest.substr(0, cut), first ? swatch : nullptr, bold});
    rest = cut < rest.size() ? rest.substr(cut + (rest[cut] == ' ' ? 1 : 0)) : "";
    first = false;
  }
}

std::vector<legend_line> legend(const map_contents& m) {
  std::vector<legend_line> lines;
  add_wrapped(lines,
              format("Station %s at %.6f, %.6f%s; azimuthal equidistant projection centred on it",
                     m.call.c_str(), m.station.lat, m.station.lon,
                     m.default_position ? " (the default position)" : ""),
              nullptr, true);
  add_wrapped(lines, format("Implicit action: %s (what no rule decides)", m.implicit));
  if (m.shapes.empty() && m.calls.empty()) add_wrapped(lines, "No rules");
  bool sector = false, compass = false;
  for (const area_shape& a : m.shapes) {
    add_wrapped(lines,
                format("%d %s %s, line %d: %s%s", a.number, a.pass ? "pass" : "drop", a.kind,
                       a.line, a.summary.c_str(), a.to_edge ? " (drawn to the map's edge)" : ""),
                a.pass ? PASS_COLOUR : DROP_COLOUR);
    sector = sector || std::string(a.kind) == "sector";
    compass = compass || std::string(a.kind) == "compass";
  }
  if (!m.calls.empty()) {
    std::string text = "Not drawn, rules on calls:";
    for (const call_rule& c : m.calls)
      text += format(" %d %s %s %s (line %d);", c.number, c.pass ? "pass" : "drop", c.kind,
                     c.text.c_str(), c.line);
    // Removes the ';' after the last call rule; the list is known not to be empty here.
    text.pop_back();
    add_wrapped(lines, text);
  }
  // Each explanation is added once, only when its kind is present.
  if (sector) add_wrapped(lines, std::string("A sector is drawn ") + SECTOR_DRAWN_AS + ".");
  if (compass)
    add_wrapped(lines, std::string("A compass rule is drawn as ") + COMPASS_DRAWN_AS + ".");
  return lines;
}

}  // namespace

std::string svg_text(const map_contents& m) {
  // fit_m is at least the 10-mile floor times 1.15, so the scale is finite.
  const canvas c{m.station, SVG_FIT_PX / m.fit_m};
  const std::vector<legend_line> lines = legend(m);
  // Uses the same layout as the legend loop below: a 14-pixel gap, then 18 pixels per line.
  const int height = SVG_MAP_HEIGHT + 14 + static_cast<int>(lines.size()) * LEGEND_LINE_PX;

  std::string s = format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, sans-serif\" "
      "font-size=\"13\">\n"
      "<title>%s: area rules</title>\n"
      "<defs><clipPath id=\"map\"><rect width=\"%d\" height=\"%d\"/></clipPath></defs>\n"
      "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n"
      "<g clip-path=\"url(#map)\">\n",
      SVG_WIDTH, height, SVG_WIDTH, height, escaped(m.call).c_str(), SVG_WIDTH, SVG_MAP_HEIGHT,
      SVG_WIDTH, height);
  // Half the map's width converted to metres.
  s += graticule(c, (SVG_WIDTH / 2.0) / c.px_per_m);
  s += shapes(c, m);
  s += station(m);
  // Closes the clip group, so the frame, scale bar, arrow and legend are drawn unclipped and on
  // top.
  s += "</g>\n";
  s += format("<rect width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"black\"/>\n", SVG_WIDTH,
              SVG_MAP_HEIGHT);
  s += scale_bar(c.px_per_m);
  s += north_arrow();

  // The first baseline falls 13 pixels below the gap. Each swatch starts 10 pixels above its
  // line's baseline.
  int y = SVG_MAP_HEIGHT + 14 + LEGEND_LINE_PX - 5;
  for (const legend_line& l : lines) {
    if (l.swatch != nullptr)
      s += format(
          "<rect x=\"10\" y=\"%d\" width=\"16\" height=\"11\" fill=\"%s\" fill-opacity=\"%g\" "
          "stroke=\"black\" stroke-width=\"0.5\"/>\n",
          y - 10, l.swatch, FILL_OPACITY);
    s += format("<text x=\"32\" y=\"%d\"%s>%s</text>\n", y, l.bold ? " font-weight=\"bold\"" : "",
                escaped(l.text).c_str());
    y += LEGEND_LINE_PX;
  }
  return s + "</svg>\n";
}

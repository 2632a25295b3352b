/*
 * Builds the GeoJSON text from a map_contents. geojson_text puts the station feature first, then
 * one Polygon feature per area shape in the order build_map produced them, and adds the rules on
 * calls and the implicit action as members of the collection beside the features. ordered_json
 * keeps members in the order they are inserted, so the properties appear in the file in the order
 * they are added here.
 */
#include "geojson_writer.h"

#include <nlohmann/json.hpp>

#include "map_style.h"

namespace {

using json = nlohmann::ordered_json;

json ring_json(const map_ring& ring) {
  json points = json::array();
  // Each point is written longitude first, as GeoJSON orders them. The rings from shapes.cpp are
  // already closed, so no point is added here.
  for (const geo_point& p : ring) points.push_back({p.lon, p.lat});
  return points;
}

json station_feature(const map_contents& m) {
  return {{"type", "Feature"},
          {"geometry", {{"type", "Point"}, {"coordinates", {m.station.lon, m.station.lat}}}},
          {"properties",
           {{"feature", "station"},
            {"call", m.call},
            {"lat", m.station.lat},
            {"lon", m.station.lon},
            {"default_position", m.default_position},
            {"implicit_action", m.implicit},
            {"marker-color", STATION_COLOUR}}}};
}

json rule_feature(const area_shape& s) {
  json rings = json::array();
  for (const map_ring& ring : s.rings) rings.push_back(ring_json(ring));
  json props = {{"feature", "rule"}, {"rule", s.number}, {"action", s.pass ? "pass" : "drop"},
                {"kind", s.kind},    {"line", s.line},   {"summary", s.summary}};
  // The rule's own numbers become properties under their own names, after the fixed ones. A name
  // equal to a fixed key would replace that key's value.
  for (const auto& [name, value] : s.numbers) props[name] = value;
  if (!s.drawn_as.empty()) props["drawn_as"] = s.drawn_as;
  // drawn_to_mi has a meaning only for an open range, so it is written only for one.
  if (s.to_edge) props["drawn_to_mi"] = s.drawn_to_mi;
  props["distance_mi"] = s.distance_mi;
  props["fill"] = s.pass ? PASS_COLOUR : DROP_COLOUR;
  props["fill-opacity"] = FILL_OPACITY;
  props["stroke"] = s.pass ? PASS_EDGE_COLOUR : DROP_EDGE_COLOUR;
  return {{"type", "Feature"},
          {"geometry", {{"type", "Polygon"}, {"coordinates", rings}}},
          {"properties", props}};
}

}  // namespace

std::string geojson_text(const map_contents& m) {
  json features = json::array();
  features.push_back(station_feature(m));
  for (const area_shape& s : m.shapes) features.push_back(rule_feature(s));
  json calls = json::array();
  for (const call_rule& c : m.calls)
    calls.push_back({{"rule", c.number},
                     {"action", c.pass ? "pass" : "drop"},
                     {"kind", c.kind},
                     {"line", c.line},
                     {"call", c.text}});
  // The rules on calls have no geometry, so they go in a plain member of the collection rather
  // than in features.
  const json doc = {{"type", "FeatureCollection"},
                    {"features", features},
                    {"implicit_action", m.implicit},
                    {"call_rules", calls}};
  // Each nesting level is indented by one space, and the text ends with a newline.
  return doc.dump(1) + "\n";
}

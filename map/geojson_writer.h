// The map as GeoJSON (RFC 7946): longitude first, WGS 84, one Point feature
// for the station and one Polygon feature per area rule, each with the
// rule's number, action, kind, file line, numbers and the colours a viewer
// that knows the simplestyle names draws it in. The rules on calls and the
// implicit action are members of the collection and of the station.
//
//   geojson_text  the whole document
#pragma once

#include <string>

#include "shapes.h"

std::string geojson_text(const map_contents& m);

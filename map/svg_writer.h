// The map as a self-contained SVG picture, 800 pixels wide: the azimuthal
// equidistant projection centred on the station, a labelled graticule, the
// area rules as half-transparent shapes numbered as "drules" numbers them,
// the station marker at the centre of the map, a scale bar in miles and
// kilometres, a north arrow and a legend below the map. Nothing is fetched.
//
//   SVG_WIDTH, SVG_MAP_HEIGHT, SVG_FIT_PX  the layout: the station is drawn at
//                 (SVG_WIDTH / 2, SVG_MAP_HEIGHT / 2), and every bounded shape
//                 lies within SVG_FIT_PX of it
//   svg_text      the whole document
#pragma once

#include <string>

#include "shapes.h"

constexpr int SVG_WIDTH = 800;
constexpr int SVG_MAP_HEIGHT = 600;
constexpr double SVG_FIT_PX = 270;

std::string svg_text(const map_contents& m);

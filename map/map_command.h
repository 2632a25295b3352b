// The "map FILE" command: the loaded configuration and rules drawn to FILE,
// GeoJSON for a name ending in .geojson or .json, SVG for .svg. It needs no
// device. The file is written whole or not at all: the text goes to a
// temporary file beside it, renamed over FILE once complete. A file the
// session read its configuration or rules from is never written over.
//
//   map_format       which writer a file name selects
//   map_format_of    the format a name ends in (letter case ignored)
//   map_inputs       the files the session read (empty names: none)
//   map_command      the whole command; prints its warnings and errors and
//                    gives whether the map was written
#pragma once

#include <string>

#include "configuration.h"
#include "rules.h"

enum class map_format { none, geojson, svg };

struct map_inputs {
  std::string configuration;
  std::string rules;
};

map_format map_format_of(const char* name);
bool map_command(const char* name, const configuration& conf, const rule_set& rules,
                 const map_inputs& inputs);

/*
 * Runs the map command. It first refuses a target that is one of the session's input files, then
 * picks the writer from the name's ending, builds the contents once, prints their warnings and
 * writes the chosen text as a whole. Each refusal or failure prints an error led by two bell
 * characters and returns false.
 */
#include "map_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "geojson_writer.h"
#include "shapes.h"
#include "state_folder.h"
#include "svg_writer.h"

namespace {

// Compares the last strlen(ending) characters of name. Only ASCII capitals in name are folded to
// lower case, so ending must be given in lower case: "MAP.GeoJSON" matches ".geojson".
bool ends_with(const std::string& name, const char* ending) {
  const std::size_t n = std::strlen(ending);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = name[name.size() - n + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ending[i]) return false;
  }
  return true;
}

// Whether name is the same file as input, however either is spelt.
bool same_file(const char* name, const std::string& input) {
  // An empty input name means that file was not read, so nothing can clash with it. A name that
  // does not exist, or any error from the comparison, counts as a different file.
  if (input.empty()) return false;
  std::error_code ec;
  return std::filesystem::equivalent(name, input, ec) && !ec;
}

// Whole or not at all, readable by the user alone (state_folder.h).
bool write_whole(const char* name, const std::string& text) {
  if (write_whole_file(name, text)) return true;
  std::printf("\a\aError: cannot write %s: %s\n", name, std::strerror(errno));
  return false;
}

}  // namespace

map_format map_format_of(const char* name) {
  const std::string n = name;
  if (ends_with(n, ".geojson") || ends_with(n, ".json")) return map_format::geojson;
  if (ends_with(n, ".svg")) return map_format::svg;
  return map_format::none;
}

bool map_command(const char* name, const configuration& conf, const rule_set& rules,
                 const map_inputs& inputs) {
  // This is checked before the format, so writing over an input file is refused even when the name
  // has a valid map ending.
  for (const auto& [input, what] :
       {std::pair{&inputs.configuration, "configuration"}, std::pair{&inputs.rules, "rules"}}) {
    if (!same_file(name, *input)) continue;
    std::printf("\a\aError: %s is the %s file of this session: the map is not written over it\n",
                name, what);
    return false;
  }
  const map_format format = map_format_of(name);
  if (format == map_format::none) {
    std::printf(
        "\a\aError: a map is GeoJSON (a name ending in .geojson or .json) or SVG (.svg): %s\n",
        name);
    return false;
  }

  // The map is built only after both checks pass, so a refused name costs no work.
  const map_contents m = build_map(conf, rules);
  for (const std::string& w : m.warnings) std::printf("%s", w.c_str());
  // An empty rule set still writes a map with the station and the implicit action.
  if (rules.count == 0)
    std::printf("No rules: the map shows the station and the implicit action\n");
  const std::string text = format == map_format::svg ? svg_text(m) : geojson_text(m);
  if (!write_whole(name, text)) return false;
  // The counts are cast to int to match %d.
  std::printf("Map written to %s: area rules drawn %d, rules on calls listed %d\n", name,
              static_cast<int>(m.shapes.size()), static_cast<int>(m.calls.size()));
  return true;
}

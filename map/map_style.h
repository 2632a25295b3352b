// The colours both writers draw in: pass green, drop red, half transparent.
#pragma once

inline constexpr const char* PASS_COLOUR = "#00b000";
inline constexpr const char* PASS_EDGE_COLOUR = "#006000";
inline constexpr const char* DROP_COLOUR = "#e00000";
inline constexpr const char* DROP_EDGE_COLOUR = "#800000";
inline constexpr const char* STATION_COLOUR = "#0030ff";
inline constexpr double FILL_OPACITY = 0.5;

#include "geodesy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_F = 1 / 298.257223563;
constexpr double WGS84_B = WGS84_A * (1 - WGS84_F);
constexpr double DEG = std::numbers::pi / 180;

double normal_lon(double lon) {
  lon = std::remainder(lon, 360.0);
  return lon == -180 ? 180 : lon;
}

}  // namespace

double unwrap_lon(double lon, double near) { return near + std::remainder(lon - near, 360.0); }

geo_point geo_destination(geo_point from, double bearing_deg, double distance_m) {
  const double alpha1 = bearing_deg * DEG;
  const double sin_alpha1 = std::sin(alpha1), cos_alpha1 = std::cos(alpha1);
  const double tan_u1 = (1 - WGS84_F) * std::tan(from.lat * DEG);
  const double cos_u1 = 1 / std::sqrt(1 + tan_u1 * tan_u1), sin_u1 = tan_u1 * cos_u1;
  const double sigma1 = std::atan2(tan_u1, cos_alpha1);
  const double sin_alpha = cos_u1 * sin_alpha1;
  const double cos2_alpha = 1 - sin_alpha * sin_alpha;
  const double u2 = cos2_alpha * (WGS84_A * WGS84_A - WGS84_B * WGS84_B) / (WGS84_B * WGS84_B);
  const double a = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double b = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));

  // The series converges for every direct problem; the bound only guards
  // against a non-finite input.
  double sigma = distance_m / (WGS84_B * a), cos_2sm = 0, sin_s = 0, cos_s = 0;
  for (int i = 0; i < 100; ++i) {
    cos_2sm = std::cos(2 * sigma1 + sigma);
    sin_s = std::sin(sigma);
    cos_s = std::cos(sigma);
    const double delta =
        b * sin_s *
        (cos_2sm + b / 4 *
                       (cos_s * (-1 + 2 * cos_2sm * cos_2sm) -
                        b / 6 * cos_2sm * (-3 + 4 * sin_s * sin_s) * (-3 + 4 * cos_2sm * cos_2sm)));
    const double next = distance_m / (WGS84_B * a) + delta;
    const bool done = std::fabs(next - sigma) < 1e-12;
    sigma = next;
    if (done) break;
  }
  cos_2sm = std::cos(2 * sigma1 + sigma);
  sin_s = std::sin(sigma);
  cos_s = std::cos(sigma);

  const double x = sin_u1 * sin_s - cos_u1 * cos_s * cos_alpha1;
  const double lat = std::atan2(sin_u1 * cos_s + cos_u1 * sin_s * cos_alpha1,
                                (1 - WGS84_F) * std::sqrt(sin_alpha * sin_alpha + x * x));
  const double lambda =
      std::atan2(sin_s * sin_alpha1, cos_u1 * cos_s - sin_u1 * sin_s * cos_alpha1);
  const double c = WGS84_F / 16 * cos2_alpha * (4 + WGS84_F * (4 - 3 * cos2_alpha));
  const double l =
      lambda - (1 - c) * WGS84_F * sin_alpha *
                   (sigma + c * sin_s * (cos_2sm + c * cos_s * (-1 + 2 * cos_2sm * cos_2sm)));
  return {lat / DEG, normal_lon(from.lon + l / DEG)};
}

double geo_distance_m(geo_point a, geo_point b) {
  const double dlat = (b.lat - a.lat) * DEG, dlon = (b.lon - a.lon) * DEG;
  const double h =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(a.lat * DEG) * std::cos(b.lat * DEG) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * EARTH_MEAN_RADIUS_M * std::asin(std::min(1.0, std::sqrt(h)));
}

plane_point project_aeqd(geo_point centre, geo_point p) {
  const double lat0 = centre.lat * DEG, lat = p.lat * DEG;
  const double dlon = std::remainder(p.lon - centre.lon, 360.0) * DEG;
  // The direction on the plane and the angular distance, each from its own
  // well-conditioned formula.
  const double east = std::cos(lat) * std::sin(dlon);
  const double north =
      std::cos(lat0) * std::sin(lat) - std::sin(lat0) * std::cos(lat) * std::cos(dlon);
  const double c = geo_distance_m(centre, p) / EARTH_MEAN_RADIUS_M;
  const double len = std::hypot(east, north);
  // The centre itself, or its antipode: every direction leads there, so it
  // is put straight below.
  if (len == 0) return {0, -c * EARTH_MEAN_RADIUS_M};
  // The ellipsoid's radius of curvature at the centre in this direction
  // (Euler's formula): distances near the station true to a few in ten
  // thousand, where the mean radius alone is half a per cent out.
  const double e2 = WGS84_F * (2 - WGS84_F);
  const double w2 = 1 - e2 * std::sin(lat0) * std::sin(lat0);
  const double n = WGS84_A / std::sqrt(w2), m = WGS84_A * (1 - e2) / (w2 * std::sqrt(w2));
  const double cos2 = north * north / (len * len), sin2 = east * east / (len * len);
  const double radius = m * n / (n * cos2 + m * sin2);
  const double r = c * radius / len;
  return {east * r, north * r};
}

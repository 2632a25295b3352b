// Positions on the WGS 84 ellipsoid and the map's projection.
//
// Shapes are built from geodesics: a point at a distance and bearing from
// another is found on the ellipsoid (Vincenty's direct solution, well under a
// millimetre at these distances). The picture uses the azimuthal equidistant
// projection centred on the station, on a sphere with the ellipsoid's
// curvature there: distances and bearings from the station are true (to a
// few in ten thousand within a few hundred miles), which is what an operator
// checks a range or a sector against.
//
//   geo_point        latitude and longitude in degrees
//   geo_destination  the point a distance and a bearing away on the ellipsoid
//   geo_distance_m   the great-circle distance between two points (sphere)
//   plane_point      metres east and north of the projection's centre
//   project_aeqd     a point in the azimuthal equidistant projection
#pragma once

constexpr double METRES_PER_MILE = 1609.344;
constexpr double EARTH_MEAN_RADIUS_M = 6371008.8;

struct geo_point {
  double lat = 0;
  double lon = 0;
};

struct plane_point {
  double x = 0;  // east
  double y = 0;  // north
};

// Bearing in degrees clockwise from true north; the longitude comes back in
// -180..180.
geo_point geo_destination(geo_point from, double bearing_deg, double distance_m);
double geo_distance_m(geo_point a, geo_point b);
plane_point project_aeqd(geo_point centre, geo_point p);
// The longitude equal to lon (mod 360) nearest to near: rings stay continuous
// across the antimeridian.
double unwrap_lon(double lon, double near);

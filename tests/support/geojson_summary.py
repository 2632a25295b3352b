#!/usr/bin/env python3
# Reads a GeoJSON file with Python's own json module and prints one line per
# feature, for the map tests to compare with the rules:
#   station LON LAT CALL
#   rule NUMBER ACTION KIND LINE RINGS CLOSED CCW MINLON MINLAT MAXLON MAXLAT NEAR_MI FAR_MI
# CLOSED and CCW are 1 when every ring is closed and the outer one runs
# counter-clockwise (holes clockwise); NEAR_MI and FAR_MI are the nearest and
# farthest points from the feature's "lat"/"lon" property on a sphere.
import json
import math
import sys

R_MI = 6371.0088 / 1.609344


def sphere_miles(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lon2 - lon1)
    h = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * R_MI * math.asin(min(1, math.sqrt(h)))


def signed_area(ring):
    return sum(ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1]
               for i in range(len(ring) - 1))


doc = json.load(open(sys.argv[1], encoding="utf-8"))
print("type", doc["type"])
print("features", len(doc["features"]))
print("implicit", doc["implicit_action"])
print("call_rules", len(doc["call_rules"]))
for f in doc["features"]:
    g, p = f["geometry"], f["properties"]
    if g["type"] == "Point":
        print("station", repr(g["coordinates"][0]), repr(g["coordinates"][1]), p["call"])
        continue
    rings = g["coordinates"]
    closed = all(r[0] == r[-1] and len(r) >= 4 for r in rings)
    ccw = signed_area(rings[0]) > 0 and all(signed_area(r) < 0 for r in rings[1:])
    points = [pt for r in rings for pt in r]
    lons, lats = [pt[0] for pt in points], [pt[1] for pt in points]
    near = far = -1
    if "lat" in p:
        d = [sphere_miles(p["lat"], p["lon"], pt[1], pt[0]) for pt in points]
        near, far = min(d), max(d)
    print("rule", p["rule"], p["action"], p["kind"], p["line"], len(rings), int(closed), int(ccw),
          "%.6f %.6f %.6f %.6f %.4f %.4f" % (min(lons), min(lats), max(lons), max(lats), near, far))

// PROJ as the independent reference for whole transforms: pipelines of
// operations on three coordinates.  Kept apart from the transform's header:
// both name a type PJ.
#pragma once
#include <string>
#include <vector>

namespace pj_oracle {

// Runs the points through a PROJ definition (a pipeline or one operation)
// forward, in place, coordinates as PROJ takes them (angles of geographic
// steps in radians unless the pipeline converts).  False when PROJ refuses
// the definition; a point PROJ cannot convert becomes NaN.
bool Forward(const std::string &definition, std::vector<double> &x, std::vector<double> &y,
             std::vector<double> &z);

// Longitudes x and latitudes y (degrees) from one system to another, both
// given as PROJ takes them ("EPSG:4314"), through the operation PROJ picks
// for each point, as cs2cs does; axes in longitude, latitude order.  False
// when PROJ refuses the pair; a point PROJ cannot convert becomes NaN.
bool CrsToCrs(const std::string &source, const std::string &target, std::vector<double> &x, std::vector<double> &y);

// Writes a grid of float32 values as a .gtx file: rows from the south, each
// from the west; origin and spacing in degrees.
void WriteGtx(const std::string &path, double lat0, double lon0, double dlat, double dlon, int rows, int columns,
              const std::vector<float> &values);

}  // namespace pj_oracle

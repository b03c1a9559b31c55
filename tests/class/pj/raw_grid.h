// The tests' grid reader: a tiny raw grid file, a text header line
// "RAWGRID <columns> <rows> <cell X> <cell Y> <origin X> <origin Y>
// <rotation>" and
// then columns x rows little-endian doubles, rows from the origin's.  It
// counts the files it opens, so that tests can see a grid read once.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "pg/pg.h"
#include "pj/pj.h"

namespace raw_grid {

struct Grid {
  int32_t columns = 0, rows = 0;
  double info[5] = {};
  std::vector<double> values;
};

inline int g_opens = 0;

inline void Write(const std::string &path, int32_t columns, int32_t rows, double cellX, double cellY,
                  double originX, double originY, const std::vector<double> &values, double rotation = 0.0) {
  std::ofstream out(path, std::ios::binary);
  char header[256];
  std::snprintf(header, sizeof header, "RAWGRID %d %d %.17g %.17g %.17g %.17g %.17g\n", columns, rows, cellX, cellY,
                originX, originY, rotation);
  out << header;
  out.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(values.size() * 8));
}

inline void *Open(AP *ap, const char *name) {
  // The file finder hands names on with their driver qualifiers, "(GRD)".
  std::string path(name);
  if (!path.empty() && path.back() == ')' && path.rfind('(') != std::string::npos) path.erase(path.rfind('('));
  std::ifstream in(path, std::ios::binary);
  std::string line;
  auto *grid = new Grid;
  if (in && std::getline(in, line)) {
    int fields = std::sscanf(line.c_str(), "RAWGRID %d %d %lf %lf %lf %lf %lf", &grid->columns, &grid->rows,
                             &grid->info[0], &grid->info[1], &grid->info[2], &grid->info[3], &grid->info[4]);
    if (fields == 7 && grid->columns > 0 && grid->rows > 0) {
      grid->values.resize(static_cast<size_t>(grid->columns) * grid->rows);
      in.read(reinterpret_cast<char *>(grid->values.data()), static_cast<std::streamsize>(grid->values.size() * 8));
      if (in) {
        ++g_opens;
        return grid;
      }
    }
  }
  delete grid;
  RegistErr_AP(ap, 21934, "raw_grid::Open");
  SetParmS_AP(ap, "%1", name);
  return nullptr;
}
inline void Size(void *grid, int32_t *columns, int32_t *rows) {
  *columns = static_cast<Grid *>(grid)->columns;
  *rows = static_cast<Grid *>(grid)->rows;
}
inline int16_t Info(void *grid, double info[5]) {
  std::memcpy(info, static_cast<Grid *>(grid)->info, sizeof(double) * 5);
  return 0;
}
inline int16_t Copy(void *handle, PG *pager) {
  auto *grid = static_cast<Grid *>(handle);
  for (int32_t row = 0; row < grid->rows; ++row)
    for (int32_t column = 0; column < grid->columns; ++column)
      if (PutE_PG(pager, row, column, &grid->values[static_cast<size_t>(row) * grid->columns + column]) != 0)
        return 1;
  return 0;
}
inline void Close(void *grid) { delete static_cast<Grid *>(grid); }

inline const PJ_GRIDREADER kReader = {Open, Size, Info, Copy, Close};

}  // namespace raw_grid

// Raw arrays of values in files, the form the python oracles of the image
// tests read and write with numpy's fromfile and tofile.
#pragma once
#include <fstream>
#include <string>
#include <vector>

template <class T>
void WriteValues(const std::string &path, const std::vector<T> &values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

template <class T>
std::vector<T> ReadValues(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<T> values;
  for (T v; in.read(reinterpret_cast<char *>(&v), sizeof v);) values.push_back(v);
  return values;
}

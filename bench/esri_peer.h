// PROJ's side of the ESRI string benchmark, kept out of the benchmark's
// translation unit: PROJ and the projection object both name a type PJ.
#pragma once
#include <string>
#include <vector>

namespace esri_peer {

// PROJ's ESRI strings of systems of its database ("EPSG:32633").
std::vector<std::string> Strings(const std::vector<std::string> &codes);
// Reads the string with proj_create_from_wkt and writes it again with
// proj_as_wkt as an ESRI string; the length written, 0 on failure.
size_t ReadWrite(const std::string &text);
void Destroy();

}  // namespace esri_peer

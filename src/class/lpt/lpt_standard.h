// The standard line patterns: "none" (0) and "solid" (1), which have no
// table entries, and the dash patterns 2 to 6 that every new table holds.
// The stream's first block lists all seven.
#pragma once
#include <cstdint>

struct LPT_STANDARD {
  int32_t number;
  const char *name;
  int32_t count;
  double values[8];
};

inline constexpr LPT_STANDARD kStandard_LPT[] = {
    {0, "none", 0, {}},
    {1, "solid", 0, {}},
    {2, "long dash", 2, {0.8, -0.2}},
    {3, "dotted", 8, {0, -0.25, 0, -0.25, 0, -0.25, 0, -0.25}},
    {4, "short dash", 4, {0.25, -0.25, 0.25, -0.25}},
    {5, "long, short dash", 4, {0.5, -0.125, 0.25, -0.125}},
    {6, "dash-dot", 4, {0.7, -0.15, 0, -0.15}},
};
inline constexpr int32_t kStandardCount_LPT = 7;
// The class of the standard dash patterns.
inline constexpr const char *kStandardClass_LPT = "Standard Patterns";

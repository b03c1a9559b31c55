// The schemas of the data-access protocol: its commands, server states,
// data-set forms, data types and byte orders, and the requirements of a
// data selection, built into a metadata store with the find-or-create
// builders, so that building them again over a store that holds them
// finds every node and gives the same tokens.
#pragma once
#include <cstdint>

struct META;

struct DAP_SCHEMA {
  int32_t DAP, Data, CommandClass, Types, Objects;
  int32_t Command, DataSetForm, DataType, ByteOrder;
  int32_t DSEL, ID, ServerStatus;
  int32_t CommandAttribute, Identification, Password;
};
static_assert(sizeof(DAP_SCHEMA) == 15 * sizeof(int32_t));

constexpr int32_t kDapSelectionCount = 23;
// Entries of DAP_SELECTION_SCHEMA, in table order.
enum DapSelectionEntry : int32_t {
  kSelSelection, kSelIPJType, kSelPLYType, kSelCompressionType, kSelIPJ, kSelRequireProjection, kSelResolution,
  kSelRequireResolution, kSelSpatialAccuracy, kSelDataSignificantFigures, kSelPictureQuality, kSelWidth,
  kSelHeight, kSelWindowMinX, kSelWindowMinY, kSelWindowMaxX, kSelWindowMaxY, kSelArea, kSelRequestExtraInfo,
  kSelMetaQuery, kSelQueryMaximum, kSelVerticalMin, kSelVerticalMax
};
struct DAP_SELECTION_SCHEMA {
  int32_t tokens[kDapSelectionCount];
};

// 0 when every node exists, 1 at the first failure (later entries -1).
int16_t sDAP_SCHEMA(META *meta, DAP_SCHEMA *schema);
int16_t sDAP_Selection_SCHEMA(META *meta, DAP_SELECTION_SCHEMA *schema);

// The map of the map-view benchmarks and the copy of its storage tree that
// libgsf writes and reads: 50 views of 20 groups, each group started with
// its attribute set and given 1000 drawing records through the group
// attribute setters; reading opens every view and reads every group record
// by record.  The functions take the benchmark's session.
#pragma once
#include <gsf/gsf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "map/map.h"
#include "mobj/mobj.h"
#include "mview/grpmview.h"
#include "mview/mview_old.h"
#include "sbf/sbf.h"
#include "vv/vv.h"

namespace mview_tree {

constexpr int kViews = 50, kGroups = 20, kRecords = 1000;

inline std::string ViewName(int v) { return "View" + std::to_string(v); }

// Appends an empty group to a new view: its record, attribute set and
// cache entry.
inline bool AddGroup(MVIEW *view, int g) {
  MVIEW_GROUP group{};
  std::snprintf(group.name, sizeof group.name, "Group%d", g);
  group.range.v[0] = group.range.v[1] = 1e32;
  group.range.v[2] = group.range.v[3] = -9e31;
  for (int i = 0; i < 4; ++i) group.matrix.m[i][i] = 1.0;
  MVIEW_ATTRIB attrib;
  const MVIEW_CACHE cache{};
  const int32_t n = Len_VV(view->hGroupVV);
  return sInitAttrib_MVIEW(view, &attrib, 1.0) == 0 && SetE_VV(view->hGroupVV, n, &group) == 0 &&
         SetE_VV(view->hAttribVV, n, &attrib) == 0 && SetE_VV(view->hCacheVV, n, &cache) == 0;
}

// A new map at file, written view by view and closed.
inline bool WriteMap(AP *ap, const std::string &file) {
  std::filesystem::remove(file);
  std::filesystem::remove(file + ".xml");
  MAP *map = hCreat_MAP(ap, file.c_str(), 1);
  if (!map) return false;
  bool ok = true;
  for (int v = 0; v < kViews && ok; ++v) {
    MVIEW *view = hCreat_MVIEW(map, ViewName(v).c_str(), 1);
    if (!view) {
      ok = false;
      break;
    }
    for (int g = 0; g < kGroups && ok; ++g) {
      ok = AddGroup(view, g) && sSetGroup_MVIEW(view, g, 1) == 0;
      for (int r = 0; r < kRecords && ok; r += 2)
        ok = sLineThick_MVIEW(view, 0.001 * r) == 0 && sFillColor_MVIEW(view, 0x02000000u | static_cast<uint32_t>(r)) == 0;
    }
    Destr_MVIEW(view);
  }
  Destr_MAP(map);
  return ok;
}

// Every record of every group, through the drawing-object streams.
// Kept out of line so that a profiler can select the read half by name.
[[gnu::noinline]] inline bool ReadMap(AP *ap, const std::string &file) {
  MAP *map = hCreat_MAP(ap, file.c_str(), 0);
  if (!map) return false;
  bool ok = true;
  int64_t records = 0;
  for (int v = 0; v < kViews && ok; ++v) {
    MVIEW *view = hCreat_MVIEW(map, ViewName(v).c_str(), 0);
    if (!view) {
      ok = false;
      break;
    }
    ok = lNumGroups_MVIEW(view) == kGroups;
    for (int g = 0; g < kGroups && ok; ++g) {
      ok = sSetGroup_MVIEW(view, g, 2) == 0;
      int16_t type = 0;
      int32_t length = 0;
      while (ok && sReadObj_MOBJ(view->hCurMOBJ, &type, &length) == 0 && type != kEnd_MOBJ) ++records;
    }
    Destr_MVIEW(view);
  }
  Destr_MAP(map);
  ClearErr_AP(ap);
  return ok && records >= int64_t{kViews} * kGroups * kRecords;
}

// The tree of our file: storages with their children, streams with their
// bytes, names as the storage layer gives them.
struct Node {
  std::string name;
  bool storage = false;
  std::string bytes;
  std::vector<Node> children;
};

inline bool Collect(AP *ap, SBF *sbf, Node *node) {
  VV *vv = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0);
  if (!vv || sListObj_SBF(sbf, vv) != 0) return false;
  bool ok = true;
  OBJINFO_SBF info;
  for (int32_t i = 0; i < Len_VV(vv) && ok; ++i) {
    if (GetE_VV(vv, i, &info) != 0) ok = false;
    info.longName[sizeof info.longName - 1] = '\0';
    if (!ok || std::strcmp(info.longName, kNameTable_OLESBF) == 0) continue;
    Node child{info.longName, info.kind == 0, {}, {}};
    if (child.storage) {
      SBF *sub = hOpenStorage_SBF(sbf, info.longName, 0);
      ok = sub && Collect(ap, sub, &child);
      if (sub) Destr_SBF(sub);
    } else if (IBF *bf = hCreatStrm_SBF(sbf, info.longName, 0)) {
      char chunk[65536];
      int32_t n;
      while ((n = bf->lRead(chunk, sizeof chunk)) > 0) child.bytes.append(chunk, static_cast<size_t>(n));
      bf->Destroy();
    } else {
      ok = false;
    }
    node->children.push_back(std::move(child));
  }
  Destr_VV(vv);
  return ok;
}

inline void WriteGsf(GsfOutfile *parent, const Node &node) {
  for (const Node &child : node.children) {
    GsfOutput *out = gsf_outfile_new_child(parent, child.name.c_str(), child.storage ? TRUE : FALSE);
    if (child.storage)
      WriteGsf(GSF_OUTFILE(out), child);
    else
      gsf_output_write(out, child.bytes.size(), reinterpret_cast<const guint8 *>(child.bytes.data()));
    gsf_output_close(out);
    g_object_unref(out);
  }
}

inline int64_t ReadGsf(GsfInfile *parent) {
  int64_t bytes = 0;
  for (int i = 0; i < gsf_infile_num_children(parent); ++i) {
    GsfInput *child = gsf_infile_child_by_index(parent, i);
    if (!child) continue;
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      bytes += ReadGsf(GSF_INFILE(child));
    } else {
      const auto size = static_cast<size_t>(gsf_input_size(child));
      std::vector<guint8> data(size);
      if (size && gsf_input_read(child, size, data.data())) bytes += static_cast<int64_t>(size);
    }
    g_object_unref(child);
  }
  return bytes;
}

// Writes the tree to a new compound file at path through libgsf.
inline bool WriteGsfFile(const std::string &path, const Node &root) {
  std::filesystem::remove(path);
  GsfOutput *out = gsf_output_stdio_new(path.c_str(), nullptr);
  GsfOutfile *ole = gsf_outfile_msole_new(out);
  g_object_unref(out);
  WriteGsf(ole, root);
  const bool ok = gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  return ok;
}

// Reopens the compound file at path through libgsf and reads every
// stream whole: the bytes read, or -1 when it cannot be opened.
inline int64_t ReadGsfFile(const std::string &path) {
  GsfInput *in = gsf_input_stdio_new(path.c_str(), nullptr);
  if (!in) return -1;
  GsfInfile *infile = gsf_infile_msole_new(in, nullptr);
  g_object_unref(in);
  if (!infile) return -1;
  const int64_t bytes = ReadGsf(infile);
  g_object_unref(infile);
  return bytes;
}

inline int64_t TreeBytes(const Node &node) {
  int64_t bytes = static_cast<int64_t>(node.bytes.size());
  for (const Node &child : node.children) bytes += TreeBytes(child);
  return bytes;
}

}  // namespace mview_tree

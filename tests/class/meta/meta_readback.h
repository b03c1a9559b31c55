// What a metadata store gives back to whoever reads it, as one string: the
// predefined tokens, the counters, and every live node's kind, links, number
// mark and name or value bytes.  Two stores read alike exactly when their
// strings are equal; a value that cannot be read shows as "unreadable".
#pragma once
#include <cstring>
#include <string>

#include "meta/meta.h"

inline std::string ReadBackMETA(META *meta) {
  std::string out;
  auto put = [&out](const void *bytes, size_t n) { out.append(static_cast<const char *>(bytes), n); };
  put(meta->tokens, sizeof meta->tokens);
  put(meta->counts, sizeof meta->counts);
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    const METANODE &n = meta->nodes[t];
    out += static_cast<char>(n.kind);
    if (n.kind < kMetaClass) continue;
    for (int32_t link : {n.parent, n.next, n.child, n.ref, n.nextRef, n.data}) put(&link, sizeof link);
    const bool bucket = n.flag == kMetaBucket || n.flag == kMetaBucketUtf8;
    out += !bucket && (n.flag & kMetaNumberBit) ? '#' : ' ';
    if (n.kind != kMetaData) {
      const char *name = n.flag ? pGetNodeStringMETA(meta, t) : "";
      out += name ? std::string(name) + '\0' : std::string("unreadable");
    } else if (n.flag) {
      const void *bytes = pGetData_META(meta, t);
      const int32_t size = lQueryDataSize_META(meta, t);
      put(&size, sizeof size);
      if (bytes) put(bytes, static_cast<size_t>(size));
      else out += "unreadable";
    }
    out += '\n';
  }
  return out;
}

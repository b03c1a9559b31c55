// Resolving node names: the UMN of every class and attribute of a schema of
// 200 classes (ten top classes with nineteen subclasses each) and 20,000
// attributes (a hundred a class) resolved from the root, against an
// in-memory SQLite table holding the same tree (id, parent, kind, name)
// with an index on (parent, kind, name COLLATE NOCASE), resolved with one
// prepared query per part of the path, in the same run.  Items per second
// are names resolved per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "meta/meta.h"

namespace {

AP *g_ap = nullptr;

constexpr int kTop = 10, kSub = 19, kAttributes = 100;

struct Schema {
  META *meta = nullptr;
  std::vector<int32_t> tokens;   // every class and attribute made
  std::vector<std::string> umns; // their names from the root
};

Schema *g_schema = nullptr;

Schema &Built() {
  if (g_schema) return *g_schema;
  g_schema = new Schema;
  Schema &made = *g_schema;
  {
    made.meta = hCreat_META(g_ap);
    if (!made.meta) std::abort();
    META *m = made.meta;
    const int32_t *t = m->tokens;
    char name[64];
    auto attributes = [&](int32_t cls, const std::string &prefix) {
      for (int a = 0; a < kAttributes; ++a) {
        const std::string attribute = prefix + " Attribute " + std::to_string(a);
        made.tokens.push_back(hCreateAttribute_META(m, attribute.c_str(), cls, t[a % 2 ? kPdString : kPdI4]));
      }
    };
    for (int top = 0; top < kTop; ++top) {
      std::snprintf(name, sizeof name, "Survey Group %d", top);
      const int32_t cls = hCreateClass_META(m, name, t[kPdBase]);
      made.tokens.push_back(cls);
      attributes(cls, name);
      for (int sub = 0; sub < kSub; ++sub) {
        char subName[64];
        std::snprintf(subName, sizeof subName, "Layer %d.%d", top, sub);
        const int32_t inner = hCreateClass_META(m, subName, cls);
        made.tokens.push_back(inner);
        attributes(inner, subName);
      }
    }
    for (int32_t token : made.tokens) {
      if (token == -1) std::abort();
      char umn[2048];
      sGenTokenUMN_META(m, token, -1, umn, sizeof umn);
      made.umns.push_back(umn);
    }
  }
  return made;
}

void BM_ResolveUMN_meta(benchmark::State &state) {
  Schema &s = Built();
  for (auto _ : state) {
    for (size_t i = 0; i < s.umns.size(); ++i)
      if (hResolveUMN_META(s.meta, -1, META_NONE, s.umns[i].c_str(), 0) != s.tokens[i]) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.umns.size()));
}
BENCHMARK(BM_ResolveUMN_meta)->Unit(benchmark::kMillisecond);

// The same tree in SQLite, nodes numbered by their store tokens.
struct Table {
  sqlite3 *db = nullptr;
  sqlite3_stmt *find = nullptr;
};

Table *g_table = nullptr;

Table &Loaded() {
  if (g_table) return *g_table;
  g_table = new Table;
  Table &made = *g_table;
  {
    Schema &s = Built();
    META *m = s.meta;
    if (sqlite3_open(":memory:", &made.db) != SQLITE_OK) std::abort();
    sqlite3_exec(made.db, "CREATE TABLE nodes(id INTEGER PRIMARY KEY, parent INTEGER, kind INTEGER, name TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(made.db, "CREATE INDEX child ON nodes(parent, kind, name COLLATE NOCASE)", nullptr, nullptr, nullptr);
    sqlite3_exec(made.db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(made.db, "INSERT INTO nodes VALUES(?,?,?,?)", -1, &insert, nullptr);
    // Every named node of the store, the predefined schema included.
    for (int32_t token = 0; token < m->nodeCount; ++token) {
      if (!bIsNamedMETA(m, token)) continue;
      const char *name = szMetaObjectName_META(m, token);
      sqlite3_bind_int(insert, 1, token);
      sqlite3_bind_int(insert, 2, hGetClass_META(m, token));
      sqlite3_bind_int(insert, 3, eMetaObjectType_META(m, token));
      sqlite3_bind_text(insert, 4, name ? name : "", -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(made.db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(made.db, "SELECT id FROM nodes WHERE parent = ? AND kind = ? AND name = ? COLLATE NOCASE", -1,
                       &made.find, nullptr);
  }
  return made;
}

// A UMN resolved from the root with one query per part: the kind word, then
// every part but the last as a class, the last one of the kind.
int32_t ResolveInTable(Table &t, const std::string &umn) {
  const size_t colon = umn.find(':');
  const std::string word = umn.substr(0, colon);
  const int kind = word == "CLASS" ? META_CLASS : word == "TYPE" ? META_TYPE : word == "ATTRIB" ? META_ATTRIB : META_ITEM;
  int32_t current = 0;
  size_t from = colon + 2;
  for (;;) {
    const size_t slash = umn.find('/', from);
    const bool last = slash == std::string::npos;
    const size_t end = last ? umn.size() : slash;
    sqlite3_bind_int(t.find, 1, current);
    sqlite3_bind_int(t.find, 2, last ? kind : META_CLASS);
    sqlite3_bind_text(t.find, 3, umn.data() + from, static_cast<int>(end - from), SQLITE_STATIC);
    const int32_t found = sqlite3_step(t.find) == SQLITE_ROW ? sqlite3_column_int(t.find, 0) : -1;
    sqlite3_reset(t.find);
    if (last || found == -1) return found;
    current = found;
    from = slash + 1;
  }
}

void BM_ResolveUMN_sqlite(benchmark::State &state) {
  Schema &s = Built();
  Table &t = Loaded();
  for (auto _ : state) {
    for (size_t i = 0; i < s.umns.size(); ++i)
      if (ResolveInTable(t, s.umns[i]) != s.tokens[i]) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.umns.size()));
}
BENCHMARK(BM_ResolveUMN_sqlite)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("umn bench", "1"); }
void BenchTearDown() {
  if (g_table) {
    sqlite3_finalize(g_table->find);
    sqlite3_close(g_table->db);
    delete g_table;
  }
  if (g_schema) {
    Destr_META(g_schema->meta);
    delete g_schema;
  }
  ReleaseSharedAP(g_ap);
}

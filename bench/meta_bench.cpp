// 100,000 items with five attribute values each (a whole number, a real, a
// short text, an unsigned number and a longer text) in a metadata store,
// against an in-memory SQLite table holding the same rows, each pair in the
// same run:
//   Create  one prepared insert per row in one transaction; the store's
//           items made into a new store, and (Create/meta-room) into a
//           store whose node table already has room for them.
//   Read    the five values of every row, by primary key for SQLite.
//   Convert every row's real set from a whole number: the store converts
//           each through sSetAttribValue_META, SQLite binds an integer to a
//           prepared UPDATE of the REAL column, all in one transaction.
//   Copy    the whole store (sCopy_META) against CREATE TABLE .. AS SELECT.
//   Merge   the store merged into an empty one (sMergeEx_META) against
//           INSERT INTO .. SELECT into an empty table of the same columns.
// Items per second are rows per second.  The Merge/scale rows merge stores
// of 10k to 80k items with three of the values each, to show that a merge
// grows linearly.
//   MergeFirst / MergeWarm  the first merge of a new process and the one
//           after it, each into a new store, against the first and the
//           second INSERT INTO .. SELECT into a new table: a child process
//           (this program, named by an environment variable) builds the
//           source, times both and reports them.  Items are named or
//           unnamed and carry eight values of mixed types; 10k and 40k
//           items show that the first merge grows linearly as well.  The
//           counter "faults" is the page faults the child's merge took (its
//           median over the runs): on a virtual machine each first touch
//           of a small page is a costly trip through the hypervisor, so a
//           first merge costs what its fresh pages cost.  The rows
//           ending in "small-pages" run the child with transparent huge
//           pages turned off for it (prctl PR_SET_THP_DISABLE), as on a
//           system that has them off: every fresh page is faulted alone.
//   Find    every one of n items (10k to 100k, named "p0" ...) of one class
//           found by its name in a scattered order (hFindItem_META) against
//           SQLite's prepared look-up of the row with that name through an
//           index on the name with ASCII case folded (COLLATE NOCASE), the
//           newest row of the name first as the store answers.  Items per
//           second are look-ups per second.  Find/warm: the same store or
//           table every run; Find/first: a store or table made before each
//           run (not timed), so that its first look-ups are in the time,
//           the store's index of names built by them among them.
//           Find/absent: as Find/warm, every name looked for borne by no
//           item ("q0" ...).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;
constexpr int kRows = 100000;

struct Row {
  int32_t whole;
  double real;
  std::string name;
  uint32_t count;
  std::string note;
};

const std::vector<Row> &Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> made;
    made.reserve(kRows);
    char name[32], note[64];
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(name, sizeof name, "p%d", i);
      std::snprintf(note, sizeof note, "parcel note number %d", i);
      made.push_back({i * 7, i * 0.25, name, static_cast<uint32_t>(i) * 2654435761u, note});
    }
    return made;
  }();
  return rows;
}

struct Store {
  META *meta = nullptr;
  int32_t cls = -1;
  int32_t attrs[5] = {};
  std::vector<int32_t> items;
  // A new store with the class and its five attributes.
  void Schema() {
    meta = hCreat_META(g_ap);
    if (!meta) std::abort();
    cls = hCreateClass_META(meta, "Parcels", meta->tokens[kPdBase]);
    const int32_t types[5] = {meta->tokens[kPdI4], meta->tokens[kPdR8], meta->tokens[kPdString], meta->tokens[kPdU4],
                              meta->tokens[kPdString]};
    const char *names[5] = {"Whole", "Real", "Name", "Count", "Note"};
    for (int a = 0; a < 5; ++a) attrs[a] = hCreateAttribute_META(meta, names[a], cls, types[a]);
  }
  void Fill() {
    items.clear();
    items.reserve(kRows);
    for (const Row &r : Rows()) {
      int32_t item = hCreateItem_META(meta, nullptr, cls);
      if (item == -1 || hCreateValidData_META(meta, item, attrs[0], &r.whole, 4) == -1 ||
          hCreateValidData_META(meta, item, attrs[1], &r.real, 8) == -1 ||
          hCreateValidData_META(meta, item, attrs[2], r.name.c_str(), static_cast<int32_t>(r.name.size()) + 1) == -1 ||
          hCreateValidData_META(meta, item, attrs[3], &r.count, 4) == -1 ||
          hCreateValidData_META(meta, item, attrs[4], r.note.c_str(), static_cast<int32_t>(r.note.size()) + 1) == -1)
        std::abort();
      items.push_back(item);
    }
  }
  void Build() {
    Schema();
    Fill();
  }
  // Every item and its values deleted: the nodes stay in the table, free.
  void Empty() {
    if (sDeleteAllItems_META(meta, cls) != 0) std::abort();
    items.clear();
  }
  int64_t Read() {
    int64_t sum = 0;
    for (int32_t item : items) {
      int32_t whole;
      double real;
      uint32_t count;
      std::memcpy(&whole, pGetData_META(meta, hFindData_META(meta, item, attrs[0])), 4);
      std::memcpy(&real, pGetData_META(meta, hFindData_META(meta, item, attrs[1])), 8);
      std::memcpy(&count, pGetData_META(meta, hFindData_META(meta, item, attrs[3])), 4);
      sum += whole + static_cast<int64_t>(real) + count;
      sum += std::strlen(static_cast<char *>(pGetData_META(meta, hFindData_META(meta, item, attrs[2]))));
      sum += std::strlen(static_cast<char *>(pGetData_META(meta, hFindData_META(meta, item, attrs[4]))));
    }
    return sum;
  }
  void Convert() {
    const int32_t i4 = meta->tokens[kPdI4];
    int32_t i = 0;
    for (int32_t item : items) {
      const int32_t whole = Rows()[static_cast<size_t>(i++)].whole;
      if (sSetAttribValue_META(meta, item, attrs[1], i4, &whole) != 0) std::abort();
    }
  }
  // An empty store to copy or merge into, made before the clock runs.
  static META *Target() {
    META *target = hCreat_META(g_ap);
    if (!target) std::abort();
    return target;
  }
  static void Drop(META *target) { Destr_META(target); }
  void Copy(META *target) {
    if (sCopy_META(target, meta) != 0) std::abort();
  }
  void Merge(META *target) {
    if (sMergeEx_META(target, meta, 1) != 0) std::abort();
  }
  void Free() {
    if (meta) Destr_META(meta);
    meta = nullptr;
  }
};

struct Table {
  sqlite3 *db = nullptr;
  void Build() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "CREATE TABLE parcels(id INTEGER PRIMARY KEY, whole INTEGER, real REAL, name TEXT, count INTEGER, note TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO parcels VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    int id = 0;
    for (const Row &r : Rows()) {
      sqlite3_bind_int(insert, 1, id++);
      sqlite3_bind_int(insert, 2, r.whole);
      sqlite3_bind_double(insert, 3, r.real);
      sqlite3_bind_text(insert, 4, r.name.c_str(), static_cast<int>(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 5, r.count);
      sqlite3_bind_text(insert, 6, r.note.c_str(), static_cast<int>(r.note.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  int64_t Read() {
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT whole, real, name, count, note FROM parcels WHERE id=?", -1, &select, nullptr);
    int64_t sum = 0;
    for (int id = 0; id < kRows; ++id) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) std::abort();
      sum += sqlite3_column_int(select, 0) + static_cast<int64_t>(sqlite3_column_double(select, 1)) +
             sqlite3_column_int64(select, 3);
      sum += std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(select, 2)));
      sum += std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(select, 4)));
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return sum;
  }
  void Exec(const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  void Convert() {
    Exec("BEGIN");
    sqlite3_stmt *update = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE parcels SET real=? WHERE id=?", -1, &update, nullptr) != SQLITE_OK) std::abort();
    int id = 0;
    for (const Row &r : Rows()) {
      sqlite3_bind_int(update, 1, r.whole);
      sqlite3_bind_int(update, 2, id++);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    Exec("COMMIT");
  }
  // The copy and merge targets live in the same database; the copy makes
  // its own, the merge fills an empty one of the same columns.
  struct Target {
    Table *table;
  };
  Target CopyTarget() { return {this}; }
  Target MergeTarget() {
    Exec("CREATE TABLE c(id INTEGER PRIMARY KEY, whole INTEGER, real REAL, name TEXT, count INTEGER, note TEXT)");
    return {this};
  }
  static void Drop(Target target) { target.table->Exec("DROP TABLE c"); }
  void Copy(Target) { Exec("CREATE TABLE c AS SELECT * FROM parcels"); }
  void Merge(Target) { Exec("INSERT INTO c SELECT * FROM parcels"); }
  void Free() {
    if (db) sqlite3_close(db);
    db = nullptr;
  }
};

template <typename T>
void BM_Create(benchmark::State &state) {
  Rows();
  for (auto _ : state) {
    T t;
    t.Build();
    state.PauseTiming();
    t.Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

template <typename T>
void BM_Read(benchmark::State &state) {
  T t;
  t.Build();
  for (auto _ : state) benchmark::DoNotOptimize(t.Read());
  state.SetItemsProcessed(state.iterations() * kRows);
  t.Free();
}

// The same items made again and again into one store, emptied between the
// runs: its node table has room for them from the first run on.
void BM_CreateWithRoom(benchmark::State &state) {
  Store s;
  s.Build();
  s.Empty();
  for (auto _ : state) {
    s.Fill();
    state.PauseTiming();
    s.Empty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  s.Free();
}

template <typename T>
void BM_Convert(benchmark::State &state) {
  T t;
  t.Build();
  for (auto _ : state) t.Convert();
  state.SetItemsProcessed(state.iterations() * kRows);
  t.Free();
}

void MetaCopy(Store &s, META *target) { s.Copy(target); }
void MetaMerge(Store &s, META *target) { s.Merge(target); }
void SqlCopy(Table &t, Table::Target target) { t.Copy(target); }
void SqlMerge(Table &t, Table::Target target) { t.Merge(target); }

// A copy or merge of the whole source into a fresh target each run; making
// and dropping the target is not timed.
template <typename T, typename Target, Target (*Make)(T &), void (*Run)(T &, Target)>
void BM_Into(benchmark::State &state) {
  T t;
  t.Build();
  for (auto _ : state) {
    state.PauseTiming();
    Target target = Make(t);
    state.ResumeTiming();
    Run(t, target);
    state.PauseTiming();
    T::Drop(target);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  t.Free();
}

META *NewStore(Store &) { return Store::Target(); }
Table::Target CopyTable(Table &t) { return t.CopyTarget(); }
Table::Target MergeTable(Table &t) { return t.MergeTarget(); }

// A store of n unnamed items under one class, with a whole number, a real
// and a text each, merged into a new empty store: the selective copy that
// pairs every source node with its counterpart.  Items per second are
// source items per second; 10k to 80k items show how the merge scales (the
// smallest stores stay in the processor's caches, the larger ones do not).
META *MergeSource(int n) {
  META *meta = hCreat_META(g_ap);
  if (!meta) std::abort();
  int32_t cls = hCreateClass_META(meta, "Parcels", meta->tokens[kPdBase]);
  int32_t whole = hCreateAttribute_META(meta, "Whole", cls, meta->tokens[kPdI4]);
  int32_t real = hCreateAttribute_META(meta, "Real", cls, meta->tokens[kPdR8]);
  int32_t name = hCreateAttribute_META(meta, "Name", cls, meta->tokens[kPdString]);
  for (int i = 0; i < n; ++i) {
    const Row &r = Rows()[static_cast<size_t>(i)];
    int32_t item = hCreateItem_META(meta, nullptr, cls);
    if (item == -1 || hCreateValidData_META(meta, item, whole, &r.whole, 4) == -1 ||
        hCreateValidData_META(meta, item, real, &r.real, 8) == -1 ||
        hCreateValidData_META(meta, item, name, r.name.c_str(), static_cast<int32_t>(r.name.size()) + 1) == -1)
      std::abort();
  }
  return meta;
}

void BM_Merge(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  META *source = MergeSource(n);
  for (auto _ : state) {
    state.PauseTiming();
    META *destination = hCreat_META(g_ap);
    if (!destination) std::abort();
    state.ResumeTiming();
    if (sMergeEx_META(destination, source, 1) != 0) std::abort();
    state.PauseTiming();
    Destr_META(destination);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  Destr_META(source);
}

// ------------------------------------------------- first merge of a process
constexpr const char *kMergeChildVariable = "META_BENCH_MERGE";

// Eight values of mixed types per row: 1-, 2-, 4- and 8-byte integers, an
// unsigned number, a 4- and an 8-byte real and a text.
struct MixedRow {
  int8_t i1;
  int16_t i2;
  int32_t i4;
  int64_t i8;
  uint32_t u4;
  float r4;
  double r8;
  std::string name, note;
};

std::vector<MixedRow> MixedRows(int n) {
  std::vector<MixedRow> rows;
  rows.reserve(static_cast<size_t>(n));
  char name[32], note[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "p%d", i);
    std::snprintf(note, sizeof note, "parcel note number %d", i);
    rows.push_back({static_cast<int8_t>(i % 100), static_cast<int16_t>(i % 30000), i * 7, int64_t{i} * 1000003,
                    static_cast<uint32_t>(i) * 2654435761u, static_cast<float>(i) * 0.5f, i * 0.25, name, note});
  }
  return rows;
}

using Clock = std::chrono::steady_clock;
int64_t Nanoseconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// The page faults of the process so far.
int64_t PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// One timed run in a child: its time and the page faults it took.
struct ChildRun {
  int64_t nanoseconds = 0;
  int64_t faults = 0;
};

// The child's report: both runs' times, then both runs' faults.
void PrintRuns(const ChildRun (&runs)[2]) {
  std::printf("%lld %lld %lld %lld\n", static_cast<long long>(runs[0].nanoseconds),
              static_cast<long long>(runs[1].nanoseconds), static_cast<long long>(runs[0].faults),
              static_cast<long long>(runs[1].faults));
}

// In the child: a store of the rows, then two merges, each into a new
// store made before the clock runs; prints both times in nanoseconds.
void MetaMergeChild(const std::vector<MixedRow> &rows, bool named) {
  META *source = hCreat_META(g_ap);
  if (!source) std::abort();
  const int32_t cls = hCreateClass_META(source, "Parcels", source->tokens[kPdBase]);
  const int types[8] = {kPdI1, kPdI2, kPdI4, kPdI8, kPdU4, kPdR4, kPdR8, kPdString};
  const char *names[8] = {"Tiny", "Short", "Whole", "Long", "Count", "Single", "Real", "Note"};
  int32_t attrs[8];
  for (int a = 0; a < 8; ++a) attrs[a] = hCreateAttribute_META(source, names[a], cls, source->tokens[types[a]]);
  for (const MixedRow &r : rows) {
    const int32_t item = hCreateItem_META(source, named ? r.name.c_str() : nullptr, cls);
    if (item == -1 || hCreateValidData_META(source, item, attrs[0], &r.i1, 1) == -1 ||
        hCreateValidData_META(source, item, attrs[1], &r.i2, 2) == -1 ||
        hCreateValidData_META(source, item, attrs[2], &r.i4, 4) == -1 ||
        hCreateValidData_META(source, item, attrs[3], &r.i8, 8) == -1 ||
        hCreateValidData_META(source, item, attrs[4], &r.u4, 4) == -1 ||
        hCreateValidData_META(source, item, attrs[5], &r.r4, 4) == -1 ||
        hCreateValidData_META(source, item, attrs[6], &r.r8, 8) == -1 ||
        hCreateValidData_META(source, item, attrs[7], r.note.c_str(), static_cast<int32_t>(r.note.size()) + 1) == -1)
      std::abort();
  }
  ChildRun runs[2];
  for (ChildRun &run : runs) {
    META *destination = hCreat_META(g_ap);
    if (!destination) std::abort();
    const int64_t faults = PageFaults();
    const Clock::time_point start = Clock::now();
    if (sMergeEx_META(destination, source, 1) != 0) std::abort();
    run.nanoseconds = Nanoseconds(Clock::now() - start);
    run.faults = PageFaults() - faults;
    Destr_META(destination);
  }
  Destr_META(source);
  PrintRuns(runs);
}

// The same in SQLite: a table of the rows, then two INSERT INTO .. SELECT,
// each into a new empty table of the same columns.
void SqlMergeChild(const std::vector<MixedRow> &rows, bool named) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  const std::string columns = std::string("(id INTEGER PRIMARY KEY, ") + (named ? "name TEXT, " : "") +
                              "tiny INTEGER, short INTEGER, whole INTEGER, long INTEGER, count INTEGER, single REAL, "
                              "real REAL, note TEXT)";
  auto exec = [db](const std::string &sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  };
  exec("CREATE TABLE parcels" + columns);
  exec("BEGIN");
  sqlite3_stmt *insert = nullptr;
  const char *sql = named ? "INSERT INTO parcels VALUES(?,?,?,?,?,?,?,?,?,?)" : "INSERT INTO parcels VALUES(?,?,?,?,?,?,?,?,?)";
  if (sqlite3_prepare_v2(db, sql, -1, &insert, nullptr) != SQLITE_OK) std::abort();
  int id = 0;
  for (const MixedRow &r : rows) {
    int column = 1;
    sqlite3_bind_int(insert, column++, id++);
    if (named) sqlite3_bind_text(insert, column++, r.name.c_str(), static_cast<int>(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, column++, r.i1);
    sqlite3_bind_int(insert, column++, r.i2);
    sqlite3_bind_int(insert, column++, r.i4);
    sqlite3_bind_int64(insert, column++, r.i8);
    sqlite3_bind_int64(insert, column++, r.u4);
    sqlite3_bind_double(insert, column++, r.r4);
    sqlite3_bind_double(insert, column++, r.r8);
    sqlite3_bind_text(insert, column++, r.note.c_str(), static_cast<int>(r.note.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  ChildRun runs[2];
  for (ChildRun &run : runs) {
    exec("CREATE TABLE c" + columns);
    const int64_t faults = PageFaults();
    const Clock::time_point start = Clock::now();
    exec("INSERT INTO c SELECT * FROM parcels");
    run.nanoseconds = Nanoseconds(Clock::now() - start);
    run.faults = PageFaults() - faults;
    exec("DROP TABLE c");
  }
  sqlite3_close(db);
  PrintRuns(runs);
}

// The child's job from the variable: "meta" or "sqlite", "named" or
// "unnamed", the item count, and "small-pages" to run without transparent
// huge pages.
void RunMergeChild(const char *job) {
  char kind[16] = {}, naming[16] = {}, pages[16] = {};
  int n = 0;
  if (std::sscanf(job, "%15s %15s %d %15s", kind, naming, &n, pages) < 3 || n < 1) std::abort();
  if (std::string(pages) == "small-pages" && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) std::abort();
  const std::vector<MixedRow> rows = MixedRows(n);
  const bool named = std::string(naming) == "named";
  if (std::string(kind) == "meta")
    MetaMergeChild(rows, named);
  else
    SqlMergeChild(rows, named);
  std::fflush(stdout);
}

// One child per iteration; the row's time is the child's first merge
// (warm false) or its second (warm true).
void BM_MergeInNewProcess(benchmark::State &state, const char *kind, bool named, bool warm, bool smallPages = false) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    state.SkipWithError("own program not found");
    return;
  }
  self[length] = '\0';
  const int n = static_cast<int>(state.range(0));
  const std::string variable = std::string(kMergeChildVariable) + "=" + kind + (named ? " named " : " unnamed ") +
                               std::to_string(n) + (smallPages ? " small-pages" : "");
  std::vector<long long> faults;
  for (auto _ : state) {
    std::string output;
    long long time[2] = {}, fault[2] = {};
    if (!RunProgram({self}, {variable}, &output) ||
        std::sscanf(output.c_str(), "%lld %lld %lld %lld", &time[0], &time[1], &fault[0], &fault[1]) != 4) {
      state.SkipWithError("child failed");
      return;
    }
    state.SetIterationTime(static_cast<double>(time[warm ? 1 : 0]) * 1e-9);
    faults.push_back(fault[warm ? 1 : 0]);
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::nth_element(faults.begin(), faults.begin() + static_cast<ptrdiff_t>(faults.size() / 2), faults.end());
  if (!faults.empty()) state.counters["faults"] = static_cast<double>(faults[faults.size() / 2]);
}

void MergeSizes(benchmark::internal::Benchmark *b) {
  b->Arg(10000)->Arg(40000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_MergeInNewProcess, first_meta_named, "meta", true, false)->Name("MergeFirst/meta/named")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, first_sqlite_named, "sqlite", true, false)->Name("MergeFirst/sqlite/named")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, first_meta_unnamed, "meta", false, false)->Name("MergeFirst/meta/unnamed")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, first_sqlite_unnamed, "sqlite", false, false)->Name("MergeFirst/sqlite/unnamed")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, warm_meta_named, "meta", true, true)->Name("MergeWarm/meta/named")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, warm_sqlite_named, "sqlite", true, true)->Name("MergeWarm/sqlite/named")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, warm_meta_unnamed, "meta", false, true)->Name("MergeWarm/meta/unnamed")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, warm_sqlite_unnamed, "sqlite", false, true)->Name("MergeWarm/sqlite/unnamed")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, first_meta_small, "meta", true, false, true)->Name("MergeFirst/meta/named/small-pages")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, first_sqlite_small, "sqlite", true, false, true)->Name("MergeFirst/sqlite/named/small-pages")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, warm_meta_small, "meta", true, true, true)->Name("MergeWarm/meta/named/small-pages")->Apply(MergeSizes);
BENCHMARK_CAPTURE(BM_MergeInNewProcess, warm_sqlite_small, "sqlite", true, true, true)->Name("MergeWarm/sqlite/named/small-pages")->Apply(MergeSizes);

BENCHMARK(BM_Create<Store>)->Name("Create/meta")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateWithRoom)->Name("Create/meta-room")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Create<Table>)->Name("Create/sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<Store>)->Name("Read/meta")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<Table>)->Name("Read/sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<Store>)->Name("Convert/meta")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<Table>)->Name("Convert/sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Into<Store, META *, NewStore, MetaCopy>)->Name("Copy/meta")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Into<Table, Table::Target, CopyTable, SqlCopy>)->Name("Copy/sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Into<Store, META *, NewStore, MetaMerge>)->Name("Merge/meta")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Into<Table, Table::Target, MergeTable, SqlMerge>)->Name("Merge/sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Name("Merge/scale")->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ find by name
// The names looked for, each once, in an order that scatters them over the
// list.
std::vector<std::string> FindNames(int n, const char *prefix = "p") {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) names.push_back(prefix + std::to_string((static_cast<int64_t>(i) * 7919) % n));
  return names;
}

struct FindStore {
  META *meta = nullptr;
  int32_t cls = -1;
  void Build(int n) {
    meta = hCreat_META(g_ap);
    if (!meta) std::abort();
    cls = hCreateClass_META(meta, "Parcels", meta->tokens[kPdBase]);
    for (int i = 0; i < n; ++i)
      if (hCreateItem_META(meta, Rows()[static_cast<size_t>(i)].name.c_str(), cls) == -1) std::abort();
  }
  int64_t FindAll(const std::vector<std::string> &names) {
    int64_t sum = 0;
    for (const std::string &name : names) sum += hFindItem_META(meta, name.c_str(), cls);
    return sum;
  }
  void Free() {
    Destr_META(meta);
    meta = nullptr;
  }
};

struct FindTable {
  sqlite3 *db = nullptr;
  void Build(int n) {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    Exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT)");
    Exec("CREATE INDEX items_name ON items(name COLLATE NOCASE)");
    Exec("BEGIN");
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO items(name) VALUES(?)", -1, &insert, nullptr) != SQLITE_OK) std::abort();
    for (int i = 0; i < n; ++i) {
      const std::string &name = Rows()[static_cast<size_t>(i)].name;
      sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  void Exec(const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  int64_t FindAll(const std::vector<std::string> &names) {
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id FROM items WHERE name = ?1 COLLATE NOCASE ORDER BY id DESC LIMIT 1", -1,
                           &select, nullptr) != SQLITE_OK)
      std::abort();
    int64_t sum = 0;
    for (const std::string &name : names) {
      sqlite3_bind_text(select, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      sum += sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : -1;
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return sum;
  }
  void Free() {
    sqlite3_close(db);
    db = nullptr;
  }
};

template <typename T>
void BM_FindWarm(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> names = FindNames(n);
  T t;
  t.Build(n);
  benchmark::DoNotOptimize(t.FindAll(names));
  for (auto _ : state) benchmark::DoNotOptimize(t.FindAll(names));
  state.SetItemsProcessed(state.iterations() * n);
  t.Free();
}

// As Find/warm, each name looked for being one that no item bears ("q0"
// ...): a look-up that finds nothing.
template <typename T>
void BM_FindAbsent(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> names = FindNames(n, "q");
  T t;
  t.Build(n);
  benchmark::DoNotOptimize(t.FindAll(FindNames(n)));
  for (auto _ : state) benchmark::DoNotOptimize(t.FindAll(names));
  state.SetItemsProcessed(state.iterations() * n);
  t.Free();
}

template <typename T>
void BM_FindFirst(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> names = FindNames(n);
  for (auto _ : state) {
    state.PauseTiming();
    T t;
    t.Build(n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(t.FindAll(names));
    state.PauseTiming();
    t.Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void FindSizes(benchmark::internal::Benchmark *b) {
  b->Arg(10000)->Arg(20000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FindWarm<FindStore>)->Name("Find/warm/meta")->Apply(FindSizes);
BENCHMARK(BM_FindWarm<FindTable>)->Name("Find/warm/sqlite")->Apply(FindSizes);
BENCHMARK(BM_FindAbsent<FindStore>)->Name("Find/absent/meta")->Apply(FindSizes);
BENCHMARK(BM_FindAbsent<FindTable>)->Name("Find/absent/sqlite")->Apply(FindSizes);
BENCHMARK(BM_FindFirst<FindStore>)->Name("Find/first/meta")->Apply(FindSizes);
BENCHMARK(BM_FindFirst<FindTable>)->Name("Find/first/sqlite")->Apply(FindSizes);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  if (const char *job = std::getenv(kMergeChildVariable)) {
    RunMergeChild(job);
    ReleaseSharedAP(g_ap);
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
    std::exit(0);
  }
}
void BenchTearDown() { ReleaseSharedAP(g_ap); }

// Showing a table of 20,000 items by 30 attributes in the metadata browser,
// up to the grid's first painted frame on Qt's offscreen platform, beside a
// QTableView over a QStandardItemModel holding the same texts, in the same
// run.  The toolkit runs on a thread of its own as in the program; the
// browser's side runs on the benchmark's thread, which owns its window.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "meta/meta.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_datactl.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_text.h"
#include "propctl.h"
#include "propview.h"

namespace {

constexpr int32_t kItems = 20000;
constexpr int32_t kAttributes = 30;

std::thread g_toolkit;
std::promise<void> g_stop;
AP *g_ap = nullptr;
META *g_meta = nullptr;
int32_t g_table = -1;
std::vector<QString> g_texts;  // row by row, the item's name first
std::vector<QString> g_titles;

// The store: one Table class, its items with a value of every attribute
// (numbers, texts and reals in turn).
void MakeStore() {
  g_meta = hCreat_META(g_ap);
  int32_t survey = hCreateClass_META(g_meta, "Survey", g_meta->tokens[kPdBase]);
  g_table = hCreateTable_SCHEMA(g_meta, survey, "Stations", nullptr, nullptr, nullptr);
  const int32_t types[3] = {g_meta->tokens[kPdI4], g_meta->tokens[kPdString], g_meta->tokens[kPdR8]};
  std::vector<int32_t> attributes;
  for (int32_t a = 0; a < kAttributes; ++a) {
    std::string name = "Field " + std::to_string(a);
    attributes.push_back(hCreateAttribute_META(g_meta, name.c_str(), g_table, types[a % 3]));
  }
  for (int32_t i = 0; i < kItems; ++i) {
    std::string name = "S" + std::to_string(i);
    int32_t item = hCreateItem_META(g_meta, name.c_str(), g_table);
    for (int32_t a = 0; a < kAttributes; ++a) {
      std::string value = a % 3 == 1 ? "station " + std::to_string(i * 7 + a) : std::to_string(i * 31 + a);
      sSetString_META(g_meta, item, attributes[static_cast<size_t>(a)], value.c_str());
    }
  }
}

// The peer's texts: what the browser's grid shows, taken from it once.
void TakeTexts() {
  CZovPropCtlWnd window;
  window.meta = g_meta;
  window.rootToken = g_table;
  window.Create(g_ap, 0, 0);
  auto data = BrowserView_CMETA::GridSnapshot(&window);
  for (int32_t c = 1; c < data->columns; ++c) g_titles.push_back(QString::fromStdString(port::ui::ToUtf8(data->At(0, c).text)));
  for (int32_t r = 1; r < data->rows; ++r)
    for (int32_t c = 0; c < data->columns; ++c)
      g_texts.push_back(QString::fromStdString(port::ui::ToUtf8(data->At(r, c).text)));
}

// A window holding the browser's controls, as the Metadata Tool has them.
class BrowserWindow final : public port::ui::Dialog {
public:
  BrowserWindow() : Dialog(Template()) {}
  static port::ui::DialogTemplate Template() {
    port::ui::DialogTemplate t;
    t.id = 30001;
    t.caption = u"Browser";
    t.cx = 500;
    t.cy = 330;
    AddBrowserControls_CMETA(&t);
    return t;
  }
};

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

}  // namespace

void BenchSetUp() {
  setenv("ZOV_UI", "qt", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::promise<void> ready;
  auto started = ready.get_future();
  g_toolkit = std::thread([&ready] {
    static int argc = 1;
    static char name[] = "metabrowser_bench";
    static char *argv[] = {name, nullptr};
    std::shared_future<void> stop = g_stop.get_future().share();
    port::ui::RunApplication(argc, argv, [&ready, stop] {
      ready.set_value();
      stop.wait();
      return 0;
    });
  });
  started.wait();
  g_ap = hCreateSharedAP("Browser Bench", "1");
  MakeStore();
  TakeTexts();
}

void BenchTearDown() {
  if (g_meta) Destr_META(g_meta);
  if (g_ap) ReleaseSharedAP(g_ap);
  g_stop.set_value();
  if (g_toolkit.joinable()) g_toolkit.join();
}

static void BM_BrowserGridToFirstFrame(benchmark::State &state) {
  if (port::ui::CurrentBackend().Which() != port::ui::BackendKind::Qt) {
    state.SkipWithError("the Qt back end is not running");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    BrowserWindow dialog;
    dialog.Create(0);
    port::ui::Hwnd grid = dialog.Item(kGridId_CMETA);
    CZovPropCtlWnd window;
    window.meta = g_meta;
    window.rootToken = g_table;
    BrowserView_CMETA view(&window, dialog.Window());
    window.SetView(&view);
    view.Place(port::ui::Rect{0, 0, 1000, 660});
    // The model and its snapshot are made before the window shows, so that
    // its first painted frame holds the table.
    window.Create(g_ap, dialog.Window(), 0);
    uint32_t before = port::ui::QtPaintCount(grid);
    port::ui::ShowWindow(dialog.Window(), port::ui::Show::Normal);
    while (port::ui::QtPaintCount(grid) <= before) std::this_thread::yield();
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    window.SetView(nullptr);
    dialog.Destroy();
  }
  state.counters["cells"] = static_cast<double>(kItems) * (kAttributes + 1);
}
BENCHMARK(BM_BrowserGridToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_PeerQStandardItemModelToFirstFrame(benchmark::State &state) {
  if (!qApp) {
    state.SkipWithError("no QApplication");
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    QMetaObject::invokeMethod(
        qApp,
        [&seconds] {
          QElapsedTimer timer;
          timer.start();
          auto model = std::make_unique<QStandardItemModel>(kItems, kAttributes);
          model->setHorizontalHeaderLabels(QStringList(g_titles.begin(), g_titles.end()));
          const size_t columns = kAttributes + 1;
          for (int32_t r = 0; r < kItems; ++r) {
            model->setVerticalHeaderItem(r, new QStandardItem(g_texts[static_cast<size_t>(r) * columns]));
            for (int32_t c = 0; c < kAttributes; ++c)
              model->setItem(r, c, new QStandardItem(g_texts[static_cast<size_t>(r) * columns + 1 + static_cast<size_t>(c)]));
          }
          QTableView view;
          PaintCounter counter;
          view.viewport()->installEventFilter(&counter);
          view.setModel(model.get());
          view.resize(667, 660);
          view.show();
          while (counter.paints == 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
          seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        },
        Qt::BlockingQueuedConnection);
    state.SetIterationTime(seconds);
  }
  state.counters["cells"] = static_cast<double>(kItems) * (kAttributes + 1);
}
BENCHMARK(BM_PeerQStandardItemModelToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The parts of the browser's side: the model (tree, columns and cells) and
// the grid's snapshot of it.
static void BM_BrowserModelOnly(benchmark::State &state) {
  for (auto _ : state) {
    CZovPropCtlWnd window;
    window.meta = g_meta;
    window.rootToken = g_table;
    window.Create(g_ap, 0, 0);
    benchmark::DoNotOptimize(window.rowCount);
  }
}
BENCHMARK(BM_BrowserModelOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_BrowserSnapshotOnly(benchmark::State &state) {
  CZovPropCtlWnd window;
  window.meta = g_meta;
  window.rootToken = g_table;
  window.Create(g_ap, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(BrowserView_CMETA::GridSnapshot(&window));
}
BENCHMARK(BM_BrowserSnapshotOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

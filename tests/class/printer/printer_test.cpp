// Printer set-up on a private CUPS scheduler with a cups-pdf queue: the
// default destination and its media (checked against the queue's PPD), the
// "PRINTER" stream, wrapped and bare, against the python struct writer, a
// read back equal but for the last byte of each block, refused headers and
// blocks with the byte file back where it was, a deleted or rejecting
// queue falling back to the default with 27306, no default giving 27301, a
// cancelled page set-up keeping the selection, the object-type rows, and a
// PDF target whose page (as pdfinfo reads it) is the selection's paper.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "../meta/object_rows.h"
#include "../mobj/maps_stream_fixture.h"
#include "cups_server.h"
#include "draw_xpd.h"
#include "objimage.h"
#include "port/ui/ui_headless.h"
#include "printer/printer.h"
#include "printer/printer_layout.h"
#include "zovutil.h"

namespace {

// The cups-pdf driver's PPD, from which the queues are made.
constexpr const char *kPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

class PrinterTest : public MapsStreamTest {
public:
  // Every suite of this fixture starts its own scheduler.
  static void SetUpTestSuite() {
    skip_.clear();
    server_ = new CupsServer;
    std::string why;
    if (!server_->Start(&why)) {
      skip_ = why;
      return;
    }
    // A cups-pdf queue (the default), one on Letter paper and a raw one.
    const std::string ppd = std::string(" -P ") + kPdfPpd;
    if (server_->Admin("lpadmin -p pdfq -E -v cups-pdf:/" + ppd + " -o PageSize=A4") != 0 ||
        server_->Admin("lpadmin -p letterq -E -v cups-pdf:/" + ppd + " -o PageSize=Letter") != 0 ||
        server_->Admin("lpadmin -p rawq -E -v file:/dev/null") != 0 || server_->Admin("lpadmin -d pdfq") != 0)
      skip_ = "lpadmin cannot make the queues on the private cupsd";
  }
  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    server_ = nullptr;
  }

protected:
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << "no private cupsd: " << skip_;
    MapsStreamTest::SetUp();
  }
  static std::string Block(const uint8_t *block, int32_t n) { return Hex(std::string(reinterpret_cast<const char *>(block), static_cast<size_t>(n))); }
  // The python writer's body: the five header words and the blocks' bytes.
  static std::string Body(int version, int32_t modeLength, int32_t namesLength, const std::string &modeHex,
                          const std::string &namesHex) {
    return R"([["pack","2I3i",[4291566080,1347571284,)" + std::to_string(version) + "," +
           std::to_string(modeLength) + "," + std::to_string(namesLength) + R"(]],["x",")" + modeHex +
           R"("],["x",")" + namesHex + R"("]])";
  }
  static std::string Wrapped(const std::string &body) {
    return R"([["w","PRINTER",)" + body + "]]";
  }
  // The page set-up of the default destination, after the default is set.
  PRINTER *OnDefault(const std::string &queue) {
    EXPECT_EQ(server_->Admin("lpadmin -d " + queue), 0);
    PRINTER *printer = hCreat_PRINTER(ap_);
    EXPECT_NE(printer, nullptr) << LastError();
    return printer;
  }
  // The queue's default paper as the scheduler keeps it in its copy of the
  // queue's PPD: its name and its sheet in millimetres.
  static std::pair<double, double> QueuePaper(const std::string &queue, std::string *name = nullptr) {
    const std::string ppd = tooltest::ReadText(server_->Folder() / "ppd" / (queue + ".ppd"));
    std::smatch m;
    if (!std::regex_search(ppd, m, std::regex("\\*DefaultPageSize: *([A-Za-z0-9.]+)"))) return {0, 0};
    const std::string paper = m[1];
    if (name) *name = paper;
    if (!std::regex_search(ppd, m, std::regex("\\*PaperDimension " + paper + "/[^:]*: \"([0-9.]+) ([0-9.]+)\"")))
      return {0, 0};
    return {std::stod(m[1]) * 25.4 / 72, std::stod(m[2]) * 25.4 / 72};
  }

  // The page of a PDF target made on the selection's paper, as pdfinfo
  // reads it, in points; {0, 0} when it cannot be read.
  static std::pair<double, double> PdfPage(PRINTER *printer, const std::filesystem::path &path) {
    double width = 0, height = 0;
    if (sPaperSize_PRINTER(printer, &width, &height) != 0) return {0, 0};
    const double world[4] = {0, 0, 100, 100};
    port::draw::Status status;
    auto pdf = port::draw::Xpd::CreateOnPaper(port::draw::Xpd::Kind::Pdf, path.string(), width, height, world,
                                              0xFFFFFFFF, &status);
    if (!pdf || pdf->Finish() != port::draw::Status::Ok) return {0, 0};
    pdf.reset();
    std::string out;
    std::smatch m;
    if (tooltest::RunCommand(path.parent_path(), "pdfinfo " + tooltest::Quote(path), &out) != 0 ||
        !std::regex_search(out, m, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")))
      return {0, 0};
    return {std::stod(m[1]), std::stod(m[2])};
  }
  static std::string Bytes(const uint8_t *block, int32_t n) {
    return std::string(reinterpret_cast<const char *>(block), static_cast<size_t>(n));
  }

  static CupsServer *server_;
  static std::string skip_;
};
CupsServer *PrinterTest::server_ = nullptr;
std::string PrinterTest::skip_;

// The default destination with the PPD's default paper (A4), another with
// Letter; the device mode and device names carry the name and the sheet.
TEST_F(PrinterTest, DefaultDestinationAndItsPaper) {
  const struct {
    const char *queue, *paper;
  } cases[] = {{"pdfq", "A4"}, {"letterq", "Letter"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.queue);
    PRINTER *printer = OnDefault(c.queue);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(sDeviceName_PRINTER(printer), c.queue);
    char text[64];
    EXPECT_EQ(sGenDisplayText_PRINTER(printer, text, sizeof text), 0);
    EXPECT_STREQ(text, c.queue);
    char cut[3];
    EXPECT_EQ(sGenDisplayText_PRINTER(printer, cut, sizeof cut), 0);
    EXPECT_EQ(std::string(cut), std::string(c.queue).substr(0, 2));
    std::string paper;
    const auto [w, h] = QueuePaper(c.queue, &paper);
    EXPECT_EQ(paper, c.paper);
    double width = 0, height = 0;
    ASSERT_EQ(sPaperSize_PRINTER(printer, &width, &height), 0);
    // Tenths of a millimetre in the device mode.
    EXPECT_NEAR(width, w, 0.2);
    EXPECT_NEAR(height, h, 0.2);
    EXPECT_EQ(printer->devModeSize, printer_layout::kDeviceModeSize);
    Destr_PRINTER(printer);
  }
  EXPECT_EQ(server_->Admin("lpadmin -d pdfq"), 0);
}

// Written as the python writer writes it (the stamps aside), read back with
// blocks of the same sizes equal but for their last byte, which is zero;
// the bare body reads the same.
TEST_F(PrinterTest, RoundTripAgainstTheIndependentWriter) {
  PRINTER *printer = OnDefault("pdfq");
  ASSERT_NE(printer, nullptr);
  printer->devMode[printer->devModeSize - 1] = 0x5A;  // a last byte that does not survive
  printer->devNames[printer->devNamesSize - 1] = 0xA5;
  ASSERT_EQ(sSerial_PRINTER(printer, bf_), 0);
  const int32_t m = printer->devModeSize - 1, n = printer->devNamesSize - 1;
  const std::string body = Body(1, m, n, Block(printer->devMode, m), Block(printer->devNames, n));
  const auto expected = Python(TestFile("reg/reg_stream.py"), {"build 0 " + Wrapped(body), "build 0 " + body});
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(Hex(Unstamped(bytes_)), Hex(Unstamped(Unhex(expected[0]))));

  for (const std::string &form : {std::string("wrapped"), std::string("bare")}) {
    SCOPED_TRACE(form);
    if (form == "bare") bytes_ = Unhex(expected[1]);
    Rewind();
    PRINTER *back = hCreatS_PRINTER(bf_);
    ASSERT_NE(back, nullptr) << LastError() << " " << LastMessage();
    EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(bytes_.size()));
    ASSERT_EQ(back->devModeSize, printer->devModeSize);
    ASSERT_EQ(back->devNamesSize, printer->devNamesSize);
    EXPECT_EQ(std::memcmp(back->devMode, printer->devMode, static_cast<size_t>(m)), 0);
    EXPECT_EQ(std::memcmp(back->devNames, printer->devNames, static_cast<size_t>(n)), 0);
    EXPECT_EQ(back->devMode[m], 0);
    EXPECT_EQ(back->devNames[n], 0);
    EXPECT_EQ(LastError(), 0);
    // A copy carries the same blocks and writes the same body.
    PRINTER *copy = hCreat_PRINTER(ap_);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(sCopy_PRINTER(copy, back), 0);
    EXPECT_EQ(copy->devModeSize, back->devModeSize);
    EXPECT_EQ(std::memcmp(copy->devNames, back->devNames, static_cast<size_t>(n + 1)), 0);
    Destr_PRINTER(copy);
    Destr_PRINTER(back);
  }
  Destr_PRINTER(printer);
}

// Headers and blocks that are not a selection's: 25301 "PRINTER", nothing
// read, the byte file where it was (after a prefix it does not own).
TEST_F(PrinterTest, DamagedStreamsAreRefusedInPlace) {
  PRINTER *printer = OnDefault("pdfq");
  ASSERT_NE(printer, nullptr);
  const int32_t m = printer->devModeSize - 1, n = printer->devNamesSize - 1;
  const std::string mode = Block(printer->devMode, m), names = Block(printer->devNames, n);
  std::string unterminated = mode;  // the device name's field all letters
  for (size_t i = 0; i < 128; i += 4) unterminated.replace(i, 4, "4100");
  std::string outside = names;  // the device offset past the block
  outside.replace(4, 4, "ff7f");
  const struct {
    const char *what;
    std::string body;
  } cases[] = {
      {"version 2", Body(2, m, n, mode, names)},
      {"version 0", Body(0, m, n, mode, names)},
      {"device-names length 0", Body(1, m, 0, mode, "")},
      {"device-mode length 0", Body(1, 0, n, "", names)},
      {"negative length", Body(1, -4, n, mode, names)},
      {"longer than 64 KiB", Body(1, 65537, n, mode, names)},
      {"longer than what is left", Body(1, m, n + 8, mode, names)},
      {"device name not terminated", Body(1, m, n, unterminated, names)},
      {"device offset outside its block", Body(1, m, n, mode, outside)},
  };
  // All streams from one run of the writer.
  std::vector<std::string> requests;
  for (const auto &c : cases)
    for (bool wrapped : {true, false}) requests.push_back("build 0 " + (wrapped ? Wrapped(c.body) : c.body));
  const auto streams = Python(TestFile("reg/reg_stream.py"), requests);
  ASSERT_EQ(streams.size(), requests.size());
  size_t next = 0;
  for (const auto &c : cases) {
    for (bool wrapped : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (wrapped ? " wrapped" : " bare"));
      ClearErr_AP(ap_);
      bytes_ = "pre" + Unhex(streams[next++]);
      bf_->xSeek(static_cast<int64_t>(3), 0);
      EXPECT_EQ(hCreatS_PRINTER(bf_), nullptr);
      EXPECT_EQ(bf_->xTell(), 3);
      EXPECT_EQ(LastError(), 25301);
      EXPECT_EQ(LastParm("%1"), "PRINTER");
    }
  }
  Destr_PRINTER(printer);
}

// A stored selection whose queue was deleted, or no longer accepts jobs,
// reads with the default destination and the warning 27306 naming it.
struct LostQueue {
  const char *queue, *make, *change, *undo;
};
void PrintTo(const LostQueue &lost, std::ostream *out) { *out << lost.queue; }
class PrinterLostQueueTest : public PrinterTest, public testing::WithParamInterface<LostQueue> {};

TEST_P(PrinterLostQueueTest, FallsBackToTheDefault) {
  const LostQueue &c = GetParam();
  if (*c.make) {
    ASSERT_EQ(server_->Admin(c.make), 0);
  }
  PRINTER *printer = OnDefault(c.queue);
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(sSerial_PRINTER(printer, bf_), 0);
  Destr_PRINTER(printer);
  ASSERT_EQ(server_->Admin("lpadmin -d pdfq"), 0);
  ASSERT_EQ(server_->Admin(c.change), 0);
  ClearErr_AP(ap_);
  Rewind();
  PRINTER *back = hCreatS_PRINTER(bf_);
  ASSERT_NE(back, nullptr) << LastError();
  EXPECT_EQ(sDeviceName_PRINTER(back), "pdfq");
  EXPECT_EQ(LastError(), 27306);
  EXPECT_EQ(LastParm("%1"), c.queue);
  EXPECT_NE(LastMessage().find(std::string("Unable to open printer ") + c.queue), std::string::npos);
  Destr_PRINTER(back);
  if (*c.undo) {
    EXPECT_EQ(server_->Admin(c.undo), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(DeletedOrRejecting, PrinterLostQueueTest,
                         testing::Values(LostQueue{"goneq", "lpadmin -p goneq -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd",
                                                   "lpadmin -x goneq", ""},
                                         LostQueue{"rawq", "", "cupsreject rawq", "cupsaccept rawq"}),
                         [](const testing::TestParamInfo<LostQueue> &info) { return std::string(info.param.queue); });

// Without a default destination nothing is made: 27301; a stream is not
// read and the byte file stays.
TEST_F(PrinterTest, NoDefaultDestination) {
  PRINTER *printer = OnDefault("pdfq");
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(sSerial_PRINTER(printer, bf_), 0);
  server_->Disconnect();
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_PRINTER(ap_), nullptr);
  EXPECT_EQ(LastError(), 27301);
  EXPECT_NE(LastMessage().find("No Windows default printer has been selected."), std::string::npos);
  Rewind();
  EXPECT_EQ(hCreatS_PRINTER(bf_), nullptr);
  EXPECT_EQ(bf_->xTell(), 0);
  // A selection that cannot be made valid is neither written nor shown.
  std::string other;
  IBF *out = MemoryBF(ap_, &other);
  EXPECT_EQ(sSerial_PRINTER(printer, out), 1);
  EXPECT_TRUE(other.empty());
  out->Destroy();
  server_->Reconnect();
  Destr_PRINTER(printer);
}

// The page set-up dialog cancelled: without a script entry (headless
// cancels), by Escape, or by Cancel after other choices were made; the
// selection stays byte for byte and the result is 0.  Confirmed with
// nothing changed, the blocks stay too.
TEST_F(PrinterTest, PageSetupCancelledKeepsTheSelection) {
  PRINTER *printer = OnDefault("letterq");
  ASSERT_NE(printer, nullptr);
  const std::string mode = Bytes(printer->devMode, printer->devModeSize);
  const std::string names = Bytes(printer->devNames, printer->devNamesSize);
  const uint8_t *modeBlock = printer->devMode;
  for (const char *script : {"", "box ok", "1546 escape", "1546 select 1136 1; 1546 select 1137 0; 1546 select 1138 1; 1546 press 2",
                             "1546 press 1"}) {
    SCOPED_TRACE(script);
    port::ui::SetHeadlessScript(script);
    EXPECT_EQ(sPageSetup_PRINTER(printer, 0), 0);
    EXPECT_EQ(Bytes(printer->devMode, printer->devModeSize), mode);
    EXPECT_EQ(Bytes(printer->devNames, printer->devNamesSize), names);
    EXPECT_EQ(printer->devMode, modeBlock) << "a block that does not differ is not replaced";
  }
  port::ui::SetHeadlessScript("");
  ACTIVATE_GUI activate{};
  EXPECT_EQ(sActivate_PRINTER(printer, &activate), 0);
  EXPECT_EQ(Bytes(printer->devMode, printer->devModeSize), mode);
  char text[8] = {};
  IMAGE_GUI image;
  image.text = text;
  image.textSize = sizeof text;
  EXPECT_EQ(sGenImage_PRINTER(printer, &image), 0);
  EXPECT_STREQ(text, "Double-");
  EXPECT_EQ(server_->Admin("lpadmin -d pdfq"), 0);
  Destr_PRINTER(printer);
}

// The page set-up dialog confirmed on the default queue (pdfq, A4,
// portrait) with the other cups-pdf queue, Letter and landscape chosen:
// the blocks name that printer (not the default), that paper and that
// orientation, and a PDF page on the selection's paper is Letter on its
// side as pdfinfo reads it.  The printers and papers are listed by name:
// letterq, pdfq, rawq; A4 before Letter.
TEST_F(PrinterTest, PageSetupConfirmedTakesTheChoice) {
  if (!tooltest::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo is needed (poppler-utils, scripts/deps.sh)";
  PRINTER *printer = OnDefault("pdfq");
  ASSERT_NE(printer, nullptr);
  port::ui::SetHeadlessScript("1546 select 1136 0; 1546 select 1137 1; 1546 select 1138 1; 1546 press 1");
  EXPECT_EQ(sPageSetup_PRINTER(printer, 0), 0);
  port::ui::SetHeadlessScript("");
  EXPECT_EQ(sDeviceName_PRINTER(printer), "letterq");
  char text[64];
  ASSERT_EQ(sGenDisplayText_PRINTER(printer, text, sizeof text), 0);
  EXPECT_STREQ(text, "letterq");
  EXPECT_EQ(printer->devMode[printer_layout::kOrientation], printer_layout::kLandscape);
  EXPECT_EQ(printer->devMode[printer_layout::kPaperSize], printer_layout::kPaperLetter);
  EXPECT_EQ(printer->devNames[printer_layout::kDefault], 0);
  const auto folder = tooltest::MakeTempFolder("printer_setup");
  const auto [w, h] = QueuePaper("letterq");
  const auto [pw, ph] = PdfPage(printer, folder / "letter.pdf");
  EXPECT_NEAR(pw, h * 72 / 25.4, 0.5);
  EXPECT_NEAR(ph, w * 72 / 25.4, 0.5);
  // Written and read back, the choice stays.
  ASSERT_EQ(sSerial_PRINTER(printer, bf_), 0);
  Rewind();
  PRINTER *back = hCreatS_PRINTER(bf_);
  ASSERT_NE(back, nullptr) << LastError();
  EXPECT_EQ(sDeviceName_PRINTER(back), "letterq");
  EXPECT_EQ(back->devMode[printer_layout::kOrientation], printer_layout::kLandscape);
  Destr_PRINTER(back);
  Destr_PRINTER(printer);
}

TEST_F(PrinterTest, HandleTest) {
  PRINTER *printer = OnDefault("pdfq");
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(fTestHandle_PRINTER(printer), 1);
  EXPECT_EQ(fTestHandle_PRINTER(&printer->ap), 0);
  EXPECT_EQ(fTestHandle_PRINTER(nullptr), 0);
  void *unreadable = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unreadable, MAP_FAILED);
  EXPECT_EQ(fTestHandle_PRINTER(unreadable), 0);
  munmap(unreadable, 4096);
  Destr_PRINTER(printer);
}

// A PDF target on the selection's paper: pdfinfo reads the page as the
// PPD's paper in points.
TEST_F(PrinterTest, PdfTargetTakesThePageOfTheSelection) {
  if (!tooltest::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo is needed (poppler-utils, scripts/deps.sh)";
  const auto folder = tooltest::MakeTempFolder("printer_pdf");
  const struct {
    const char *queue;
  } cases[] = {{"pdfq"}, {"letterq"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.queue);
    PRINTER *printer = OnDefault(c.queue);
    ASSERT_NE(printer, nullptr);
    const auto [pw, ph] = PdfPage(printer, folder / (std::string(c.queue) + ".pdf"));
    const auto [w, h] = QueuePaper(c.queue);
    // The PPD gives whole points.
    EXPECT_NEAR(pw, w * 72 / 25.4, 0.5);
    EXPECT_NEAR(ph, h * 72 / 25.4, 0.5);
    Destr_PRINTER(printer);
  }
  EXPECT_EQ(server_->Admin("lpadmin -d pdfq"), 0);
}

// A destination printing landscape: the device mode says so and the sheet
// lies on its side, for the selection's paper and for a PDF page.
bool LandscapeA4(PrinterQueue_PRINTER *queue) {
  queue->name = "sideways";
  queue->media = "iso_a4_210x297mm";
  queue->width = 21000;
  queue->length = 29700;
  queue->landscape = true;
  return true;
}
bool AllOpen(const char *) { return true; }
// Its destinations, not in name order: another on Letter, and itself.
bool TwoQueues(std::vector<PrinterQueue_PRINTER> *queues) {
  PrinterQueue_PRINTER upright;
  upright.name = "upright";
  upright.media = "na_letter_8.5x11in";
  upright.width = 21590;
  upright.length = 27940;
  queues->push_back(upright);
  queues->emplace_back();
  return LandscapeA4(&queues->back());
}
constexpr PrinterSystem_PRINTER kSideways = {&LandscapeA4, &AllOpen, &TwoQueues};

TEST_F(PrinterTest, LandscapeSelectionTurnsThePage) {
  SetPrinterSystem_PRINTER(&kSideways);
  PRINTER *printer = hCreat_PRINTER(ap_);
  SetPrinterSystem_PRINTER(nullptr);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->devMode[printer_layout::kOrientation], printer_layout::kLandscape);
  EXPECT_EQ(printer->devMode[printer_layout::kPaperSize], printer_layout::kPaperA4);
  EXPECT_EQ(printer->devNames[printer_layout::kDefault], 1);
  double width = 0, height = 0;
  ASSERT_EQ(sPaperSize_PRINTER(printer, &width, &height), 0);
  EXPECT_DOUBLE_EQ(width, 297);
  EXPECT_DOUBLE_EQ(height, 210);
  Destr_PRINTER(printer);
}

// The page set-up dialog on the fake print system: from the landscape A4
// default to the other destination (sideways, upright by name) on A4 (the
// selection's paper, before the other's Letter by name) upright; the PDF
// page follows.
TEST_F(PrinterTest, PageSetupOnTheFakePrintSystem) {
  if (!tooltest::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo is needed (poppler-utils, scripts/deps.sh)";
  SetPrinterSystem_PRINTER(&kSideways);
  struct Restore {
    ~Restore() { SetPrinterSystem_PRINTER(nullptr); }
  } restore;
  PRINTER *printer = hCreat_PRINTER(ap_);
  ASSERT_NE(printer, nullptr);
  port::ui::SetHeadlessScript("1546 select 1136 1; 1546 select 1137 0; 1546 select 1138 0; 1546 press 1");
  EXPECT_EQ(sPageSetup_PRINTER(printer, 0), 0);
  port::ui::SetHeadlessScript("");
  EXPECT_EQ(sDeviceName_PRINTER(printer), "upright");
  EXPECT_EQ(printer->devMode[printer_layout::kOrientation], printer_layout::kPortrait);
  EXPECT_EQ(printer->devMode[printer_layout::kPaperSize], printer_layout::kPaperA4);
  EXPECT_EQ(printer->devNames[printer_layout::kDefault], 0);
  const auto folder = tooltest::MakeTempFolder("printer_fake");
  const auto [pw, ph] = PdfPage(printer, folder / "a4.pdf");
  EXPECT_NEAR(pw, 210 * 72 / 25.4, 0.5);
  EXPECT_NEAR(ph, 297 * 72 / 25.4, 0.5);
  Destr_PRINTER(printer);
}

// The set-up's nine functions in the GUI helpers' table, in order, under
// their decorated names, the last rows of the table.
TEST(PrinterObjectType, RowsOfTheObjectTypeTable) {
  const StaticLinkEntry *table = pObjectTypeTable_GUI();
  const char *expected[] = {"@hCreatS_PRINTER@4",       "@sSerial_PRINTER@8",   "@Destr_PRINTER@4",
                            "@sCopy_PRINTER@8",         "@hCreat_PRINTER@4",    "@fTestHandle_PRINTER@4",
                            "@sGenDisplayText_PRINTER@12", "@sGenImage_PRINTER@8", "@sActivate_PRINTER@8"};
  int start = 0;
  while (table[start].name && std::strcmp(table[start].name, expected[0]) != 0) ++start;
  ASSERT_NE(table[start].name, nullptr);
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(table[start + i].name, nullptr);
    EXPECT_STREQ(table[start + i].name, expected[i]);
    EXPECT_NE(table[start + i].function, nullptr) << expected[i];
  }
  EXPECT_EQ(table[start + 9].name, nullptr) << "the printer set-up's rows are the last";
}

// The rows called as the store calls them.
TEST_F(PrinterTest, RowsCalledThroughTheTable) {
  const object_rows::Rows rows = object_rows::Of(pObjectTypeTable_GUI(), "PRINTER");
  EXPECT_EQ(server_->Admin("lpadmin -d letterq"), 0);
  // The selection comes through copy and stream; the image carries the
  // prompt, and the activation (headless: cancelled) keeps the selection.
  PRINTER *printer = static_cast<PRINTER *>(rows.create(ap_));
  ASSERT_NE(printer, nullptr);
  object_rows::CheckLife(rows, ap_, bf_, printer);
  const std::string mode = Bytes(printer->devMode, printer->devModeSize);
  port::ui::SetHeadlessScript("");
  ACTIVATE_GUI activate{};
  EXPECT_EQ(rows.activate(printer, &activate), 0);
  EXPECT_EQ(Bytes(printer->devMode, printer->devModeSize), mode);
  char text[8] = {};
  IMAGE_GUI image;
  image.text = text;
  image.textSize = sizeof text;
  EXPECT_EQ(rows.image(printer, &image), 0);
  EXPECT_STREQ(text, "Double-");
  rows.destroy(printer);
  EXPECT_EQ(server_->Admin("lpadmin -d pdfq"), 0);
}

}  // namespace

// The platform's file forms, numbered from 1 in table order.  Forms whose
// files live in a folder of the installation name its kind: 4 menus, 5
// tables, 6 fonts, 7 compiled scripts, 8 script sources, 10 settings.
#include "zovutil.h"

namespace {

// Each entry gives the text shown in a file dialog's type list, the patterns it filters by
// (several joined with ';'), the extension without a dot that a typed name gets when it has none
// (empty for all files), and the folder kind named in the head comment, 0 when the form has no
// folder of its own. A form's number is its position, so inserting or removing an entry renumbers
// every later form for every caller. Entries 19 and 20 share "*.csv" and differ only in folder
// kind; entry 52 takes "png" as its extension though its patterns list bmp first.
constexpr FILEFORM_GUI kForms[] = {
    {"All Files (*.*)", "*.*", "", 0},                                   // 1
    {"Grid Files (*.grd)", "*.grd", "grd", 0},                           // 2
    {"Grid Header Files (*.gi)", "*.gi", "gi", 0},                       // 3
    {"Database Files (*.gdb)", "*.gdb", "gdb", 0},                       // 4
    {"Compiled Scripts (*.gx)", "*.gx", "gx", 7},                        // 5
    {"Script Sources (*.gxc)", "*.gxc", "gxc", 8},                       // 6
    {"Batch Scripts (*.gs)", "*.gs", "gs", 8},                           // 7
    {"Menu Files (*.omn)", "*.omn", "omn", 4},                           // 8
    {"Table Files (*.tbl)", "*.tbl", "tbl", 5},                          // 9
    {"Colour Tables (*.lut)", "*.lut", "lut", 5},                        // 10
    {"Colour Zone Files (*.zon)", "*.zon", "zon", 5},                    // 11
    {"Font Files (*.gfn)", "*.gfn", "gfn", 6},                           // 12
    {"Settings Files (*.con)", "*.con", "con", 10},                      // 13
    {"Map Files (*.map)", "*.map", "map", 0},                            // 14
    {"View Files (*.vw)", "*.vw", "vw", 0},                              // 15
    {"Group Files (*.agg)", "*.agg", "agg", 0},                          // 16
    {"Projection Files (*.ipj)", "*.ipj", "ipj", 0},                     // 17
    {"Coordinate System Files (*.prj)", "*.prj", "prj", 0},             // 18
    {"Datum Tables (*.csv)", "*.csv", "csv", 5},                         // 19
    {"Comma Separated Values (*.csv)", "*.csv", "csv", 0},               // 20
    {"Text Files (*.txt)", "*.txt", "txt", 0},                           // 21
    {"Log Files (*.log)", "*.log", "log", 0},                            // 22
    {"Data Files (*.dat)", "*.dat", "dat", 0},                           // 23
    {"Column Data Files (*.xyz)", "*.xyz", "xyz", 0},                    // 24
    {"Template Files (*.i0)", "*.i0", "i0", 0},                          // 25
    {"Import Templates (*.i1)", "*.i1", "i1", 0},                        // 26
    {"Export Templates (*.i2)", "*.i2", "i2", 0},                        // 27
    {"Channel Lists (*.lst)", "*.lst", "lst", 0},                        // 28
    {"Polygon Files (*.ply)", "*.ply", "ply", 0},                        // 29
    {"Polygon Set Files (*.pply)", "*.pply", "pply", 0},                 // 30
    {"Vector Files (*.vv)", "*.vv", "vv", 0},                            // 31
    {"Metadata Files (*.meta)", "*.meta", "meta", 0},                    // 32
    {"Workspace Files (*.wsp)", "*.wsp", "wsp", 0},                      // 33
    {"Project Files (*.prjx)", "*.prjx", "prjx", 0},                     // 34
    {"Symbol Files (*.sym)", "*.sym", "sym", 5},                         // 35
    {"Pattern Files (*.pat)", "*.pat", "pat", 5},                        // 36
    {"Line Style Files (*.lin)", "*.lin", "lin", 5},                     // 37
    {"Legend Files (*.lgd)", "*.lgd", "lgd", 0},                         // 38
    {"Print Configurations (*.prt)", "*.prt", "prt", 10},                // 39
    {"Plot Files (*.plt)", "*.plt", "plt", 0},                           // 40
    {"Report Files (*.rpt)", "*.rpt", "rpt", 0},                         // 41
    {"HTML Files (*.htm;*.html)", "*.htm;*.html", "htm", 0},             // 42
    {"XML Files (*.xml)", "*.xml", "xml", 0},                            // 43
    {"XML Schema Files (*.xsd)", "*.xsd", "xsd", 0},                     // 44
    {"Stylesheet Files (*.xsl)", "*.xsl", "xsl", 0},                     // 45
    {"PDF Documents (*.pdf)", "*.pdf", "pdf", 0},                        // 46
    {"Bitmap Files (*.bmp)", "*.bmp", "bmp", 0},                         // 47
    {"PNG Images (*.png)", "*.png", "png", 0},                           // 48
    {"JPEG Images (*.jpg;*.jpeg)", "*.jpg;*.jpeg", "jpg", 0},            // 49
    {"TIFF Images (*.tif;*.tiff)", "*.tif;*.tiff", "tif", 0},            // 50
    {"GIF Images (*.gif)", "*.gif", "gif", 0},                           // 51
    {"Picture Files (*.bmp;*.png;*.jpg;*.tif)", "*.bmp;*.png;*.jpg;*.tif", "png", 0},  // 52
    {"Icon Files (*.ico)", "*.ico", "ico", 0},                           // 53
    {"Scalable Graphics (*.svg)", "*.svg", "svg", 0},                    // 54
    {"Vector Exchange Files (*.dxf)", "*.dxf", "dxf", 0},                // 55
    {"Image Exchange Files (*.img)", "*.img", "img", 0},                 // 56
    {"Binary Grid Exchange (*.bil)", "*.bil", "bil", 0},                 // 57
    {"Surface Files (*.srf)", "*.srf", "srf", 0},                        // 58
    {"Triangulated Networks (*.tin)", "*.tin", "tin", 0},                // 59
    {"Voxel Files (*.vox)", "*.vox", "vox", 0},                          // 60
    {"3-D View Files (*.v3d)", "*.v3d", "v3d", 0},                       // 61
    {"Compressed Archives (*.zip)", "*.zip", "zip", 0},                  // 62
    {"Installer Packages (*.msi)", "*.msi", "msi", 0},                   // 63
    {"Help Files (*.chm)", "*.chm", "chm", 0},                           // 64
    {"Message Files (*.ger)", "*.ger", "ger", 0},                        // 65
    {"Parameter Files (*.ini)", "*.ini", "ini", 10},                     // 66
    {"Command Logs (*.gcl)", "*.gcl", "gcl", 0},                         // 67
    {"Storage Files (*.sbf)", "*.sbf", "sbf", 0},                        // 68
    {"Script Libraries (*.lib)", "*.lib", "lib", 7},                     // 69
};
// Pins the count to 69, the bound written into pFileForm_GUI; adding or dropping an entry stops
// the build until this count and that bound are changed together.
static_assert(sizeof kForms / sizeof kForms[0] == 69);

}  // namespace

// Numbers are 1-based: 1 gives kForms[0], "All Files", and 69 gives the last entry; 0, negatives
// and anything above 69 give null. The pointer is into the static table and stays valid for the
// program's life. sGeneralFileFormExt_GUI reads each byte of its forms string as such a number, so
// a zero byte ends that list and can never name a form.
const FILEFORM_GUI *pFileForm_GUI(int32_t number) {
  // This bound has to match the table length that the static_assert checks.
  if (number < 1 || number > 69) return nullptr;
  return &kForms[number - 1];
}

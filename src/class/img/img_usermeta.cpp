// The ".xml" companion of a file-backed image is written by the user-metadata
// library: the images library hands the image's save step that service as
// it starts.  The image's xml-changed, data-changed and migrated flags are
// the service's lineage, new-data and re-initialise arguments.
#include <cmath>
#include <string>

#include "gs/gs.h"
#include "gtl/extents.h"
#include "img/baseimg.h"
#include "ipj/ipj_class.h"
#include "usermeta/usermeta.h"

namespace {

bool Value(double v) { return std::isfinite(v) && v != GS_R8DM; }

void SaveCompanion(const std::u16string &xml, IPJ *ipj, const double extents[4], bool xmlChanged, bool dataChanged,
                   bool migrated) {
  // The image keeps its projection: the service works on a view of it.
  IIPJPtr system = ipj ? IIPJ::ipShare(IIPJ::ipCreate(ipj, 0)) : IIPJPtr();
  boost::any box;
  if (extents && Value(extents[0]) && Value(extents[1]) && Value(extents[2]) && Value(extents[3]) &&
      gtl::extents2d::ordered(extents[0], extents[1], extents[2], extents[3]))
    box = gtl::extents2d(extents[0], extents[1], extents[2], extents[3]);
  // A failed save leaves its records on the error stack; the image's own
  // write-back does not depend on its companion.
  IUserMeta::SaveFile(xml, system, box, xmlChanged, dataChanged, migrated);
}

struct Registrar {
  Registrar() { SetXMLSaver_BASEIMG(&SaveCompanion); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the images library keeps the registrar above.
extern "C" void ZovLinkImageCompanions() {}

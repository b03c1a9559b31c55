// usermeta: the document of a user-metadata object: made from a template,
// read from a file, a file inside an application storage or XML text,
// filled from the data file's name, the project and the user, and saved.
//
// Saves never write over the companion in place: the text goes to a
// temporary file beside it, which then replaces it in one step, so that a
// failed save leaves the old companion whole.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_compare.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "port/port_file.h"
#include "schemas/xbind_report.h"
#include "sys/sys.h"
#include "trace.h"
#include "usermeta/usermeta.h"
#include "usermeta/usermeta_local.h"

namespace {

constexpr int16_t kXmlFileError = 14006;
constexpr int16_t kForeignDocument = 14007;
constexpr int16_t kNotRegular = 20620;
constexpr int32_t kNameBytes = 1040;
constexpr int32_t kProjectSlot = 211;
constexpr const char *kLoading = "Loading UserMeta XML";
constexpr const char *kSaving = "Saving UserMeta XML";

// A new document is one empty root element with its declarations.
constexpr const char *kIsoTemplate =
    "<gmd:MD_Metadata xsi:schemaLocation=\"http://www.isotc211.org/2005/gmd ../schemas/iso19139fra/gmd/gmd.xsd\""
    " xmlns:fo=\"http://www.w3.org/1999/XSL/Format\""
    " xmlns:map=\"urn:quarlex:metadata:mapping\""
    " xmlns:gmd=\"http://www.isotc211.org/2005/gmd\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:gml=\"http://www.opengis.net/gml\""
    " xmlns:gts=\"http://www.isotc211.org/2005/gts\""
    " xmlns:gmx=\"http://www.isotc211.org/2005/gmx\""
    " xmlns:gfc=\"http://www.isotc211.org/2005/gfc\""
    " xmlns:gco=\"http://www.isotc211.org/2005/gco\"></gmd:MD_Metadata>";
constexpr const char *kFgdcTemplate =
    "<metadata xsi:schemaLocation=\"http://www.fgdc.gov/metadata fgdc-std-001-1998-ann.xsd\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></metadata>";

struct FormatName {
  const char *extension;
  const char16_t *name;
};
constexpr FormatName kFormats[] = {
    {"gdb", u"Quarlex Database"},   {"map", u"Quarlex Map"}, {"grd", u"Quarlex Grid"},
    {"quarlex_voxel", u"Quarlex Voxel"}, {"mxd", u"ArcGIS MXD"},
};

void FileError(AP *ap, const char *function, const std::string &file, const char *what) {
  RegistErr_AP(ap, kXmlFileError, function);
  SetParmS_AP(ap, "%1", file.c_str());
  SetParmS_AP(ap, "%2", what);
}

// The folder part of a name with its separator, "./" for a bare name.
std::string FolderOf(const std::string &name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? std::string("./") : name.substr(0, cut + 1);
}

// Writes text into a new temporary file in folder; its name, or "" when
// none could be written (nothing left behind).
std::string WriteTemporary(const std::string &folder, const std::string &text) {
  char name[kNameBytes];
  strcpy_GS(name, folder.c_str(), kNameBytes);
  if (sMakeTempNameDir_SYS(name, kNameBytes, "") != 0) return {};
  if (!port::WriteNewFile(name, text.data(), text.size())) {
    port::RemoveFile(name);
    return {};
  }
  return name;
}

// Replaces file by text through a temporary file beside it, on the disk
// before it takes the companion's name.  A companion that is a symbolic
// link stays one: the file it leads to gets the text, its temporary file
// made beside that file.
bool ReplaceFile(const std::string &file, const std::string &text) {
  std::string target;
  const port::SaveTargetKind kind = port::SaveTarget(file, &target);
  if (kind == port::SaveTargetKind::Refused || kind == port::SaveTargetKind::Failed) return false;
  std::string temp = WriteTemporary(FolderOf(target), text);
  if (temp.empty()) return false;
  if (!port::SyncToDisk(temp) || !port::RenameReplace(temp, target)) {
    port::RemoveFile(temp);
    return false;
  }
  return true;
}

// Reads the file straight into bytes, sized from the file's length, with
// no stream buffer or bounce buffer in between; a file that grows while it
// is read is still read whole.
bool ReadWhole(const std::string &file, std::string *bytes) {
  std::FILE *stream = port::OpenRead(file);
  if (stream == nullptr) return false;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  int64_t length = 0;
  size_t chunk = 65536;
  if (port::SizeOf(fileno(stream), &length) && length > 0 && static_cast<uint64_t>(length) < SIZE_MAX / 2)
    chunk = static_cast<size_t>(length) + 1;
  size_t have = bytes->size();
  for (;;) {
    bytes->resize(have + chunk);
    size_t got = std::fread(bytes->data() + have, 1, chunk, stream);
    have += got;
    if (got < chunk) break;
    chunk = 65536;
  }
  bytes->resize(have);
  bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  return !failed;
}

// The document of bytes, or none when the parser refuses them.
xbind::Document ParseDocument(const std::string &bytes, const std::string &name) {
  xbind::Doc loader;
  try {
    return loader.LoadMemory(bytes, name);
  } catch (const xbind::XmlException &) {
    return {};
  }
}

}  // namespace

bool bSaveTargetUsable_UserMeta(AP *ap, const char *function, const std::string &file) {
  std::string target;
  if (port::SaveTarget(file, &target) != port::SaveTargetKind::Refused) return true;
  // The static entries have no object yet: they hold the shared
  // application object while they report.
  const char key = 0;
  AP *reporter = ap != nullptr ? ap : hCreatRef_AP(&key, "UserMeta", __FILE__, __LINE__);
  if (reporter != nullptr) {
    RegistErr_AP(reporter, kNotRegular, function);
    SetParmS_AP(reporter, "%1", file.c_str());
    if (ap == nullptr) DestroyRef_AP(reporter, &key);
  }
  return false;
}

bool UserMeta::Parse(const std::string &source, bool isFile) {
  document_.reset();
  std::string bytes;
  if (isFile) {
    if (!ReadWhole(source, &bytes)) return false;
    document_ = ParseDocument(bytes, source);
  } else {
    document_ = ParseDocument(source, "[text]");
  }
  return document_ != nullptr;
}

std::string UserMeta::Serialise() const {
  return xbind::DocumentText(document_, bTestSystemMode_SYS() != 0);
}

int16_t UserMeta::Create() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::Create", kSaving, [&]() -> int16_t {
    Assert_SYS(eFormat_ == USERMETA_ISO || eFormat_ == USERMETA_FGDC);
    if (!Parse(eFormat_ == USERMETA_ISO ? kIsoTemplate : kFgdcTemplate, false)) {
      FileError(ap_, "UserMeta::Create", "[new]", "creating");
      return 1;
    }
    return 0;
  });
}

int16_t UserMeta::Read(int32_t sourceKind, const std::u16string &text) {
  TRACE_FRAME();
  constexpr const char *kFunction = "UserMeta::UserMeta";
  std::string name = sFromWide_GS(text);
  std::string temp;
  int16_t status = CatchXml(ap_, kFunction, kLoading, [&]() -> int16_t {
    if (sourceKind != 0) {
      if (!Parse(name, false)) {
        FileError(ap_, kFunction, name, "loading");
        return 1;
      }
      return 0;
    }
    AP *global = hGetGlobAP();
    if (global != nullptr && bIsInStorage_AP(global, name.c_str())) {
      // The parser never sees a storage path: the stream is copied out to
      // a temporary file first.
      char buffer[kNameBytes];
      if (sMakeTempName_SYS(buffer, kNameBytes, "") != 0) return 1;
      temp = buffer;
      IBF *in = IBF::ipCreate(name.c_str(), 0);
      if (in == nullptr) return 1;
      IBF *out = IBF::ipCreate(temp.c_str(), 1);
      if (out == nullptr) {
        in->Destroy();
        return 1;
      }
      int16_t copied = in->sCopyAll(out);
      in->Destroy();
      out->Destroy();
      if (copied != 0) return 1;
      if (!Parse(temp, true)) {
        FileError(ap_, kFunction, temp, "loading");
        return 1;
      }
      return 0;
    }
    if (!Parse(name, true)) {
      FileError(ap_, kFunction, name, "loading");
      return 1;
    }
    return 0;
  });
  if (!temp.empty()) RemoveFile_SYS(temp.c_str());
  if (status != 0) return 1;

  xmlNodePtr root = xmlDocGetRootElement(document_->Doc());
  const char *local = reinterpret_cast<const char *>(root->name);
  if (std::strcmp(local, "MD_Metadata") == 0) {
    eFormat_ = USERMETA_ISO;
  } else if (std::strcmp(local, "metadata") == 0) {
    eFormat_ = USERMETA_FGDC;
  } else {
    // Another program's document under the companion's name: it is read
    // as nothing and, as nothing is made from it, never written over.
    RegistErr_AP(ap_, kForeignDocument, kFunction);
    SetParmS_AP(ap_, "%1", sourceKind == 0 ? name.c_str() : "[text]");
    SetParmS_AP(ap_, "%2", local);
    return 1;
  }
  if ((eFormat_ == USERMETA_ISO ? LoadIso() : LoadFGDC()) != 0) return 1;
  if (LoadZov() != 0) return 1;
  if (flags_[kExtents3D]) flags_[kExtents2D] = 0;
  return 0;
}

void UserMeta::Initialize(const std::u16string &file, bool newData, bool clearLineage) {
  TRACE_FRAME();
  char name[kNameBytes];
  strcpy_GS(name, sFromWide_GS(file).c_str(), kNameBytes);
  size_t length = std::strlen(name);
  if (length >= 4 && stricmp_SYS(name + length - 4, ".xml") == 0) name[length - 4] = '\0';
  FILEPARTS_GS parts;
  FileParts_GS(name, &parts);
  strTitle = wsFromUTF8_GS(parts.name);
  std::u16string format = wsFromUTF8_GS(parts.extension);
  for (const FormatName &known : kFormats)
    if (stricmp_SYS(parts.extension, known.extension) == 0) format = known.name;
  strFormat = format;

  char project[kNameBytes] = {};
  if (auto *slot = static_cast<const char *>(pLockProcessSlot_SYS(kProjectSlot)); slot != nullptr)
    strcpy_GS(project, slot, kNameBytes);
  UnlockProcessSlot_SYS(kProjectSlot);
  if (project[0] != '\0') {
    if (bTestSystemMode_SYS()) {
      char relative[kNameBytes];
      GetRelLocalName_GS(project, relative, kNameBytes);
      strcpy_GS(project, relative, kNameBytes);
    }
    strProject = wsFromUTF8_GS(project);
  }

  std::u16string user = GetUserName_SYS();
  double today = dNowDate_SYS();
  strMetaCreator = user;
  dMetaCreated = today;
  if (newData) {
    strDataCreator = user;
    dDataCreated = today;
  }
  if (clearLineage) {
    // The lineage that follows describes the current run only.
    ClearZovLineage();
    if (eFormat_ == USERMETA_ISO)
      ClearISOLineage();
    else
      ClearFGDCLineage();
  }
}

int16_t UserMeta::SaveFile(const std::u16string &file, bool ownBlock) {
  TRACE_FRAME();
  constexpr const char *kFunction = "UserMeta::SaveFile";
  if ((ownBlock ? SaveZov() : RemoveZov()) != 0) return 1;
  if ((eFormat_ == USERMETA_ISO ? SaveIso() : SaveFGDC()) != 0) return 1;
  std::string name = sFromWide_GS(file);
  return CatchXml(ap_, kFunction, kSaving, [&]() -> int16_t {
    std::string text = Serialise();
    AP *global = hGetGlobAP();
    if (global != nullptr && bIsInStorage_AP(global, name.c_str())) {
      // The target stream is made only once the text is safely in the
      // temporary file.
      char buffer[kNameBytes];
      if (sMakeTempName_SYS(buffer, kNameBytes, "") != 0) return 1;
      std::string temp = buffer;
      if (!port::WriteNewFile(temp, text.data(), text.size())) {
        RemoveFile_SYS(temp.c_str());
        FileError(ap_, kFunction, temp, "saving");
        return 1;
      }
      int16_t status = 1;
      if (IBF *target = IBF::ipCreate(name.c_str(), 1); target != nullptr) {
        if (IBF *source = IBF::ipCreate(temp.c_str(), 0); source != nullptr) {
          status = source->sCopyAll(target) != 0 ? 1 : 0;
          source->Destroy();
        }
        target->Destroy();
      }
      RemoveFile_SYS(temp.c_str());
      return status;
    }
    if (!bSaveTargetUsable_UserMeta(ap_, kFunction, name)) return 1;
    if (sFileAccess_SYS(name.c_str(), 1) != 1 || !ReplaceFile(name, text)) {
      FileError(ap_, kFunction, name, "saving");
      return 1;
    }
    return 0;
  });
}

void WriteIndentedXML(const std::u16string &file) {
  TRACE_FRAME();
  std::string name = sFromWide_GS(file);
  std::string bytes;
  if (!ReadWhole(name, &bytes)) return;
  xbind::Document document = ParseDocument(bytes, name);
  if (!document) return;
  try {
    ReplaceFile(name, xbind::DocumentText(document, true));
  } catch (...) {
    // The rewrite reports nothing: the file keeps its compact form.
  }
}

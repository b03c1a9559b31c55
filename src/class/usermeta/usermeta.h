// usermeta: the user metadata of a data file, kept as an XML file beside it
// (the data file's name with ".xml" appended) in ISO 19139 form (root
// gmd:MD_Metadata) or FGDC-STD-001-1998 form (root metadata), either of
// which may carry one block of the platform's own "zov" schema.
//
// IUserMeta is the interface; UserMeta owns the parsed document and a set
// of descriptive properties, each with a flag that says it holds a value
// that belongs in the document.  Loading copies the properties out of the
// document; saving writes the raised ones back, creating the elements it
// needs and leaving every other element as it was.
//
// Statuses are 16-bit: 0 success, 1 failure with the cause on the calling
// thread's error stack (14000 for a failure of the XML layer, 14006 for a
// document that cannot be read or written).
#pragma once
#include <boost/any.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "gtl/extents.h"
#include "gtl/shared_ptr.h"
#include "ipj/ipj_class.h"
#include "lineage.h"
#include "schemas/xbind_doc.h"
#include "zovbase/zovbase.h"

namespace zovmeta::zov {
class CLineage_Type;
class CLineageProcess_Type;
}  // namespace zovmeta::zov

class IUserMeta;
using IUserMetaPtr = boost::shared_ptr<IUserMeta>;

// A property of the interface: assigning a value calls the setter and
// yields the value; reading calls the getter.  Both are unbound until the
// object binds them, and calling an unbound one throws
// boost::bad_function_call.
template <class T, class Result = const T &>
class UserMetaProperty {
public:
  boost::function<Result()> Get;
  boost::function<void(const T &)> Set;

  UserMetaProperty() = default;
  UserMetaProperty(const UserMetaProperty &) = delete;
  UserMetaProperty &operator=(const UserMetaProperty &) = delete;

  Result operator()() const { return Get(); }
  operator T() const { return Get(); }
  T operator=(const T &value) {
    Set(value);
    return value;
  }
};

// A property that can only be read.
template <class T>
class UserMetaReadOnly {
public:
  boost::function<const T &()> Get;

  UserMetaReadOnly() = default;
  UserMetaReadOnly(const UserMetaReadOnly &) = delete;
  UserMetaReadOnly &operator=(const UserMetaReadOnly &) = delete;

  const T &operator()() const { return Get(); }
  operator T() const { return Get(); }
};

class IUserMeta {
public:
  enum USERMETA_FORMAT : int32_t {
    USERMETA_ISO = 0,   // ISO 19139, root gmd:MD_Metadata
    USERMETA_FGDC = 1,  // FGDC-STD-001-1998, root metadata
  };

  // A new object on a new ISO 19139 document; empty when it cannot be made
  // (the errors stay on the stack).
  static IUserMetaPtr Create();
  // An object read from XML: sourceKind 0 means text is a file name (a
  // file inside an application storage included), any other value that
  // text is the document itself.  Empty when the document cannot be read,
  // its root is neither form's, or its properties cannot be loaded.
  static IUserMetaPtr Create(int32_t sourceKind, const std::u16string &text);

  // Brings the XML companion file of a data file up to date: reads it when
  // it exists (re-initialised, its lineage cleared, when reinitialise is
  // true) or starts a new document, adds the running scripts' lineage when
  // lineage is true, sets the coordinate system when ipj holds one and the
  // extents when extents holds a gtl::extents2d or gtl::extents3d (empty:
  // left alone), and saves it with the own-schema block.  0 success, 1
  // failure with the cause on the error stack.
  static int16_t SaveFile(const std::u16string &file, IIPJPtr ipj, const boost::any &extents, bool lineage,
                          bool newData, bool reinitialise);
  // Adds the running scripts' lineage to the companion file: an existing
  // one keeps its properties (no re-initialisation), a new one is
  // initialised first.  0 success, 1 failure.
  static int16_t SaveFileLineage(const std::u16string &file, bool newData);

  virtual ~IUserMeta() = default;
  // True when both objects have the same set flags and, for each raised
  // one, the same value.  The form and the documents are not compared.
  virtual bool Compare(IUserMetaPtr other) = 0;
  // Writes the own-schema block (or removes it when ownBlock is false) and
  // the form's elements into the document, then the document to the file.
  virtual int16_t SaveFile(const std::u16string &file, bool ownBlock) = 0;
  // Fills title, format and project from the companion's name and the
  // current project, the metadata creator and date from the current user
  // and today, and for new data the data creator and date too.
  virtual void Initialize(const std::u16string &file, bool newData, bool clearLineage) = 0;
  // Writes the lineage record of every script running on the calling
  // thread, outermost first, into the document, each record once per
  // file: file is the companion's name as the following SaveFile gets it.
  virtual void InitLineage(const std::u16string &file) = 0;
  virtual void Destroy() = 0;

  UserMetaProperty<std::u16string> strTitle;
  UserMetaProperty<std::u16string> strFormat;
  UserMetaProperty<std::u16string> strProject;
  UserMetaProperty<std::u16string> strDataCreator;
  UserMetaProperty<double> dDataCreated;
  UserMetaProperty<std::u16string> strMetaCreator;
  UserMetaProperty<double> dMetaCreated;
  UserMetaProperty<gtl::extents2d> oExtents2D;
  UserMetaProperty<gtl::extents3d> oExtents3D;
  UserMetaProperty<IIPJPtr, IIPJPtr> ipIPJ;
  UserMetaReadOnly<USERMETA_FORMAT> eFormat;
};

class UserMeta : public IUserMeta, public ZovBase {
public:
  // The set flags, one per property in property order.
  enum Flag : int {
    kTitle,
    kFormat,
    kProject,
    kDataCreator,
    kDataCreated,
    kMetaCreator,
    kMetaCreated,
    kExtents2D,
    kExtents3D,
    kIPJ,
    kFlagCount
  };

  // A new object: defaults, then a document made from the ISO template.
  UserMeta();
  // An object read from a file (sourceKind 0) or from XML text.
  UserMeta(int32_t sourceKind, const std::u16string &text);
  ~UserMeta() override;
  UserMeta(const UserMeta &) = delete;
  UserMeta &operator=(const UserMeta &) = delete;

  int16_t iStatus() const { return word_; }

  bool Compare(IUserMetaPtr other) override;
  int16_t SaveFile(const std::u16string &file, bool ownBlock) override;
  void Initialize(const std::u16string &file, bool newData, bool clearLineage) override;
  void InitLineage(const std::u16string &file) override;
  void Destroy() override;

  // The accessors the property objects are bound to.
  const std::u16string &Get_strTitle() const { return strTitle_; }
  void Set_strTitle(const std::u16string &value) { SetText(strTitle_, kTitle, value); }
  const std::u16string &Get_strFormat() const { return strFormat_; }
  void Set_strFormat(const std::u16string &value) { SetText(strFormat_, kFormat, value); }
  const std::u16string &Get_strProject() const { return strProject_; }
  void Set_strProject(const std::u16string &value) { SetText(strProject_, kProject, value); }
  const std::u16string &Get_strDataCreator() const { return strDataCreator_; }
  void Set_strDataCreator(const std::u16string &value) { SetText(strDataCreator_, kDataCreator, value); }
  const double &Get_dDataCreated() const { return dDataCreated_; }
  void Set_dDataCreated(const double &value);
  const std::u16string &Get_strMetaCreator() const { return strMetaCreator_; }
  void Set_strMetaCreator(const std::u16string &value) { SetText(strMetaCreator_, kMetaCreator, value); }
  const double &Get_dMetaCreated() const { return dMetaCreated_; }
  void Set_dMetaCreated(const double &value);
  const gtl::extents2d &Get_oExtents2D() const { return oExtents2D_; }
  void Set_oExtents2D(const gtl::extents2d &value);
  const gtl::extents3d &Get_oExtents3D() const { return oExtents3D_; }
  void Set_oExtents3D(const gtl::extents3d &value);
  // A fresh object each call: a duplicate of the held system when the flag
  // is raised, else an empty one.
  IIPJPtr Get_ipIPJ();
  // Copies the source's system into the held object (made on first use);
  // the caller's object is never kept.  The source must hold an object.
  void Set_ipIPJ(const IIPJPtr &source);
  const USERMETA_FORMAT &Get_eFormat() const { return eFormat_; }

  bool IsSet(Flag flag) const { return flags_[flag] != 0; }

  // The extents as a WGS 84 geographic box (west, south, east, north):
  // false when there are no extents or no coordinate system, when the box
  // cannot be projected, or when the result is no ordered finite box with
  // longitudes within -180..180 and latitudes within -90..90.
  bool GetValidWGS84Extents(gtl::extents2d &extents);

  // The document made afresh from the template of the object's form.
  int16_t Create();

  // The forms (metaiso.cpp, metafdbc.cpp) and the own-schema block
  // (metazov.cpp).
  int16_t LoadIso();
  int16_t SaveIso();
  int16_t LoadFGDC();
  int16_t SaveFGDC();
  int16_t LoadZov();
  int16_t SaveZov();
  int16_t RemoveZov();

  // Processing lineage: the form's process steps (metaiso.cpp,
  // metafdbc.cpp) and the own-schema block's processes (metazov.cpp).  A
  // save appends one step for the record; a writer that fails leaves no
  // step behind.
  int16_t ClearISOLineage();
  int16_t SaveISOLineage(const StackLineage &record);
  int16_t ClearFGDCLineage();
  int16_t SaveFGDCLineage(const StackLineage &record);
  int16_t ClearZovLineage();
  // Makes lineage designate the own block's lineage element; false when the
  // document has none (nothing is created).
  bool GetZovLineage(zovmeta::zov::CLineage_Type &lineage);
  int16_t SaveZovLineage(const StackLineage &record);

  // The document (for tests and the lineage writers).
  const xbind::Document &GetDocument() const { return document_; }

private:
  // One own-schema process of a lineage record, with the one-level copy of
  // each source's own lineage.
  void WriteProcess(zovmeta::zov::CLineageProcess_Type &process, const StackLineage &record);
  // The defaults and the accessor table, before the document.
  struct Defaults {};
  explicit UserMeta(Defaults);
  void Init();
  void SetText(std::u16string &field, Flag flag, const std::u16string &value);
  // Reading: steps 1 to 7 of the loading constructor.
  int16_t Read(int32_t sourceKind, const std::u16string &text);
  // Parses a file (isFile) or XML text into the document; false (no
  // exception) when the file cannot be read or the parser refuses it.
  bool Parse(const std::string &source, bool isFile);
  // The document's text as a save writes it: UTF-8 without declaration.
  std::string Serialise() const;

  std::u16string strTitle_;
  std::u16string strFormat_;
  std::u16string strProject_;
  std::u16string strDataCreator_;
  double dDataCreated_;
  std::u16string strMetaCreator_;
  double dMetaCreated_;
  gtl::extents2d oExtents2D_;
  gtl::extents3d oExtents3D_;
  IIPJPtr ipIPJ_;
  USERMETA_FORMAT eFormat_;
  uint8_t flags_[kFlagCount];
  xbind::Document document_;
};

// Date and time texts of the metadata forms: a decimal-year date as year,
// month and day joined by "-" without leading zeros (2008-1-5); decimal
// hours as hours, minutes and seconds joined by ":" (9:30:0).
std::u16string DateToWString(double date);
std::u16string TimeToWString(double hours);
// The date of a text of three numbers joined by "-" (2008-01-05 or
// 2008-1-5); the dummy -1.0e32 for any other text.
double WStringToDate(const std::u16string &text);
// The "type" of a lineage parameter of kind 0 "string", 1 "double" or 2
// "integer"; any other kind as its decimal number.
std::u16string LineageParameterTypeName(int32_t kind);
// Appends the tokens of text separated by any character of delimiters: a
// run of delimiters at the start gives one empty token per character (and
// a text of delimiters only one more); a run after a token gives none.
void TokenizeWString(std::vector<std::u16string> &tokens, const std::u16string &text,
                     const std::u16string &delimiters);

// Rewrites an XML file indented with tabs, without white space of its own
// and without declaration, in UTF-8; a file that does not parse is left as
// it is.  The form the test-system mode writes.
void WriteIndentedXML(const std::u16string &file);

// The object face of a metadata store (imeta.h): each operation forwards to
// the store's library function with the object's handle first.
#include <new>

#include "meta/imeta.h"
#include "meta/meta_local.h"
#include "xml/xml.h"
#include "zovbase/zovbase.h"

namespace {

class MetaObject final : public IMETA, public ZovBase {
public:
  // The ZovBase base is built first, so ap_ already holds the application object when the store is
  // made here; a store that cannot be had sets word_, and ipCreate then deletes the object instead
  // of handing it out.
  MetaObject() : ZovBase("META") {
    handle_ = hCreat_META(ap_);
    if (!handle_) word_ = 1;
  }
  // The store goes with the object only when one was made and owner_ is set; a failed construction
  // leaves handle_ null, so deleting it here releases nothing.
  ~MetaObject() override {
    if (owner_ && handle_) Destr_META(handle_);
  }
  bool Failed() const { return word_ != 0; }

  // The object deletes itself: the caller's pointer is dangling afterwards, and with it the store
  // that hGethMETA handed out.
  void Destroy() override { delete this; }
  META *hGethMETA() override { return handle_; }
  int16_t sSerial(IBF *file) override { return sSerial_META(handle_, file); }
  // source must be a live IMETA whose store is not null; copying an object onto itself reaches
  // sCopy_META with the same store and answers 0.
  int16_t sCopy(IMETA *source) override { return sCopy_META(handle_, source->hGethMETA()); }
  int16_t sMerge(IMETA *source) override { return sMerge_META(handle_, source->hGethMETA()); }
  int16_t sWriteXML(IXMLWriter *writer, int16_t all) override {
    return sWriteXML_META(handle_, writer->hGethXML(), all);
  }
  int16_t sWriteDataXML(IXMLWriter *writer) override { return sWriteDataXML_META(handle_, writer->hGethXML()); }

  // The predefined tokens come from the store's own table, filled when the store was made, so each
  // store answers its own numbers and they differ between stores.
  int32_t hRootClass() override { return Token(kPdBase); }
  int32_t hBytesType() override { return Token(kPdBytes); }
  int32_t hI1Type() override { return Token(kPdI1); }
  int32_t hU1Type() override { return Token(kPdU1); }
  int32_t hI2Type() override { return Token(kPdI2); }
  int32_t hU2Type() override { return Token(kPdU2); }
  int32_t hI4Type() override { return Token(kPdI4); }
  int32_t hU4Type() override { return Token(kPdU4); }
  int32_t hI8Type() override { return Token(kPdI8); }
  int32_t hU8Type() override { return Token(kPdU8); }
  int32_t hR4Type() override { return Token(kPdR4); }
  int32_t hR8Type() override { return Token(kPdR8); }
  int32_t hStringType() override { return Token(kPdString); }
  int32_t hObjectType() override { return Token(kPdObject); }
  int32_t hBoolType() override { return Token(kPdBool); }
  int32_t hEnumType() override { return Token(kPdEnum); }
  int32_t hClassTypeType() override { return Token(kPdClassTypeType); }

  int32_t hResolveUMN(int32_t start, int32_t defaultKind, const char *umn, int16_t report) override {
    return hResolveUMN_META(handle_, start, defaultKind, umn, report);
  }
  int16_t sGetAttribString(int32_t object, int32_t attribute, char *buffer, int32_t size) override {
    return sGetAttribString_META(handle_, object, attribute, buffer, size);
  }
  int16_t sGetObject(int32_t object, int32_t attribute, void *destination) override {
    return sGetObject_META(handle_, object, attribute, destination);
  }

  // A Bool value is read as a 4-byte word and turned into true for any nonzero word; *value is
  // written only on success, so a failed read leaves the caller's bool as it was.
  int16_t sGetAttribValue(int32_t object, int32_t attribute, bool *value) override {
    uint32_t stored = 0;
    int16_t status = sGetAttribValue_META(handle_, object, attribute, hBoolType(), &stored);
    if (status == 0) *value = stored != 0;
    return status;
  }
  // Each overload names the exact predefined type of its C++ type, and sGetAttribValue_META
  // accepts only the attribute's own type: reading an I4 attribute through the double overload
  // fails with 29901 rather than converting.
  int16_t sGetAttribValue(int32_t o, int32_t a, double *v) override { return Get(o, a, hR8Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, float *v) override { return Get(o, a, hR4Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, uint64_t *v) override { return Get(o, a, hU8Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, int64_t *v) override { return Get(o, a, hI8Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, uint32_t *v) override { return Get(o, a, hU4Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, int32_t *v) override { return Get(o, a, hI4Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, uint16_t *v) override { return Get(o, a, hU2Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, int16_t *v) override { return Get(o, a, hI2Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, uint8_t *v) override { return Get(o, a, hU1Type(), v); }
  int16_t sGetAttribValue(int32_t o, int32_t a, int8_t *v) override { return Get(o, a, hI1Type(), v); }
  int16_t sSetString(int32_t object, int32_t attribute, const char *text) override {
    return sSetString_META(handle_, object, attribute, text);
  }
  // A bool is stored as a 4-byte 0 or 1 so that its width matches the Bool type the store reads
  // back.
  int16_t sSetAttribValue(int32_t object, int32_t attribute, bool value) override {
    uint32_t stored = value ? 1 : 0;
    return sSetAttribValue_META(handle_, object, attribute, hBoolType(), &stored);
  }
  // The value's address is passed with its type, and sSetAttribValue_META converts it to the
  // attribute's type when they differ: an int32_t 7 set on an R8 attribute is stored as 7.0, and a
  // type that cannot be converted fails with 29901.
  int16_t sSetAttribValue(int32_t o, int32_t a, double v) override { return Set(o, a, hR8Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, float v) override { return Set(o, a, hR4Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, uint64_t v) override { return Set(o, a, hU8Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, int64_t v) override { return Set(o, a, hI8Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, uint32_t v) override { return Set(o, a, hU4Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, int32_t v) override { return Set(o, a, hI4Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, uint16_t v) override { return Set(o, a, hU2Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, int16_t v) override { return Set(o, a, hI2Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, uint8_t v) override { return Set(o, a, hU1Type(), &v); }
  int16_t sSetAttribValue(int32_t o, int32_t a, int8_t v) override { return Set(o, a, hI1Type(), &v); }
  int16_t sSetEmptyAttrib(int32_t object, int32_t attribute) override {
    return sSetEmptyAttrib_META(handle_, object, attribute);
  }
  int16_t sSetObject(int32_t object, int32_t attribute, void *live) override {
    return sSetObject_META(handle_, object, attribute, live);
  }
  int32_t hFindClass(const char *name, int32_t parent) override { return hFindClass_META(handle_, name, parent); }
  int32_t hCreateClass(const char *name, int32_t parent) override {
    return hCreateClass_META(handle_, name, parent);
  }
  int16_t sDeleteClass(int32_t cls) override { return sDeleteClass_META(handle_, cls); }
  int16_t sDeleteAllClassObjs(int32_t cls) override { return sDeleteAllClassObjs_META(handle_, cls); }
  int32_t hQueryAttributeType(int32_t attribute) override { return hQueryAttributeType_META(handle_, attribute); }
  int32_t hFindAttribute(const char *name, int32_t cls) override { return hFindAttribute_META(handle_, name, cls); }
  int32_t hCreateAttribute(const char *name, int32_t cls, int32_t type) override {
    return hCreateAttribute_META(handle_, name, cls, type);
  }
  int16_t sDeleteAttribute(int32_t attribute) override { return sDeleteAttribute_META(handle_, attribute); }
  int32_t hCreateSchemaClass(int32_t parent, const char *name, const char *description, const char *application,
                             const char *referenceURL) override {
    return hCreateClass_SCHEMA(handle_, parent, name, description, application, referenceURL);
  }
  int32_t hCreateSchemaTable(int32_t parent, const char *name, const char *description, const char *application,
                             const char *referenceURL) override {
    return hCreateTable_SCHEMA(handle_, parent, name, description, application, referenceURL);
  }
  int16_t sImportTableCSV(int32_t cls, const char *file) override { return sImportTableCSV_META(handle_, cls, file); }
  int32_t hCreateItem(const char *name, int32_t owner) override { return hCreateItem_META(handle_, name, owner); }
  int32_t hFindType(const char *name, int32_t cls) override { return hFindType_META(handle_, name, cls); }
  int32_t hFindData(int32_t object, int32_t attribute) override { return hFindData_META(handle_, object, attribute); }

private:
  // handle_ is not checked: an object that is handed out always holds a store, since ipCreate
  // deletes one whose store failed.
  int32_t Token(int32_t slot) const { return handle_->tokens[slot]; }
  // Get and Set forward the overloads' typed buffers unchanged; the store reads or writes the
  // type's width through them.
  int16_t Get(int32_t object, int32_t attribute, int32_t type, void *value) {
    return sGetAttribValue_META(handle_, object, attribute, type, value);
  }
  int16_t Set(int32_t object, int32_t attribute, int32_t type, const void *value) {
    return sSetAttribValue_META(handle_, object, attribute, type, value);
  }

  int16_t owner_ = 1;
  META *handle_ = nullptr;
};

// The writer owns its XML handle and destroys it when the object goes, whether the handle was
// passed in or opened here.
class XmlWriterObject final : public IXMLWriter, public ZovBase {
public:
  explicit XmlWriterObject(XML *xml) : ZovBase("XML"), xml_(xml) {}
  ~XmlWriterObject() override {
    if (xml_) Destr_XML(xml_);
  }
  void Destroy() override { delete this; }
  XML *hGethXML() override { return xml_; }
  // A writer on a new file, made with the object's application object.
  bool Open(const char *name, int16_t header) {
    // On failure xml_ stays null, so deleting the writer afterwards destroys nothing.
    xml_ = hCreatFile_XML(ap_, name, header);
    return xml_ != nullptr;
  }

private:
  XML *xml_;
};

}  // namespace

// Two failures are told apart: no memory for the object, and a store that could not be made; both
// answer null and leave nothing allocated.
IMETA *IMETA::ipCreate() {
  TRACE_FRAME();
  auto *object = new (std::nothrow) MetaObject();
  if (!object) return nullptr;
  if (object->Failed()) {
    delete object;
    return nullptr;
  }
  return object;
}

// The writer takes ownership of xml at once: if the object cannot be allocated the handle is
// destroyed here, so the caller must not use or destroy xml after this call in any case.
IXMLWriter *IXMLWriter::ipCreateXML(XML *xml) {
  Assert_SYS(xml != nullptr);
  IXMLWriter *writer = new (std::nothrow) XmlWriterObject(xml);
  if (!writer) Destr_XML(xml);
  return writer;
}

IXMLWriter *IXMLWriter::ipCreateFile(const char *name, int16_t header) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  // The writer is made empty first so that the file can be opened with its ZovBase application
  // object; a file that cannot be opened deletes the writer and answers null.
  auto *writer = new (std::nothrow) XmlWriterObject(nullptr);
  if (writer && !writer->Open(name, header)) {
    delete writer;
    writer = nullptr;
  }
  return writer;
}

// Unlike the bool overload of MetaObject, *flag is 1 only when the read succeeds and the stored
// word is exactly 1: a stored 2 gives 0. On failure *flag is 0 and the status is the read's.
int16_t sGetAttribBool_META(META *meta, int32_t object, int32_t attribute, int16_t *flag) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(flag != nullptr);
  uint32_t value = 0;
  int16_t status = sGetAttribValue_META(meta, object, attribute, meta->tokens[kPdBool], &value);
  *flag = status == 0 && value == 1 ? 1 : 0;
  return status;
}

// IMETA: the object face of a metadata store.  An object owns one store,
// made with it, and forwards each operation to the store's library
// function with its handle first; typed values of the caller become the
// store's predefined types.  The operations keep a fixed slot order (the
// order of the declarations below), which object callers rely on.  Tokens
// and statuses are those of the library functions (meta.h).
#pragma once
#include <cstdint>

struct META;
struct XML;
class IBF;

// A thin XML writer object over a writer handle (xml.h), for the XML
// operations of IMETA, which need only its handle (its third slot).
class IXMLWriter {
public:
  virtual ~IXMLWriter() {}
  virtual void Destroy() = 0;
  virtual XML *hGethXML() = 0;
  // A writer object on a new file (UTF-8, the XML declaration first when
  // header is not 0) or on a writer handle it then owns; null on failure.
  static IXMLWriter *ipCreateFile(const char *name, int16_t header);
  static IXMLWriter *ipCreateXML(XML *xml);
};

class IMETA {
public:
  // Slot 0: destroys the store.
  virtual ~IMETA() {}
  // Slot 1: deletes the object.
  virtual void Destroy() = 0;
  // The same for an object that may be null (nothing is done for null).
  static void Destroy(IMETA *object) {
    if (object) object->Destroy();
  }
  virtual META *hGethMETA() = 0;
  virtual int16_t sSerial(IBF *file) = 0;
  virtual int16_t sCopy(IMETA *source) = 0;
  virtual int16_t sMerge(IMETA *source) = 0;
  virtual int16_t sWriteXML(IXMLWriter *writer, int16_t all) = 0;
  virtual int16_t sWriteDataXML(IXMLWriter *writer) = 0;
  // Slots 8-24: tokens the store keeps.
  virtual int32_t hRootClass() = 0;
  virtual int32_t hBytesType() = 0;
  virtual int32_t hI1Type() = 0;
  virtual int32_t hU1Type() = 0;
  virtual int32_t hI2Type() = 0;
  virtual int32_t hU2Type() = 0;
  virtual int32_t hI4Type() = 0;
  virtual int32_t hU4Type() = 0;
  virtual int32_t hI8Type() = 0;
  virtual int32_t hU8Type() = 0;
  virtual int32_t hR4Type() = 0;
  virtual int32_t hR8Type() = 0;
  virtual int32_t hStringType() = 0;
  virtual int32_t hObjectType() = 0;
  virtual int32_t hBoolType() = 0;
  virtual int32_t hEnumType() = 0;
  virtual int32_t hClassTypeType() = 0;
  virtual int32_t hResolveUMN(int32_t start, int32_t defaultKind, const char *umn, int16_t report) = 0;
  virtual int16_t sGetAttribString(int32_t object, int32_t attribute, char *buffer, int32_t size) = 0;
  virtual int16_t sGetObject(int32_t object, int32_t attribute, void *destination) = 0;
  // Slots 28-38: typed reads; the attribute's type must be exactly the
  // value's (a bool reads the Bool type: true for any value but 0).
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, bool *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, double *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, float *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, uint64_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, int64_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, uint32_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, int32_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, uint16_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, int16_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, uint8_t *value) = 0;
  virtual int16_t sGetAttribValue(int32_t object, int32_t attribute, int8_t *value) = 0;
  virtual int16_t sSetString(int32_t object, int32_t attribute, const char *text) = 0;
  // Slots 40-50: typed writes, converted to the attribute's type (a bool
  // is written as the Bool value 1 or 0).
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, bool value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, double value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, float value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, uint64_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, int64_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, uint32_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, int32_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, uint16_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, int16_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, uint8_t value) = 0;
  virtual int16_t sSetAttribValue(int32_t object, int32_t attribute, int8_t value) = 0;
  virtual int16_t sSetEmptyAttrib(int32_t object, int32_t attribute) = 0;
  virtual int16_t sSetObject(int32_t object, int32_t attribute, void *live) = 0;
  virtual int32_t hFindClass(const char *name, int32_t parent) = 0;
  virtual int32_t hCreateClass(const char *name, int32_t parent) = 0;
  virtual int16_t sDeleteClass(int32_t cls) = 0;
  virtual int16_t sDeleteAllClassObjs(int32_t cls) = 0;
  virtual int32_t hQueryAttributeType(int32_t attribute) = 0;
  virtual int32_t hFindAttribute(const char *name, int32_t cls) = 0;
  virtual int32_t hCreateAttribute(const char *name, int32_t cls, int32_t type) = 0;
  virtual int16_t sDeleteAttribute(int32_t attribute) = 0;
  virtual int32_t hCreateSchemaClass(int32_t parent, const char *name, const char *description,
                                     const char *application, const char *referenceURL) = 0;
  virtual int32_t hCreateSchemaTable(int32_t parent, const char *name, const char *description,
                                     const char *application, const char *referenceURL) = 0;
  virtual int16_t sImportTableCSV(int32_t cls, const char *file) = 0;
  virtual int32_t hCreateItem(const char *name, int32_t owner) = 0;
  virtual int32_t hFindType(const char *name, int32_t cls) = 0;
  virtual int32_t hFindData(int32_t object, int32_t attribute) = 0;

  // A new object over a new store with the predefined schema, for the
  // process's application object; null when the store cannot be made (its
  // error stays on the stack).  The caller destroys it with Destroy or
  // delete.
  static IMETA *ipCreate();
};

// Reads object's Bool value of attribute into a 4-byte buffer: *flag is 1
// when the value read is exactly 1, else 0 (also when the read fails).  The
// read's status.
int16_t sGetAttribBool_META(META *meta, int32_t object, int32_t attribute, int16_t *flag);

// Keyed lookup tables read from comma- or white-space-separated text files.
//
// A table is a grid of text cells: one record per data line, one field per
// column, field 0 the key.  Cells are kept as numbers of the table's word
// dictionary, so equal texts are stored once.  Records and fields count
// from 0; a cell that was empty or missing on its line reads as "".
//
// A view shares its parent's dictionary and grid, so a parent and all of
// its views belong to one thread at a time; only the count of live views is
// kept atomically.  A read table never changes: key and value lookups go
// through indexes of its own, built at their first use under a lock of the
// table's and read without it afterwards.
#pragma once
#include <cstdint>

struct AP;
struct LTB;

// Largest number of fields of a table and longest line read (bytes with
// the terminator).
constexpr int16_t kMaxFields_LTB = 512;
constexpr int32_t kLineSize_LTB = 4096;

// Splits a line in place into at most capacity fields by the separator mode
// (0 white space, backslash escapes and double quotes; 1 commas and the
// doubled-quote rule; 2 commas and white space, backslash escapes and
// double quotes).  Returns the number of fields (an empty line gives one
// empty field).  Quotes and escape characters are removed; separators
// inside quotes belong to the field.  In modes 0 and 2 a run of white space
// is one separator and white space at either end of the line is dropped; in
// mode 1 blanks belong to the fields and two adjacent commas give an empty
// field.  When capacity fields are found the rest of the line is ignored.
// fields[i] point into text.  Any thread; a bad mode or capacity below 1 is
// a fatal assertion.
int16_t sSplitLine_LTB(char *text, char **fields, int16_t capacity, int16_t separatorMode);

// ---------------------------------------------------------------- tables and views
// An empty table (no fields, no records).  keyCase 1 compares keys exactly,
// 0 without regard to ASCII case.  Null, with the dictionary's or the
// vector's error record, when its storage cannot be had.  The caller owns
// the table and destroys it with Destr_LTB.
LTB *hCreat_LTB(AP *ap, int16_t keyCase);

// Reads a table from a file.  The name gets ".csv" when it has no
// extension and is taken as given when that file exists, else looked up
// through the platform's search for table files; error 21730 when neither
// finds it.  With decryptKey the file is decrypted first (the encryption
// layer's record when that fails).
//
// headerMode 0: the first line that is neither blank nor begins with '/'
// names the fields (trimmed and upper-cased) and the data follows it;
// headerMode 1: no header, the fields are named "0", "1", ... and every
// line is data.  Either way that first line decides the number of fields:
// extra fields of later lines are dropped, missing ones are empty.  Blank
// lines are skipped; lines longer than kLineSize_LTB - 1 bytes are cut.
// Other modes are fatal assertions.  With a non-empty key only the first
// record whose key equals it (by keyCase) is kept, error 21743 when there is
// none (a file that holds only its header included); "" keeps every record
// (a file that holds only its header gives an empty table).
//
// Null on failure: 21610 when the file has no line that could be a
// header, the text reader's record when it cannot be read, and no record at
// all when the user stops the read through the progress host.  Progress is
// reported as "Reading [file]...".  The caller owns the table.
LTB *hCreatFromFile_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                        int16_t keyCase, const char *key, const char *decryptKey);

// A view of a table that is read once per application object and shared:
// the table is kept among the application object's named handles (class
// "CSV Shared Table", keyed by the resolved file name, and for a file found
// in the work folder by that folder and the name) until the application
// object is torn down; its first reader's headerMode, separatorMode and
// keyCase hold for every later caller.  A name that holds
// '\' is used as it is, without ".csv" or the search.  Any other name is
// looked for once per work folder: the application object remembers the
// table it led to, and a later call with the same name finds the table in
// memory (a file that appears or goes afterwards is not seen until the
// application object's handles are cleared).  A change of the work folder
// through the platform (sSetWorkDir_SYS) makes every name be looked for
// again; one made around the platform is not noticed.  The view is as
// hCreatVirtual_LTB gives it; null with the reading's or the view's error
// record.  The caller owns the view and must destroy it before the
// application object goes.  The handle list is locked, the table is not:
// when two threads read the same table at once the first one registered is
// kept and the other dropped, but the shared table and all of its views
// then still belong to one thread at a time.
LTB *hCreatShared_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                      int16_t keyCase, const char *key);

// A view of a parent table.  Key "": the whole table, sharing the parent's
// dictionary and grid.  A key: a one-record table, the first record with
// that key, read from the parent's grid (the parent's records must not
// change while the view lives); error 21743 when there is none.  Null also
// when storage cannot be had.  The parent must outlive the view.  The
// caller owns the view.
LTB *hCreatVirtual_LTB(LTB *parent, const char *key);

// Destroys a table or a view; null is ignored.  Destroying a table while
// views of it live is a fatal assertion.
void Destr_LTB(LTB *table);

// ---------------------------------------------------------------- lookups
// A table that is not one (null or destroyed) is a fatal assertion in every
// call below.
int32_t lRecords_LTB(LTB *table);
int32_t lFields_LTB(LTB *table);
// The first record whose key equals key (compared by the table's keyCase;
// key cut to 1023 bytes); -1 when there is none.
int32_t lFindKey_LTB(LTB *table, const char *key);
// The field a header name names, without regard to ASCII case (name cut to
// 127 bytes, not trimmed); -1 when none does.
int32_t lFindField_LTB(LTB *table, const char *name);
// 1 for the key field (field 0), else 0.
int16_t bIsKeyField_LTB(LTB *table, int32_t field);
// The name of a field into out, cut to size - 1 bytes; "" for a field
// beyond the table.  Always 0.
int16_t sGetField_LTB(LTB *table, int32_t field, char *out, int32_t size);
// The text of a cell into out, cut to size - 1 bytes ("" for an empty
// cell).  A record or field beyond the table leaves out untouched.  Always
// 0; a negative record or field is a fatal assertion.
int16_t sGetString_LTB(LTB *table, int32_t record, int32_t field, char *out, int32_t size);
// A cell read as a number (its text cut to 99 bytes and trimmed): 0 with
// *out set; 0 with *out untouched when the cell is empty, blank or beyond
// the table; 1 with *out the dummy and error 21732 when the text is no
// number (or is the dummy).
int16_t sGetDouble_LTB(LTB *table, int32_t record, int32_t field, double *out);
// The resolved file name, owned by the table.
const char *szFileName_LTB(LTB *table);
// The line number that messages give for a record: the table's base line
// plus record.  For a whole table the base is the header's line counted
// from 1 (so record r gives the record's line counted from 0 when no blank
// line lies between); for a table read with a key it is the key record's
// own line counted from 1; a view keeps its parent's base.
int32_t lRecLine_LTB(LTB *table, int32_t record);
// 0 when the table has the named field, else 1 with error 21731.
int16_t sVerifyField_LTB(LTB *table, const char *name);
// The first record from first on whose field equals value (by keyCase;
// the cell cut to 254 bytes); records with an empty key are passed over.
// -1 when none matches or the field is beyond the table.
int32_t lSearch_LTB(LTB *table, int32_t first, int32_t field, const char *value);

// bf: byte files.  A byte file (IBF) is a stack of layers (IBFInterface):
// one leaf that holds the bytes (an operating-system file, the console) and
// any number of stacked layers above it (buffering, transactions).  The
// byte file talks to its top layer only; every stacked layer talks to its
// child only.  Statuses are 16-bit: 0 success, otherwise failure with the
// reason on the calling thread's error stack.  Positions and sizes are
// signed 64-bit; one transfer moves at most a signed 32-bit count.
#pragma once
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <cstring>
#include <memory>

struct AP;
struct MP;
struct SBF;

// A 16-byte class identifier.
struct ClassId_BF {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
inline bool operator==(const ClassId_BF &a, const ClassId_BF &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Open modes of byte files.
constexpr int32_t kReadOnly_BF = 0;
constexpr int32_t kWriteNew_BF = 1;
constexpr int32_t kWriteOld_BF = 2;
constexpr int32_t kWriteOnly_BF = 3;
constexpr int32_t kAppendOnly_BF = 4;
constexpr int32_t kFull_BF = 5;
constexpr int32_t kReadAllowWrite_BF = 6;
constexpr int32_t kReadWriteAllowRead_BF = 7;
constexpr int32_t kCreateAllowRead_BF = 8;
// The name error reports give a mode ("ReadOnly" ... "CreateAllowRead").
const char *pcModeName_BF(int32_t mode);

// Working buffers for names: a longer name is refused, never cut.
constexpr int32_t kNameSize_BF = 1040;

// Functions of a caller-supplied stream (the stream layer); each takes the
// owner's user data first and answers 0 for success.  A read function is
// given the buffer size in *count and sets the bytes delivered (0: the end
// of the stream).
using StreamReadFn = int16_t (*)(void *user, int32_t *count, void *buffer);
using StreamWriteFn = int16_t (*)(void *user, int32_t count, const void *buffer);
using StreamCloseFn = void (*)(void *user);
using StreamQueryFn = int16_t (*)(void *user, const char *key, void *argument);

struct IOB;

// ---------------------------------------------------------------- layers
class IBFInterface;
using IBFInterfacePtr = boost::shared_ptr<IBFInterface>;

class IBFInterface {
public:
  virtual ~IBFInterface() {}
  // Deletes the layer; the deleter of every shared pointer to a layer.
  virtual void Destroy() = 0;
  // Stacked layers hand it down; 1 asks the leaf to remove what it created.
  virtual void SetCloseMode(int32_t mode) = 0;
  virtual int16_t sChSize(int64_t size) = 0;
  virtual const char *pcCoreName() = 0;
  // The child; a leaf answers an empty pointer.
  virtual IBFInterfacePtr ipGetChild() = 0;
  // Count read (short at the end of the data) or -1.
  virtual int32_t lRead(void *buffer, int32_t count) = 0;
  virtual int16_t sCommit() = 0;
  virtual int16_t sDiscard() = 0;
  // Origin 0 start, 1 current position, 2 end; the new position or -1.
  virtual int64_t xSeek(int64_t offset, int32_t origin) = 0;
  virtual int16_t sFlush() = 0;
  virtual int16_t bQueryWrite() = 0;
  virtual int16_t bQueryRead() = 0;
  // Keyed request (keys compared without regard to ASCII case); unknown
  // keys go to the child, a leaf answers 0.
  virtual int16_t sQuery(const char *key, void *argument) = 0;
  // The name used in messages: the leaf's name.
  virtual const char *pcName() = 0;
  virtual int64_t xTell() = 0;
  virtual int32_t lWrite(const void *buffer, int32_t count) = 0;
  // Writes like lWrite from a block that owner keeps alive and unchanged: a
  // layer that holds changes until its commit may keep a reference to the
  // block instead of a copy.  Every other layer writes it at once.
  virtual int32_t lWriteKept(const void *buffer, int32_t count, const std::shared_ptr<const void> &owner) {
    static_cast<void>(owner);
    return lWrite(buffer, count);
  }

  // A shared pointer whose deleter calls Destroy.
  static IBFInterfacePtr ipWrap(IBFInterface *layer);
  // The operating-system file layer; a transaction layer over it when a
  // file to be written could only be opened for reading.  Empty on failure.
  static IBFInterfacePtr ipCreateBase(const char *name, int32_t mode);
  static IBFInterfacePtr ipCreateBase(AP *ap, const char *name, int32_t mode);
  // A buffering layer of blockSize bytes (0: 1024); the child itself when
  // it cannot be read.  Empty on failure.
  static IBFInterfacePtr ipCreateBuff(const IBFInterfacePtr &child, int32_t blockSize);
  // A transaction layer; empty when one lies at or below the child already
  // or on failure.
  static IBFInterfacePtr ipCreateTran(const IBFInterfacePtr &child);
  // The memory leaves: a movable memory block or a memory-pool block,
  // handed in or (null) created empty.  Empty on failure.
  static IBFInterfacePtr ipCreateMem(void *handle, int32_t mode);
  static IBFInterfacePtr ipCreateMP(void *block, int32_t mode);
  // A compression layer in bypass mode.  Empty on failure.
  static IBFInterfacePtr ipCreateComp(const IBFInterfacePtr &child);
  // A stream layer over a read function or a write function (exactly one)
  // with a buffer of bufferSize bytes (at least 1).  Empty on failure.
  static IBFInterfacePtr ipCreateStream(int32_t bufferSize, void *user, StreamReadFn read, StreamWriteFn write,
                                        StreamCloseFn close, StreamQueryFn query);
  // An object-stream layer over a stream buffer (which must be a BFB).
  static IBFInterfacePtr ipCreateIOB(IOB *stream);
  // The leaf on a stream of a structured storage, opened in a byte-file
  // mode 0 to 4.  Empty on failure.
  static IBFInterfacePtr ipCreateOleStrm(SBF *storage, const char *name, int32_t mode);
};

// One field of a table record: its size in bytes and its address.  A
// table ends at the first entry whose size is 0 or negative.
struct TableField_BF {
  int16_t sSize;
  void *pField;
};

// ---------------------------------------------------------------- byte files
class IBF {
public:
  virtual ~IBF() {}
  // Destroys the byte file; the stack is released from the top down, each
  // layer finishing its work first.  Nothing for a null object.
  virtual void Destroy() = 0;
  virtual int16_t bChangesLost() = 0;
  virtual int16_t iGetLock() = 0;
  virtual int16_t bValid() = 0;
  virtual int16_t bTranModified() = 0;
  virtual int16_t sChSize(int32_t size) = 0;
  virtual int16_t sChSize(int64_t size) = 0;
  virtual void *hGetMemHandle() = 0;
  virtual void *pGetMPBlock() = 0;
  virtual IBFInterfacePtr ipGetInterface() = 0;
  virtual void AddInterface(const IBFInterfacePtr &layer) = 0;
  virtual void DelInterface(int32_t closeMode) = 0;
  virtual AP *hGethAP() = 0;
  virtual const char *pcCoreName() = 0;
  virtual int32_t lRead(void *buffer, int32_t count) = 0;
  virtual int16_t sEnlarge(int64_t increment) = 0;
  virtual int16_t sCommit() = 0;
  virtual int16_t sDiscard() = 0;
  virtual void SetLock(int16_t value) = 0;
  virtual int64_t xSeek(int32_t offset, int32_t origin) = 0;
  virtual int64_t xSeek(int64_t offset, int32_t origin) = 0;
  virtual int16_t sEndComp() = 0;
  virtual void SetCloseMode(int32_t mode) = 0;
  virtual int16_t sFlush() = 0;
  virtual int16_t sInheritBuff(int32_t blockSize) = 0;
  // Pushes a compression layer unless one answers already.
  virtual int16_t sInheritComp() = 0;
  virtual int16_t sInheritTrans() = 0;
  virtual int16_t bQueryWrite() = 0;
  virtual int16_t bQueryRead() = 0;
  // Reads exactly count bytes (error 20654 otherwise).
  virtual int16_t sRead(void *buffer, int32_t count) = 0;
  virtual int16_t sSetLevelComp(int32_t level) = 0;
  virtual int16_t sStartReadDecomp(int32_t compressed, int32_t uncompressed) = 0;
  virtual int16_t sStartReadDecompX(int64_t compressed, int64_t uncompressed) = 0;
  virtual int16_t sStartWriteComp() = 0;
  virtual int16_t sUnInherit() = 0;
  // Writes exactly count bytes (error 20652 otherwise).
  virtual int16_t sWrite(const void *buffer, int32_t count) = 0;
  virtual const char *pcName() = 0;
  virtual int32_t lTell() = 0;
  virtual int64_t xTell() = 0;
  virtual int32_t lWrite(const void *buffer, int32_t count) = 0;

  // ------------------------------------------------------------ utilities
  // Built only from the forwarding operations above (bf_util.cpp), so they
  // work on every stack of layers; none may run while a text reader or
  // writer owns the file.  Each moves from the current position and leaves
  // the file after the last byte moved.
  // The bytes from the position to the end of the data, or -1 when the
  // file cannot tell (a stream, a running decompression); the position
  // stays and a failed probe leaves no error record behind.
  int64_t xLeft();
  // Copies count bytes to the destination in chunks of 4096 (errors 20658
  // for a short read, 20659 for a short write, when asked to report them).
  // The destination is asked to make room ahead only for bytes the source
  // holds, so a count read from a damaged input gives a short read, never
  // a block of that size.
  int16_t sCopy(IBF *destination, int64_t count);
  int16_t sCopyEx(IBF *destination, int64_t count, int16_t reportRead, int16_t reportWrite);
  // The same with progress and the user's cancel.
  int16_t sCopyProg(IBF *destination, int64_t count);
  // Copies to the end of the data.
  int16_t sCopyAll(IBF *destination);
  // 0 when the next count bytes of both files are equal; 1 when they differ
  // (error 20655 with the offsets of the first difference) or cannot be read.
  int16_t sCompare(IBF *other, int32_t count);
  int16_t sDirectCompare(IBF *other, int32_t count);
  // The CRC-32 update (no inversion) of the next count bytes from value;
  // a short read or a cancel ends it with the whole chunks read before.
  uint32_t ulCRC(int64_t count, uint32_t value);
  // The fields of a table as one record, back to back.
  int16_t sReadTable(const TableField_BF *table);
  int16_t sWriteTable(const TableField_BF *table);
  // Segmented records: segments of up to 128 bytes between a head and a
  // trail byte, 0x81 marking a full segment that the record continues
  // after.  Counts are returned, -1 on failure.
  int32_t lReadFortran(void *buffer, int32_t count, int32_t capacity, int16_t *end);
  int32_t lWriteFortran(const void *data, int32_t count, int32_t capacity, int16_t end);
  // Counted strings: a 32-bit length (terminator included) and the bytes.
  // Writing answers 0, 0xFFFF when the length failed, 1 when the text did;
  // reading gives a new block of the pool, or null and 1.
  int16_t sWriteGString(const char *text);
  int16_t sReadGString(MP *pool, char **text);
  // The text's bytes without the terminator: lWrite's count, or a status
  // (error 20652 when not all were written).
  int32_t lWriteZ(const char *text);
  int16_t sWriteZ(const char *text);

  // The compressed-file container: a serial block stream "COMPFILE" whose
  // one block holds the header {0xFFCC1A00, 0xEBAC1355, Z, U}, then Z bytes
  // of one compressed stream of the U bytes of the packed file.  Packing is
  // called on the source with an output positioned at its offset 0 and a
  // level 0 to 4; unpacking on the container at its start, writing the
  // file's bytes at the output's position.  Both leave a compression layer
  // on the container's byte file.  A container whose header or counts do
  // not fit its data gives error 25301.
  int16_t sCompressFileDirect(IBF *output, int32_t level);
  int16_t sUnCompressFileDirect(IBF *output);

  // Opens a file, or "stdout" / "stderr", by name (UTF-8, path tags
  // resolved, a qualifier part such as "(GRD)" ignored) in an open mode,
  // with a buffering layer of 4096 bytes (none on the consoles and in the
  // write-only modes).  Null on failure.
  static IBF *ipCreate(const char *name, int32_t mode);
  // The same without buffering, with the process's application object or
  // the given one.
  static IBF *ipCreateFile(const char *name, int32_t mode);
  static IBF *ipCreateFile(AP *ap, const char *name, int32_t mode);
  // A byte file on a movable memory block (unbuffered) or on a memory-pool
  // block (buffered in 4096 bytes); null for a new empty block.  Null on
  // failure.
  static IBF *ipCreateMem(void *handle, int32_t mode);
  static IBF *ipCreateMP(void *block, int32_t mode);
  // Byte files on a stream layer and on an object-stream layer; no
  // buffering layer.  Null on failure.
  static IBF *ipCreateStream(int32_t bufferSize, void *user, StreamReadFn read, StreamWriteFn write,
                             StreamCloseFn close, StreamQueryFn query);
  static IBF *ipCreateIOB(IOB *stream);
  // A byte file with a buffering layer of 4096 bytes on a stream of a
  // structured storage.  Null on failure.
  static IBF *ipCreateOleStrm(SBF *storage, const char *name, int32_t mode);
};

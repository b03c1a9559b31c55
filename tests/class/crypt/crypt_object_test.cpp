// Encrypted object records: compressed streams of ours, encrypted under a
// key text by the openssl command line, read back; damaged headers and
// sizes refused.
#include <random>

#include "crypt_fixture.h"
#include "xdr/xdr.h"

namespace {

// The generator is seeded with a fixed 11, so the same n bytes come back on every run; each byte
// is the low eight bits of one 32-bit draw.
std::string Noise(size_t n) {
  std::mt19937 random(11);
  std::string s(n, 0);
  for (char &c : s) c = static_cast<char>(random());
  return s;
}

// The compressed stream of data as the compression layer writes it.
std::string Compress(const std::string &data) {
  // The steps are checked with EXPECT rather than ASSERT because ASSERT cannot be used in a
  // function that returns a value; a failed step still hands back whatever the memory file holds,
  // and the later comparison fails on it.
  IBF *file = CryptTest::Memory("");
  EXPECT_EQ(file->sInheritComp(), 0);
  EXPECT_EQ(file->sStartWriteComp(), 0);
  EXPECT_EQ(file->sWrite(data.data(), static_cast<int32_t>(data.size())), 0);
  EXPECT_EQ(file->sEndComp(), 0);
  std::string bytes = CryptTest::ReadAll(file);
  file->Destroy();
  return bytes;
}

// Six little-endian 32-bit words, 24 bytes in all: marker, type code, version, uncompressed size,
// compressed size, encrypted size; each damaged case below changes one of them.
std::string Header(int32_t marker, int32_t type, int32_t version, int32_t uncompressed, int32_t compressed,
                   int32_t encrypted) {
  return CryptTest::Le32(marker) + CryptTest::Le32(type) + CryptTest::Le32(version) + CryptTest::Le32(uncompressed) +
         CryptTest::Le32(compressed) + CryptTest::Le32(encrypted);
}

const int32_t kMarker = static_cast<int32_t>(kObjectMarker_XDR);

class CryptObjectTest : public CryptTest {
protected:
  // Reads the record (followed by a trailer that must stay unread) through
  // hCreatS_CRYPT: the data, or null.
  bool Read(const std::string &record, const char *keyName, std::string *data) {
    // The trailer lets the test tell whether hCreatS_CRYPT took exactly the record: had it read
    // too little or too much, the seven bytes read from in afterwards would not be "TRAILER".
    IBF *in = Memory(record + "TRAILER");
    IBF *out = hCreatS_CRYPT(in, keyName);
    bool ok = out != nullptr;
    if (ok) {
      EXPECT_EQ(out->xTell(), 0);
      *data = ReadAll(out);
      char rest[7];
      // This read comes only after ReadAll, so the input's position reflects everything
      // hCreatS_CRYPT and the returned stream took from it.
      EXPECT_EQ(in->sRead(rest, 7), 0);
      EXPECT_EQ(std::string(rest, 7), "TRAILER");
      out->Destroy();
    }
    in->Destroy();
    return ok;
  }
};

TEST_F(CryptObjectTest, RecordsEncryptedByOpensslReadBack) {
  const std::string datas[] = {"x", std::string(15, 'a'), Bytes(16, 'q'), Bytes(5000, 'r'), Noise(70000)};
  std::vector<std::string> packed, commands;
  for (const std::string &data : datas) {
    packed.push_back(Compress(data));
    // Key text and stream go as hex so that any byte survives the text line of the command.
    commands.push_back("sealtext " + Hex(kKeyText) + " " + Hex(packed.back()));
  }
  // One oracle call seals all five streams; answers come back in command order, so sealed[i]
  // belongs to datas[i].
  std::vector<std::string> sealed = Oracle(commands);
  for (size_t i = 0; i < std::size(datas); ++i) {
    SCOPED_TRACE(datas[i].size());
    std::string cipher = Unhex(sealed[i]);
    // Sealing pads up to the next whole 16-byte block, adding a full block when the stream is
    // already a multiple of 16: a 15-byte stream gives 16 bytes, a 16-byte stream 32.
    EXPECT_EQ(cipher.size(), 16 * (packed[i].size() / 16 + 1));
    std::string record = Header(kMarker, kTypeCode_CRYPT, 0, static_cast<int32_t>(datas[i].size()),
                                static_cast<int32_t>(packed[i].size()), static_cast<int32_t>(cipher.size())) +
                         cipher;
    std::string back;
    ASSERT_TRUE(Read(record, kKeyName, &back));
    EXPECT_TRUE(SameBytes(back, datas[i]));
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(CryptObjectTest, DamagedRecordsAreRefused) {
  const std::string data = Bytes(3000, 'd'), packed = Compress(data);
  const std::string cipher = Unhex(Oracle({"sealtext " + Hex(kKeyText) + " " + Hex(packed)})[0]);
  // Sizes of the sound record; each case changes one field or the key name, so its error can be
  // tied to that field.
  const int32_t u = static_cast<int32_t>(data.size()), c = static_cast<int32_t>(packed.size()),
                e = static_cast<int32_t>(cipher.size());
  struct Case {
    const char *name;
    std::string record;
    const char *keyName;
    int number;
    const char *parm;  // "%1", or "%2" of error 10000
  } cases[] = {
      {"version 1", Header(kMarker, kTypeCode_CRYPT, 1, u, c, e) + cipher, kKeyName, 25301, "EncryptedObject (CRYPT)"},
      {"marker", Header(0, kTypeCode_CRYPT, 0, u, c, e) + cipher, kKeyName, 25301, "EncryptedObject (CRYPT)"},
      {"type code", Header(kMarker, 0x4C4D5504, 0, u, c, e) + cipher, kKeyName, 25301, "EncryptedObject (CRYPT)"},
      {"negative size", Header(kMarker, kTypeCode_CRYPT, 0, -1, c, e) + cipher, kKeyName, 25301,
       "EncryptedObject (CRYPT)"},
      {"more plain than encrypted", Header(kMarker, kTypeCode_CRYPT, 0, u, e + 1, e) + cipher, kKeyName, 25301,
       "EncryptedObject (CRYPT)"},
      {"decrypted one byte short", Header(kMarker, kTypeCode_CRYPT, 0, u, c + 1, e) + cipher, kKeyName, 31050,
       "Decryption"},
      {"decompressed one byte short", Header(kMarker, kTypeCode_CRYPT, 0, u + 1, c, e) + cipher, kKeyName, 31050,
       "Decompression"},
      {"unknown key name", Header(kMarker, kTypeCode_CRYPT, 0, u, c, e) + cipher, "other", 10000,
       "Invalid Encryption Key"},
      {"header cut", Header(kMarker, kTypeCode_CRYPT, 0, u, c, e).substr(0, 10), kKeyName, 25301,
       "EncryptedObject (CRYPT)"},
      // Sizes the input cannot back, refused before anything is made for them.
      {"encrypted size beyond the data", Header(kMarker, kTypeCode_CRYPT, 0, u, c, 0x7FFFFFF0) + cipher, kKeyName,
       25301, "EncryptedObject (CRYPT)"},
      {"more plain than the stream's method gives", Header(kMarker, kTypeCode_CRYPT, 0, 0x7FFFFFF0, c, e) + cipher,
       kKeyName, 31050, "Decompression"},
  };
  // Each case must be refused, and the newest error record must carry the expected number.
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::string back;
    EXPECT_FALSE(Read(k.record, k.keyName, &back));
    ASSERT_GE(Errors(), 1);
    EXPECT_EQ(Number(Errors() - 1), k.number);
    if (k.parm) {
      EXPECT_EQ(Function(Errors() - 1), "hCreatS_CRYPT");
      // Error 10000 carries the text in its second parameter (index 1); the others carry it in
      // their first (index 0).
      EXPECT_EQ(Parm(Errors() - 1, k.number == 10000 ? 1 : 0), k.parm);
    }
    // Clearing the stack keeps one case's records from being taken as the next case's newest
    // record.
    ClearErr_AP(ap_);
  }
}

// A record shorter than its six-word header (nothing after it) is a damaged
// header: one record of it, not a silent refusal.
TEST_F(CryptObjectTest, RecordsShorterThanTheirHeaderLeaveARecord) {
  const std::string header = Header(kMarker, kTypeCode_CRYPT, 0, 1, 1, 16);
  // From an empty input to one byte short of the 24-byte header, with cuts inside the first,
  // second and fourth words.
  for (size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{12}, header.size() - 1}) {
    SCOPED_TRACE(size);
    IBF *in = Memory(header.substr(0, size));
    EXPECT_EQ(hCreatS_CRYPT(in, kKeyName), nullptr);
    // Exactly one record: the short read must not leave a read error of its own beside the header
    // error.
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Number(0), 25301);
    EXPECT_EQ(Function(0), "hCreatS_CRYPT");
    EXPECT_EQ(Message(0), " Invalid EncryptedObject (CRYPT) Object header.");
    ClearErr_AP(ap_);
    in->Destroy();
  }
}

TEST_F(CryptObjectTest, WrongKeyTextNeverGivesData) {
  const std::string data = Bytes(3000, 'w'), packed = Compress(data);
  // Two key texts that differ from each other in a letter's case and in the number; each seals the
  // same stream.
  for (const char *text : {"schl\xC3\xBCssel 7", "Schl\xC3\xBCssel 8"}) {
    SCOPED_TRACE(text);
    const std::string cipher = Unhex(Oracle({"sealtext " + Hex(text) + " " + Hex(packed)})[0]);
    std::string back;
    EXPECT_FALSE(Read(Header(kMarker, kTypeCode_CRYPT, 0, static_cast<int32_t>(data.size()),
                             static_cast<int32_t>(packed.size()), static_cast<int32_t>(cipher.size())) +
                          cipher,
                      kKeyName, &back));
    // Only refusal and at least one record are required; which error number comes up is left open.
    EXPECT_GE(Errors(), 1);
    ClearErr_AP(ap_);
  }
}

TEST_F(CryptObjectTest, MessagesOfTheModule) {
  IBF *in = Memory(Header(kMarker, kTypeCode_CRYPT, 1, 0, 0, 0));
  EXPECT_EQ(hCreatS_CRYPT(in, kKeyName), nullptr);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Message(0), " Invalid EncryptedObject (CRYPT) Object header.");
  ClearErr_AP(ap_);
  in->Destroy();
  struct Case {
    int number;
    const char *text;
  } cases[] = {
      {31050, " Invalid data detected during Decryption."},
      {31051, " Unable to decrypt protected data. Your keys do not match the encrypted object's keys."},
  };
  for (const Case &c : cases) {
    // Each number is registered on an empty stack, so Message(0) is its text; 31050 fills its %1
    // with "Decryption", while 31051 takes no parameter.
    RegistErr_AP(ap_, static_cast<int16_t>(c.number), "test");
    if (c.number == 31050) SetParmS_AP(ap_, "%1", "Decryption");
    EXPECT_EQ(Message(0), c.text);
    ClearErr_AP(ap_);
  }
}

}  // namespace

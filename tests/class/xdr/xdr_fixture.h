// Fixture of the serialisation tests: the byte-file fixture, a byte file in
// memory, and the python struct oracle.
#pragma once
#include <string>
#include <vector>

#include "class/bf/bf_fixture.h"
#include "class/xdr/memory_bf.h"
#include "xdr/xdr.h"

class SerialTest : public ByteFileTest {
public:
  // Answers of tests/class/xdr/struct_oracle.py, one per request.
  std::vector<std::string> Oracle(const std::vector<std::string> &requests) {
    std::vector<std::string> answers =
        Python(ReadFile(std::string(ZOV_STORAGE_TESTS) + "/xdr/struct_oracle.py"), requests);
    EXPECT_EQ(answers.size(), requests.size());
    answers.resize(requests.size());
    return answers;
  }
  // The packed bytes of one struct format.
  std::string Pack(const std::string &format, const std::string &jsonValues) {
    return Unhex(Oracle({"pack " + format + " " + jsonValues})[0]);
  }

public:
  static std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }

public:
  // Encodes with one filter call into a fresh memory file.
  std::string Encode(XDRPROC_GS filter, void *value) {
    std::string bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
    EXPECT_EQ(filter(&xdrs, value), 1);
    file->Destroy();
    return bytes;
  }
  // Decodes with one filter call from the bytes; the filter's result.
  int32_t Decode(XDRPROC_GS filter, void *value, std::string bytes, int32_t flags = 0) {
    IBF *file = MemoryBF(ap_, &bytes);
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, flags);
    int32_t result = filter(&xdrs, value);
    file->Destroy();
    return result;
  }
  // The same through a decoder that reads the whole stream ahead; the
  // file must stand where the record ended.
  int32_t DecodeAhead(XDRPROC_GS filter, void *value, std::string bytes, int32_t flags = 0) {
    IBF *file = MemoryBF(ap_, &bytes);
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, flags);
    EXPECT_EQ(sReadAhead_XDR(&xdrs, static_cast<int64_t>(bytes.size())), bytes.empty() ? 1 : 0);
    int32_t result = filter(&xdrs, value);
    SyncAhead_XDR(&xdrs);
    if (result) {
      EXPECT_EQ(file->xTell(), static_cast<int64_t>(bytes.size()));
    }
    EndCoder_XDR(&xdrs);
    file->Destroy();
    return result;
  }
};

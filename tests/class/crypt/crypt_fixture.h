// Fixture of the encryption tests: byte files in memory, envelopes sealed
// and opened through the module, and the openssl command line as oracle.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "class/bf/bf_fixture.h"
#include "crypt/crypt.h"

// Adds key-provider setup, in-memory byte files and sealing and opening helpers to the byte-file
// fixture.
class CryptTest : public ByteFileTest {
public:
  using ByteFileTest::Bytes;
  using ByteFileTest::ReadAll;

protected:
  void SetUp() override {
    ByteFileTest::SetUp();
    // The previous provider is kept so TearDown can restore it before the base fixture tears down.
    previous_ = SetKeyProvider_CRYPT(&Provider);
  }
  void TearDown() override {
    SetKeyProvider_CRYPT(previous_);
    ByteFileTest::TearDown();
  }

  // The only key name the tests' provider knows, and its text.
  static constexpr const char *kKeyName = "tables";
  static constexpr const char *kKeyText = "Schl\xC3\xBCssel 7";
  // Returns 1 for any name but kKeyName; otherwise snprintf copies kKeyText, cut to fit size with
  // its terminator.
  static int16_t Provider(AP *, const char *name, char *text, int32_t size) {
    if (std::strcmp(name, kKeyName) != 0) return 1;
    std::snprintf(text, static_cast<size_t>(size), "%s", kKeyText);
    return 0;
  }

public:
  // A memory-pool byte file holding bytes, positioned at its start.
  static IBF *Memory(const std::string &bytes) {
    IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
    file->SetCloseMode(1);
    // An empty string skips the write, so the file stays empty.
    if (!bytes.empty()) {
      EXPECT_EQ(file->sWrite(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    }
    // Seeks back to 0 so the next read starts at the first written byte.
    EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
    return file;
  }

protected:
  // The oracle's answers, one per command.
  std::vector<std::string> Oracle(const std::vector<std::string> &commands) {
    std::vector<std::string> lines =
        Python(ReadFile(std::string(ZOV_STORAGE_TESTS) + "/crypt/crypt_oracle.py"), commands);
    // The answers are padded or cut to one per command, so callers may index them even when the
    // oracle printed too few lines.
    EXPECT_EQ(lines.size(), commands.size());
    lines.resize(commands.size());
    return lines;
  }
  // Makes key pair name in the test's folder (name.pem, name.pub.pem and
  // their DER forms name.der, name.pub.der).
  void MakeKeys(const std::vector<std::string> &names) {
    std::vector<std::string> commands;
    for (const std::string &name : names) commands.push_back("genkey " + Path(name));
    // Only the key files matter, so the oracle's answers are dropped.
    Oracle(commands);
  }
  std::string Key(const std::string &file) { return ReadFile(Path(file)); }

  std::string Seal(const std::string &payload, const std::string &session, const std::string &extra,
                   const std::string &publicKey) {
    IBF *in = Memory(payload), *out = Memory("");
    // sWriteEnvelope_CRYPT gets the address of this counter; the call must return 0, or the test
    // fails.
    int further = 0;
    EXPECT_EQ(sWriteEnvelope_CRYPT(out, in, static_cast<int32_t>(payload.size()), session.data(),
                                   static_cast<int32_t>(session.size()), extra.data(),
                                   static_cast<int32_t>(extra.size()), &further, 0, publicKey.data(),
                                   static_cast<int32_t>(publicKey.size())),
              0);
    std::string bytes = ReadAll(out);
    in->Destroy();
    out->Destroy();
    return bytes;
  }

  struct Opened {
    // The -1 defaults show a field the call did not set.
    int16_t status = -1;
    int32_t payloadLength = -1;
    std::string session, extra, payload;
  };
  // Opens an envelope with room for keyRoom key bytes and extraRoom extra
  // bytes; the buffers start filled with '#'.
  Opened Open(const std::string &envelope, const std::string &privateKey, int32_t keyRoom = 64,
              int32_t extraRoom = 4096) {
    IBF *in = Memory(envelope), *out = Memory("");
    Opened o;
    std::string key(static_cast<size_t>(keyRoom), '#'), extra(static_cast<size_t>(extraRoom), '#');
    int32_t keyLength = keyRoom, extraLength = extraRoom;
    o.status = sReadEnvelope_CRYPT(in, out, &o.payloadLength, key.data(), &keyLength, extra.data(), &extraLength,
                                   privateKey.data(), static_cast<int32_t>(privateKey.size()));
    // On success the buffers are cut to the lengths reported back through keyLength and
    // extraLength; on failure the whole '#'-filled buffer is kept, so a test can see nothing was
    // copied.
    o.session = o.status == 0 ? key.substr(0, static_cast<size_t>(keyLength)) : key;
    o.extra = o.status == 0 ? extra.substr(0, static_cast<size_t>(extraLength)) : extra;
    o.payload = ReadAll(out);
    in->Destroy();
    out->Destroy();
    return o;
  }

public:
  static std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    // An empty input gives "-", so an empty field still stands as one argument on the oracle's
    // command line.
    return out.empty() ? "-" : out;
  }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    // Reads digit pairs; a trailing odd digit is ignored, and "-" yields an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  static std::string Le32(int32_t value) {
    std::string out(4, 0);
    // Writes the value low byte first, so 256 becomes the bytes 00 01 00 00.
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return out;
  }
  static int32_t GetLe32(const std::string &bytes, size_t at) {
    uint32_t v = 0;
    // Bytes go through unsigned char so a byte of 0x80 or above does not sign-extend; at + 4 must
    // not pass the end of bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)])) << (8 * i);
    return static_cast<int32_t>(v);
  }

protected:
  KEYPROVIDER_CRYPT previous_ = nullptr;
};

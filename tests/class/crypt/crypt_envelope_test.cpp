// Envelopes: round trips and the encrypted size rule, a fresh IV for every
// sealed part, envelopes of the layout without stored IVs still opening,
// the openssl command line opening what we seal and sealing what we open,
// and every refusal of a damaged or foreign envelope.
#include <algorithm>
#include <thread>

#include "crypt_fixture.h"
#include "port/port_crypto.h"
#include "port_testing.h"

namespace {

const std::string kSession = "0123456789abcdef0123456789ABCDEF";

std::string Payload(size_t n) { return CryptTest::Bytes(n, 'a'); }

int64_t Padded(int64_t n) { return 16 * (n / 16 + 1); }

// Where the parts of an envelope of the stored-IV layout (crypt.h) begin.
struct Layout {
  size_t keyAt, descriptorLengthAt, descriptorIvAt, descriptorAt, payloadIvAt, payloadAt;
};
Layout Parse(const std::string &envelope) {
  Layout at;
  at.keyAt = 8;
  at.descriptorLengthAt = at.keyAt + static_cast<size_t>(CryptTest::GetLe32(envelope, 4));
  at.descriptorIvAt = at.descriptorLengthAt + 4;
  at.descriptorAt = at.descriptorIvAt + 16;
  at.payloadIvAt = at.descriptorAt + static_cast<size_t>(CryptTest::GetLe32(envelope, at.descriptorLengthAt));
  at.payloadAt = at.payloadIvAt + 16;
  return at;
}

TEST_F(CryptTest, EnvelopesRoundTripInPaddedBlocks) {
  MakeKeys({"k"});
  const std::string pem = Key("k.pub.pem"), der = Key("k.pub.der");
  const std::string privatePem = Key("k.pem"), privateDer = Key("k.der");
  struct Case {
    size_t payload;
    size_t extra;
  } cases[] = {{0, 0}, {1, 1}, {15, 0}, {16, 7}, {17, 8}, {4095, 0}, {4096, 4087}, {4097, 3}, {9000, 100}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(testing::Message() << "payload " << c.payload << " extra " << c.extra);
    std::string payload = Payload(c.payload), extra = Bytes(c.extra, 'E');
    // Keys in PEM and in DER form alike.
    std::string envelope = Seal(payload, kSession, extra, i % 2 ? der : pem);
    ASSERT_EQ(Errors(), 0);
    ASSERT_GE(envelope.size(), 12u);
    EXPECT_EQ(GetLe32(envelope, 0), kEnvelopeStoredIv_CRYPT);
    const int32_t l1 = GetLe32(envelope, 4);
    EXPECT_EQ(l1, 256);
    const int32_t l2 = GetLe32(envelope, 8 + static_cast<size_t>(l1));
    EXPECT_EQ(l2, Padded(8 + static_cast<int64_t>(c.extra)));
    // Two IVs: the descriptor's and the payload's.
    EXPECT_EQ(static_cast<int64_t>(envelope.size()), 12 + l1 + 16 + l2 + 16 + Padded(static_cast<int64_t>(c.payload)));

    Opened o = Open(envelope, i % 2 ? privatePem : privateDer);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.payloadLength, static_cast<int32_t>(c.payload));
    EXPECT_EQ(o.session, kSession);
    EXPECT_EQ(o.extra, extra);
    EXPECT_TRUE(SameBytes(o.payload, payload));
    EXPECT_EQ(Errors(), 0);
  }
}

// The oracle opens ours by the layout of crypt.h (the AES key the SHA-256
// digest of the session key, each part's IV read from the envelope) and
// seals envelopes of both layouts for us to open: the earlier one with the
// IV derived from the session key, the current one with random IVs.
TEST_F(CryptTest, OpensslOpensOurEnvelopesAndSealsOnesWeOpen) {
  MakeKeys({"k"});
  const size_t sizes[] = {0, 15, 16, 5000};
  const int32_t types[] = {kEnvelopeDerivedIv_CRYPT, kEnvelopeStoredIv_CRYPT};
  std::vector<std::string> commands;
  for (size_t n : sizes) {
    std::string extra = Bytes(n % 7, 'x');
    WriteFile(Path(std::string("e") + std::to_string(n)), Seal(Payload(n), kSession, extra, Key("k.pub.pem")));
    commands.push_back("openenv " + Path(std::string("e") + std::to_string(n)) + " " + Path("k.pem"));
    for (int32_t type : types)
      commands.push_back("makeenv " + std::to_string(type) + " " + Path("k.pub.pem") + " " + Hex(kSession) + " " +
                         Hex(extra) + " " + Hex(Payload(n)));
  }
  std::vector<std::string> answers = Oracle(commands);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const size_t n = sizes[i];
    SCOPED_TRACE(n);
    std::string extra = Bytes(n % 7, 'x');
    std::string descriptor = Le32(static_cast<int32_t>(n)) + Le32(static_cast<int32_t>(extra.size())) + extra;
    EXPECT_EQ(answers[3 * i], "1 " + Hex(kSession) + " " + Hex(descriptor) + " " + Hex(Payload(n)));

    for (size_t t = 0; t < std::size(types); ++t) {
      SCOPED_TRACE(types[t]);
      const std::string envelope = Unhex(answers[3 * i + 1 + t]);
      ASSERT_EQ(GetLe32(envelope, 0), types[t]);
      Opened o = Open(envelope, Key("k.der"));
      ASSERT_EQ(o.status, 0);
      EXPECT_EQ(o.session, kSession);
      EXPECT_EQ(o.extra, extra);
      EXPECT_EQ(o.payload, Payload(n));
    }
  }
  EXPECT_EQ(Errors(), 0);
}

// Sealing the same payload twice under one session key: every sealed part
// has an IV of its own, no ciphertext block recurs (the payload is one
// 16-byte block repeated, the descriptors are equal), and both open.
TEST_F(CryptTest, EachSealedPartHasAFreshIv) {
  MakeKeys({"k"});
  const std::string payload = Bytes(16, 'p') + Bytes(16, 'p') + Bytes(16, 'p');
  const std::string sealed[] = {Seal(payload, kSession, "same", Key("k.pub.pem")),
                                Seal(payload, kSession, "same", Key("k.pub.pem"))};
  std::vector<std::string> ivs, blocks;
  for (const std::string &envelope : sealed) {
    ASSERT_EQ(envelope.size(), sealed[0].size());
    const Layout at = Parse(envelope);
    ivs.push_back(envelope.substr(at.descriptorIvAt, 16));
    ivs.push_back(envelope.substr(at.payloadIvAt, 16));
    for (size_t b = at.descriptorAt; b < at.payloadIvAt; b += 16) blocks.push_back(envelope.substr(b, 16));
    for (size_t b = at.payloadAt; b < envelope.size(); b += 16) blocks.push_back(envelope.substr(b, 16));
    Opened o = Open(envelope, Key("k.pem"));
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.payload, payload);
    EXPECT_EQ(o.extra, "same");
  }
  EXPECT_EQ(blocks.size(), 2u * (1 + 4));
  for (std::vector<std::string> *all : {&ivs, &blocks}) {
    std::sort(all->begin(), all->end());
    EXPECT_EQ(std::adjacent_find(all->begin(), all->end()), all->end()) << "a repeated block";
  }
  EXPECT_EQ(Errors(), 0);
}

// An envelope written by the writer of the layout without stored IVs (type
// 0, both parts under the IV derived from the session key), checked in with
// the throwaway RSA key it was sealed for, still opens; on a thread whose
// component has just opened an envelope with stored IVs as well.
TEST_F(CryptTest, EnvelopesWithoutStoredIvsStillOpen) {
  const std::string dir = std::string(ZOV_STORAGE_TESTS) + "/crypt/";
  const std::string old = ReadFile(dir + "old_envelope.bin"), key = ReadFile(dir + "old_envelope_key.der");
  ASSERT_EQ(GetLe32(old, 0), kEnvelopeDerivedIv_CRYPT);
  const std::string publicKey = Oracle({"pubder " + dir + "old_envelope_key.der"})[0];
  for (bool afterStoredIvs : {false, true}) {
    SCOPED_TRACE(afterStoredIvs);
    if (afterStoredIvs) {
      ASSERT_EQ(Open(Seal("new", kSession, "", Unhex(publicKey)), key).status, 0);
    }
    Opened o = Open(old, key);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.session, kSession);
    EXPECT_EQ(o.extra, "old extra");
    EXPECT_EQ(o.payload, "Old layout: 16 bytes, again 16 bytes, then some more.");
  }
  EXPECT_EQ(Errors(), 0);
}

// Replaces four bytes at an offset of a copy.
std::string Patch(std::string bytes, size_t at, int32_t value) {
  bytes.replace(at, 4, CryptTest::Le32(value));
  return bytes;
}

TEST_F(CryptTest, DamagedEnvelopesAreRefused) {
  MakeKeys({"k", "other"});
  const std::string good = Seal(Payload(40), kSession, "meta", Key("k.pub.pem"));
  const Layout at = Parse(good);
  const size_t descriptorAt = at.descriptorLengthAt, payloadAt = at.payloadAt;
  std::string flippedKey = good, flippedDescriptor = good, flippedPayload = good;
  flippedKey[at.keyAt + (descriptorAt - at.keyAt) / 2] ^= 0x20;
  flippedDescriptor[at.descriptorAt] ^= 0x20;
  flippedPayload[good.size() - 1] ^= 0x20;
  struct Case {
    const char *name;
    std::string envelope;
    std::string privateKey;
    int number;
    const char *reason;  // "%2" of error 10000; null: any error
  } cases[] = {
      {"type 2", Patch(good, 0, 2), Key("k.pem"), 10000, "Invalid Encryption Type"},
      {"type -1", Patch(good, 0, -1), Key("k.pem"), 10000, "Invalid Encryption Type"},
      {"key block 0", Patch(good, 4, 0), Key("k.pem"), 10000, "Invalid Encryption Key"},
      {"key block 4097", Patch(good, 4, 4097), Key("k.pem"), 10000, "Invalid Encryption Key"},
      {"key block negative", Patch(good, 4, -1), Key("k.pem"), 10000, "Invalid Encryption Key"},
      {"descriptor 0", Patch(good, descriptorAt, 0), Key("k.pem"), 10000, "Invalid Public Key"},
      {"descriptor 4097", Patch(good, descriptorAt, 4097), Key("k.pem"), 10000, "Invalid Public Key"},
      {"another recipient", good, Key("other.pem"), 31051, ""},
      {"key block damaged", flippedKey, Key("k.pem"), 31051, ""},
      {"no private key", good, "", 10000, "of OLE Error 80090003"},
      {"descriptor damaged", flippedDescriptor, Key("k.pem"), 0, nullptr},
      {"payload damaged", flippedPayload, Key("k.pem"), 0, nullptr},
      {"cut in the header", good.substr(0, 6), Key("k.pem"), 20654, nullptr},
      {"cut in the descriptor's IV", good.substr(0, at.descriptorIvAt + 9), Key("k.pem"), 20654, nullptr},
      {"cut in the payload's IV", good.substr(0, at.payloadIvAt + 15), Key("k.pem"), 20654, nullptr},
      {"cut in the payload", good.substr(0, payloadAt + 20), Key("k.pem"), 20654, nullptr},
      {"last byte missing", good.substr(0, good.size() - 1), Key("k.pem"), 20654, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = Open(c.envelope, c.privateKey);
    EXPECT_EQ(o.status, 1);
    ASSERT_GE(Errors(), 1);
    if (c.number) {
      EXPECT_EQ(Number(Errors() - 1), c.number);
    }
    if (c.reason && c.number == 10000) {
      EXPECT_EQ(Parm(Errors() - 1, 0), "Encryption");
      EXPECT_EQ(Parm(Errors() - 1, 1), c.reason);
    }
    if (c.number != 20654) {
      EXPECT_EQ(Function(Errors() - 1), "sReadEnvelopeCRYPT");
    }
    ClearErr_AP(ap_);
  }
  // The same good envelope still opens: nothing of a refusal stays behind.
  EXPECT_EQ(Open(good, Key("k.pem")).status, 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(CryptTest, TooSmallBuffersCopyNothing) {
  MakeKeys({"k"});
  const std::string envelope = Seal(Payload(20), kSession, "four", Key("k.pub.pem"));
  Opened o = Open(envelope, Key("k.pem"), 64, 3);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.extra, "###");
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Parm(0, 1), "Invalid Public Key Size");
  EXPECT_EQ(Message(0), " Encryption failed because Invalid Public Key Size.");
  ClearErr_AP(ap_);

  o = Open(envelope, Key("k.pem"), static_cast<int32_t>(kSession.size()) - 1);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.session, std::string(kSession.size() - 1, '#'));
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Parm(0, 1), "Invalid Encryption Key");
  ClearErr_AP(ap_);

  o = Open(envelope, Key("k.pem"), static_cast<int32_t>(kSession.size()), 4);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.extra, "four");
}

TEST_F(CryptTest, ForgedDescriptorsAreRefused) {
  MakeKeys({"k"});
  const std::string good = Seal("", kSession, "", Key("k.pub.pem"));
  const std::string keyPart = good.substr(0, Parse(good).descriptorLengthAt);
  const std::string iv = "sixteen byte IV.";
  struct Case {
    const char *name;
    std::string plain;
  } cases[] = {
      {"shorter than its counts", Le32(0)},
      {"negative payload", Le32(-1) + Le32(0)},
      {"negative extra", Le32(0) + Le32(-4)},
      {"extra beyond its end", Le32(0) + Le32(100) + "abc"},
  };
  auto component = port::CryptoComponent::Create();
  ASSERT_NE(component, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> sealed;
    ASSERT_EQ(component->SetSecretKey(kSession.data(), static_cast<int32_t>(kSession.size())), 0);
    ASSERT_EQ(component->SetIv(iv.data(), static_cast<int32_t>(iv.size())), 0);
    ASSERT_EQ(component->Encrypt(c.plain.data(), static_cast<int32_t>(c.plain.size()), true, &sealed), 0);
    std::string envelope = keyPart + Le32(static_cast<int32_t>(sealed.size())) + iv +
                           std::string(sealed.begin(), sealed.end()) + iv + std::string(16, '\0');
    Opened o = Open(envelope, Key("k.pem"));
    EXPECT_EQ(o.status, 1);
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Parm(0, 1), "Invalid Public Key");
    ClearErr_AP(ap_);
  }
}

TEST_F(CryptTest, WriterRefusesWhatNoReaderTakes) {
  MakeKeys({"k"});
  const std::string pub = Key("k.pub.pem");
  std::string extra(4088, 'e');
  int further = 0;
  struct Case {
    const char *name;
    int32_t sessionLength;
    int32_t extraLength;
    std::string publicKey;
    const char *reason;
  } cases[] = {
      {"extra too long to read back", 32, 4088, pub, "Invalid Public Key Size"},
      {"no session key", 0, 0, pub, "Invalid Encryption Key"},
      {"not a key", 32, 0, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", "of OLE Error 80090003"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IBF *in = Memory("abc"), *out = Memory("");
    EXPECT_EQ(sWriteEnvelope_CRYPT(out, in, 3, kSession.data(), c.sessionLength, extra.data(), c.extraLength, &further,
                                   0, c.publicKey.data(), static_cast<int32_t>(c.publicKey.size())),
              1);
    EXPECT_EQ(ReadAll(out), "");
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Function(0), "sWriteEnvelopeCRYPT");
    EXPECT_EQ(Parm(0, 1), c.reason);
    ClearErr_AP(ap_);
    in->Destroy();
    out->Destroy();
  }
}

// Runs f on a thread of its own, which ends its thread-local data.
template <class F>
void OnThread(F f) {
  std::thread([&f] {
    f();
    EndThreadTLS_SYS();
  }).join();
}

// The same while the component cannot be made; the thread's error records
// are read there.
template <class F>
void WithoutComponent(F f) {
  port::SetCryptoComponentFailsForTesting(true);
  OnThread(f);
  port::SetCryptoComponentFailsForTesting(false);
}

TEST_F(CryptTest, MissingComponentIsAnErrorOnlyWhenNeeded) {
  WithoutComponent([this] {
    EXPECT_EQ(pGetComponentCRYPT(), nullptr);
    IBF *in = Memory(std::string(16, 'z')), *out = Memory("");
    EXPECT_EQ(sDecrypt_CRYPT(in, out, 0, kKeyText), 0);
    EXPECT_EQ(Errors(), 0);
    EXPECT_EQ(sDecrypt_CRYPT(in, out, 16, kKeyText), 1);
    EXPECT_EQ(Numbers(), (std::vector<int>{10000}));
    EXPECT_EQ(Parm(0, 1), "XCEEDCRY.dll not available");
    EXPECT_EQ(Function(0), "sDecryptCRYPT");
    ClearErr_AP(ap_);
    Opened o = Open("", "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(Parm(0, 1), "XCEEDCRY.dll not available");
    ClearErr_AP(ap_);
    in->Destroy();
    out->Destroy();
  });
  // The next request of a thread tries again.
  WithoutComponent([] {});
  OnThread([] { EXPECT_NE(pGetComponentCRYPT(), nullptr); });
}

}  // namespace

// Answers 401 and 407 challenges: parses the challenges, prefers Digest to
// Basic, asks the user and writes the Authorization or Proxy-Authorization
// value into the running exchange's request record.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "crypt/crypt.h"
#include "gs/gs.h"
#include "http/http.h"
#include "port/port_crypto.h"
#include "sys/sys.h"

// ================================================================ MD5 (RFC 1321)
namespace {

// Rotates x left by n bits. Every amount in kShift lies between 4 and 23, so neither shift here
// reaches 32.
inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the four-word state. The block is read as sixteen little-endian
// words, then 64 steps run in four rounds of 16, each round with its own mixing function and order
// of message words. The result is added to the state rather than replacing it.
void Transform(uint32_t state[4], const uint8_t block[64]) {
  // One additive constant per step, indexed by the step number i.
  static const uint32_t kSine[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  // One rotation amount per step; each round repeats the same four amounts.
  static const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t m[16];
  // Little-endian: bytes 01 02 03 04 give m[0] = 0x04030201.
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // g chooses the message word for the step. For example, step 17 reads m[(5*17+1)%16] = m[6],
    // step 32 reads m[(3*32+5)%16] = m[5], and step 48 reads m[(7*48)%16] = m[0].
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The registers rotate (old d becomes a, d takes c, c takes b); only b gets a newly computed
    // value.
    uint32_t next = d;
    d = c;
    c = b;
    b = b + Rotate(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  // Adding into the state chains the blocks: each later block starts from the result of every
  // earlier one.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

// bytes counts every input byte, so Update and Final can tell from bytes % 64 how much of block is
// already filled.
void MD5Init_HTTP(MD5_HTTP *md5) {
  md5->state[0] = 0x67452301;
  md5->state[1] = 0xefcdab89;
  md5->state[2] = 0x98badcfe;
  md5->state[3] = 0x10325476;
  md5->bytes = 0;
}

void MD5Update_HTTP(MD5_HTTP *md5, const void *data, size_t size) {
  const auto *in = static_cast<const uint8_t *>(data);
  // Bytes left over from earlier calls wait in block; after 70 bytes in total, 6 wait there.
  size_t used = static_cast<size_t>(md5->bytes % 64);
  md5->bytes += size;
  while (size > 0) {
    // Fills block up to 64 bytes and transforms it whenever it is full. For example, a 200-byte
    // update with 6 waiting goes in pieces of 58, 64, 64 and 14, making three transforms and
    // leaving 14 waiting.
    size_t n = std::min(size, 64 - used);
    std::memcpy(md5->block + used, in, n);
    used += n;
    in += n;
    size -= n;
    if (used == 64) {
      Transform(md5->state, md5->block);
      used = 0;
    }
  }
}

void MD5Final_HTTP(MD5_HTTP *md5, uint8_t digest[16]) {
  // The bit count is taken before padding, because the padding updates below raise bytes.
  uint64_t bits = md5->bytes * 8;
  // A single 0x80 byte followed by zeros.
  static const uint8_t kPad[64] = {0x80};
  size_t used = static_cast<size_t>(md5->bytes % 64);
  // Pads to 56 mod 64 so that the 8 length bytes end a block. With 10 bytes waiting, 46 pad bytes
  // are added; with 60 waiting, 60 are added, which crosses into a second block.
  MD5Update_HTTP(md5, kPad, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  // The bit count goes in little-endian, low byte first.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  MD5Update_HTTP(md5, length, 8);
  // The digest is the four state words in order, each written low byte first.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(md5->state[i / 4] >> (8 * (i % 4)));
}

namespace {

// Two digits per byte, high nibble first: 0xA7 gives "a7" with the default digits. Cnonce passes
// upper-case digits.
std::string Hex(const uint8_t *bytes, size_t n, const char *digits = "0123456789abcdef") {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Md5Hex(const std::string &text) {
  MD5_HTTP md5;
  MD5Init_HTTP(&md5);
  MD5Update_HTTP(&md5, text.data(), text.size());
  uint8_t digest[16];
  MD5Final_HTTP(&md5, digest);
  return Hex(digest, 16);
}

// Copies at most size - 1 bytes and always terminates, so size must be at least 1.
void Copy(char *out, int32_t size, const std::string &text) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Case-insensitive comparison, used for scheme, parameter, algorithm and qop names.
bool Equal(const char *a, const char *b) { return stricmp_SYS(a, b) == 0; }

}  // namespace

// ================================================================ Base64, Basic and Digest values
void EncodeBase64HTTP(const char *text, char *out, int32_t size) {
  // Each group of up to three input bytes becomes four characters. A group short of bytes ends in
  // one or two '='.
  Assert_SYS(text != nullptr && out != nullptr && size > 0);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto *in = reinterpret_cast<const uint8_t *>(text);
  size_t n = std::strlen(text);
  std::string s;
  for (size_t i = 0; i < n; i += 3) {
    // Worked example: "Ma" (n = 2) gives v = 0x4D6100, and the indices 19, 22 and 4 then '=' give
    // "TWE=".
    uint32_t v = static_cast<uint32_t>(in[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (i + 2 < n) v |= in[i + 2];
    s += kAlphabet[(v >> 18) & 63];
    s += kAlphabet[(v >> 12) & 63];
    s += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    s += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  Copy(out, size, s);
  // The encoded text is the Basic credential itself, so the temporary is wiped before it goes out
  // of scope.
  Wipe_CRYPT(s);  // Basic credentials are this text
}

// Joins the name and password with ':' and Base64-encodes the result. The joined text holds the
// password, so it is wiped after encoding.
void MakeBasicCredenditalsHTTP(const char *user, const char *password, char *out, int32_t size) {
  Assert_SYS(user != nullptr && password != nullptr && out != nullptr && size > 0);
  std::string joined = std::string(user) + ":" + password;
  // The cap applies to the joined text before encoding, not to the encoded output.
  if (joined.size() > 1023) joined.resize(1023);
  EncodeBase64HTTP(joined.c_str(), out, size);
  Wipe_CRYPT(joined);
}

void CreateHA1HTTP(const char *algorithm, const char *realm, const char *nonce, const char *cnonce, const char *user,
                   const char *password, char *out, int32_t size) {
  // HA1 is MD5 of "user:realm:password", turned into hexadecimal. For md5-sess, that hexadecimal
  // text is hashed again with the nonce and cnonce.
  Assert_SYS(algorithm && realm && nonce && cnonce && user && password && out && size > 0);
  std::string text = std::string(user) + ":" + realm + ":" + password;
  MD5_HTTP md5;
  MD5Init_HTTP(&md5);
  MD5Update_HTTP(&md5, text.data(), text.size());
  // The password text is wiped as soon as it has been hashed.
  Wipe_CRYPT(text);
  uint8_t digest[16];
  MD5Final_HTTP(&md5, digest);
  // The MD5 record's block buffer may still hold password bytes, so the whole record is wiped.
  Wipe_CRYPT(&md5, sizeof md5);
  if (Equal(algorithm, "md5-sess")) {
    // RFC 2617 takes the hexadecimal text of the first hash here (RFC 7616
    // and every server agree); the raw digest would never match a server.
    std::string sess = Hex(digest, 16) + ":" + nonce + ":" + cnonce;
    Copy(out, size, Md5Hex(sess));
    Wipe_CRYPT(sess);
  } else {
    Copy(out, size, Hex(digest, 16));
  }
  Wipe_CRYPT(digest, sizeof digest);
}

void CreateResponseHTTP(const char *algorithm, const char *ha1, const char *uri, const char *method, const char *nonce,
                        const char *nc, const char *cnonce, const char *qop, const char *entityHash, char *out,
                        int32_t size) {
  Assert_SYS(algorithm && ha1 && uri && method && nonce && nc && cnonce && qop && entityHash && out && size > 0);
  // HA2's input is method and uri, for example "GET:/dir/file". auth-int appends ":" and the
  // entity hash.
  std::string a2 = std::string(method) + ":" + uri;
  if (Equal(qop, "auth-int")) a2 += std::string(":") + entityHash;
  std::string ha2 = Md5Hex(a2);
  // With a qop the long form includes nc, cnonce and qop; with an empty qop only HA1, nonce and
  // HA2 are hashed.
  std::string text = *qop ? std::string(ha1) + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2
                          : std::string(ha1) + ":" + nonce + ":" + ha2;
  Copy(out, size, Md5Hex(text));
  Wipe_CRYPT(text);  // holds HA1, which stands for the password
}

// ================================================================ challenge parser
void ProcessAuthHTTP(char *challenge, AUTHCHALLENGE *out) {
  Assert_SYS(challenge != nullptr && out != nullptr);
  // Zeroing first means any field not found is "" and both flags are 0, also when the challenge
  // yields no tokens.
  std::memset(out, 0, sizeof *out);
  std::string tokens[256];
  int count = 0;
  std::string current;
  // quoted toggles at each '"'. any records that a token has begun, so a bare "" still yields an
  // empty token.
  bool quoted = false, any = false;
  auto flush = [&] {
    // At most 256 tokens are kept; later ones are dropped.
    if (any && count < 256) {
      size_t a = current.find_first_not_of(" \t");
      size_t b = current.find_last_not_of(" \t");
      tokens[count++] = a == std::string::npos ? std::string() : current.substr(a, b - a + 1);
    }
    current.clear();
    any = false;
  };
  // Quote characters are dropped and separators inside quotes are kept. For example, Digest
  // realm="a b", nonce="x" gives the tokens Digest, realm=a b and nonce=x.
  for (const char *p = challenge; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (*p == ' ' || *p == ',' || *p == '\t')) {
      flush();
    } else {
      current += *p;
      any = true;
    }
  }
  flush();
  // With no tokens at all, out stays zeroed.
  if (count == 0) return;
  Copy(out->scheme, sizeof out->scheme, tokens[0]);
  struct Row {
    const char *name;
    char *destination;
    int32_t size;
  } rows[] = {{"realm", out->realm, 1024}, {"domain", out->domain, 1024}, {"nonce", out->nonce, 1024},
              {"opaque", out->opaque, 1024}, {"algorithm", out->algorithm, 32}, {"qop", out->qop, 1024}};
  // A quoted value that holds blanks or commas came through whole; a
  // quoted qop list ("auth,auth-int") is one token.
  for (int i = 1; i < count; ++i) {
    // A token without '=' (such as a further scheme word) is passed over.
    size_t eq = tokens[i].find('=');
    if (eq == std::string::npos) continue;
    std::string name = tokens[i].substr(0, eq), value = tokens[i].substr(eq + 1);
    size_t a = value.find_first_not_of(" \t");
    value = a == std::string::npos ? std::string() : value.substr(a, value.find_last_not_of(" \t") - a + 1);
    // The first row whose name matches takes the value; a parameter given twice keeps its last
    // value.
    for (const Row &row : rows)
      if (Equal(row.name, name.c_str())) {
        Copy(row.destination, row.size, value);
        break;
      }
  }
  if (Equal(out->scheme, "Basic")) out->basic = 1;
  else if (Equal(out->scheme, "Digest")) out->digest = 1;
}

// ================================================================ answering a challenge
namespace {

using RequestAuthFn = int16_t (*)(AP *ap, const char *kind, const char *host, const char *realm, char *user,
                                  int32_t userSize, char *password, int32_t passwordSize);

// The qop to answer with: "auth" when it is among the options, else
// "auth-int" when offered, else the empty text (a challenge without qop).
std::string ChooseQop(const char *qop) {
  // Example: "auth-int, auth" gives "auth" and "auth-int" gives "auth-int"; a non-empty list
  // naming neither is returned whole.
  bool authInt = false, any = false;
  std::string list(qop);
  size_t start = 0;
  // The test uses <= so that a list ending in a separator still examines its final empty piece.
  while (start <= list.size()) {
    size_t end = list.find_first_of(", \t", start);
    std::string option = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (Equal(option.c_str(), "auth")) return "auth";
    if (Equal(option.c_str(), "auth-int")) authInt = true;
    if (!option.empty()) any = true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (authInt) return "auth-int";
  return any ? list : std::string();
}

// A Digest parameter value as an RFC 7616 quoted-string's content: '"'
// and '\\' are escaped with a backslash.
std::string Quoted(const std::string &text) {
  // Example: a"b becomes a\"b.
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Whether a user name can travel in a header: no control byte (a CR or LF
// would end the header line; a quoted-string cannot escape them).
bool SendableName(const char *user) {
  // A tab and bytes of 0x80 and above are allowed; other bytes below 0x20 and DEL are refused.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(user); *p; ++p)
    if ((*p < 0x20 && *p != '\t') || *p == 0x7f) return false;
  return true;
}

std::string Cnonce() {
  uint8_t bytes[20];
  // A client nonce of 20 unpredictable bytes, as upper-case hexadecimal.
  if (!port::RandomBytes(bytes, sizeof bytes)) {
    double date = dNowDate_SYS(), time = dNowTime_SYS();
    std::memcpy(bytes, &date, 8);
    std::memcpy(bytes + 8, &time, 8);
    uint32_t tick = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&date));
    std::memcpy(bytes + 16, &tick, 4);
  }
  // 20 bytes give 40 upper-case hexadecimal digits.
  return Hex(bytes, sizeof bytes, "0123456789ABCDEF");
}

}  // namespace

int16_t sRequestAuthenticationHTTP(HTTP *http, AP *ap, const HTTPRESPONSE *response, HTTPHEADERS *headers) {
  AssertAP_AP(ap);
  Assert_SYS(http != nullptr && headers != nullptr && response != nullptr);
  // Any status other than 407 is answered as a server challenge.
  bool proxy = response->status == 407;
  const char *kind = proxy ? "Proxy" : "Server";
  const char *name = proxy ? headers->proxyAddress : headers->host;
  const char *const *challenges = proxy ? response->proxyChallenges : response->serverChallenges;
  // Value-initialized with (), so slots with no challenge have both flags 0.
  auto *records = new AUTHCHALLENGE[4]();
  int chosen = -1;
  for (int i = 0; i < 4; ++i) {
    if (!challenges[i] || !challenges[i][0]) continue;
    // ProcessAuthHTTP takes a writable pointer, so it gets a copy instead of the response's own
    // text.
    std::string copy(challenges[i]);
    ProcessAuthHTTP(copy.data(), &records[i]);
  }
  // The first Digest slot wins; only when there is none does the first Basic slot win.
  for (int i = 0; i < 4 && chosen < 0; ++i)
    if (records[i].digest) chosen = i;
  for (int i = 0; i < 4 && chosen < 0; ++i)
    if (records[i].basic) chosen = i;
  if (chosen < 0) {
    std::string schemes;
    // Builds the comma-separated list of offered schemes for error 28725.
    for (int i = 0; i < 4; ++i)
      if (records[i].scheme[0]) {
        if (!schemes.empty()) schemes += ',';
        schemes += records[i].scheme;
      }
    RegistErr_AP(ap, 28725, "sRequestAuthenticationHTTP");
    SetParmS_AP(ap, "%1", name);
    SetParmS_AP(ap, "%2", schemes.c_str());
    delete[] records;
    return 1;
  }
  const AUTHCHALLENGE &c = records[chosen];
  GUIFUNCTIONS_SYS table{};
  // With no GUI table or no requestAuthentication function, the result is 1 with no error record
  // of this function.
  if (sGetGUIFunctions_SYS(ap, &table) != 0 || !table.requestAuthentication) {
    delete[] records;
    return 1;
  }
  char user[1040] = "", password[1040] = "";
  auto ask = reinterpret_cast<RequestAuthFn>(table.requestAuthentication);
  // A nonzero answer means the user declined.
  if (ask(ap, kind, name, c.realm, user, sizeof user, password, sizeof password) != 0) {
    Wipe_CRYPT(password, sizeof password);
    delete[] records;
    return 1;
  }
  // Forces termination in case the callback filled a buffer to its end.
  user[sizeof user - 1] = password[sizeof password - 1] = 0;
  // Only Digest puts the name into a quoted-string; Basic encodes it in Base64.
  if (c.digest && !SendableName(user)) {
    Wipe_CRYPT(password, sizeof password);
    RegistErr_AP(ap, 28743, "sRequestAuthenticationHTTP");
    SetParmS_AP(ap, "%1", name);
    delete[] records;
    return 1;
  }
  std::string value;
  if (!c.digest) {
    // Base64 carries any byte of the name safely.
    char basic[1040];
    MakeBasicCredenditalsHTTP(user, password, basic, sizeof basic);
    value = std::string("Basic ") + basic;
    Wipe_CRYPT(basic, sizeof basic);
  } else {
    std::string cnonce = Cnonce();
    std::string qop = ChooseQop(c.qop);
    // Each answer makes a fresh cnonce, so the nonce count is always 1.
    const char *nc = "00000001";
    // Method 1 is POST; every other value is sent as GET.
    const char *method = headers->method == 1 ? "POST" : "GET";
    char uri[kLineSize_HTTP];
    RequestTargetHTTP(headers, uri, sizeof uri);
    // auth-int hashes the request body; an exchange that answers a
    // challenge sends none but a download's, which is empty.
    std::string entity = Equal(qop.c_str(), "auth-int") ? Md5Hex("") : "0";
    char ha1[64], digest[64];
    CreateHA1HTTP(c.algorithm, c.realm, c.nonce, cnonce.c_str(), user, password, ha1, sizeof ha1);
    CreateResponseHTTP(c.algorithm, ha1, uri, method, c.nonce, nc, cnonce.c_str(), qop.c_str(), entity.c_str(), digest,
                       sizeof digest);
    auto add = [&value](const char *key, const std::string &v) {
      // "Digest " is 7 characters long, so the first parameter gets no leading comma and every
      // later one gets one.
      if (value.size() > 7) value += ',';
      value.append(key).append("=\"").append(Quoted(v)).append("\"");
    };
    value = "Digest ";
    add("username", user);
    add("realm", c.realm);
    // The nonce is left out when the challenge gave none.
    if (c.nonce[0]) add("nonce", c.nonce);
    add("uri", uri);
    add("response", digest);
    // The algorithm is named back, so that an MD5-sess server does not
    // take the answer for plain MD5.
    if (c.algorithm[0]) value += ",algorithm=" + std::string(c.algorithm);
    // HA1 is wiped once the response digest has been computed from it.
    Wipe_CRYPT(ha1, sizeof ha1);
    if (!qop.empty()) add("cnonce", cnonce);
    if (c.opaque[0]) add("opaque", c.opaque);
    if (!qop.empty()) {
      // qop and nc are tokens and go unquoted.
      value += ",qop=" + qop + ",nc=" + nc;
    }
  }
  Wipe_CRYPT(password, sizeof password);
  // The value goes into the request record for the next transmission and is then saved for the
  // origin.
  char *target = proxy ? headers->proxyCredentials : headers->serverCredentials;
  Copy(target, kCredentialsSize_HTTP, value);
  Wipe_CRYPT(value);
  // The save's status becomes the result (12005 when memory is short). The records are deleted
  // only after this call, because c.realm points into them.
  int16_t status = sSaveCredentialsFor_HTTP(http, proxy ? 1 : 0, target, name,
                                            proxy ? headers->proxyPort : headers->port, c.realm);
  delete[] records;
  return status;
}

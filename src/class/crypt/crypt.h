// crypt: encrypted objects and envelopes on byte files.
//
// Three services run on the encryption component (port/port_crypto.h), one
// instance per thread kept in a thread-local slot:
// - hCreatS_CRYPT reads an encrypted object record (a six-word header, then
//   the symmetric encryption of a compressed stream) into a memory-pool
//   byte file;
// - sWriteEnvelope_CRYPT / sReadEnvelope_CRYPT write and read an envelope:
//   a session key under the recipient's public key, a descriptor and the
//   payload under the session key (layout below);
// - sDecrypt_CRYPT decrypts a run of bytes under a key text.
// Statuses are 16-bit: 0 success, 1 failure with records on the error stack
// of the application object of the byte file named for each call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class IBF;
struct AP;

// An envelope, integers 32-bit little-endian, n the payload's length:
//   type         kEnvelopeStoredIv_CRYPT (written) or kEnvelopeDerivedIv_CRYPT
//   key length   l1 (1 to kMaxBlock_CRYPT), then l1 bytes: the session key
//                under the recipient's public key (RSA-OAEP)
//   descriptor   l2 (1 to kMaxBlock_CRYPT), [16-byte IV], then l2 bytes: the
//                payload length, the extra data's length and the extra data
//                under the session key (AES-256-CBC)
//   payload      [16-byte IV], then 16 * (n / 16 + 1) bytes: the payload
//                under the session key
// The bracketed IVs are present in type kEnvelopeStoredIv_CRYPT only: each
// is drawn afresh from the system's random source for the part it precedes,
// so equal descriptors or payloads sealed under one session key never give
// equal bytes.  Type kEnvelopeDerivedIv_CRYPT is the earlier layout, still
// read: there both parts use the IV derived from the session key
// (port/port_crypto.h).  The type word alone tells the layouts apart: the
// earlier writer always wrote 0 and the earlier reader refused any other
// type, so no envelope of the earlier layout starts with 1, and an earlier
// reader refuses ours as "Invalid Encryption Type" instead of misreading it.
constexpr int32_t kEnvelopeDerivedIv_CRYPT = 0;
constexpr int32_t kEnvelopeStoredIv_CRYPT = 1;

// Type code of an encrypted object record (bytes 03 55 4D 4C).
constexpr int32_t kTypeCode_CRYPT = 0x4C4D5503;
// Largest key block and descriptor an envelope reader accepts.
constexpr int32_t kMaxBlock_CRYPT = 4096;
// Largest extra data a descriptor carries: the two counts and the extra
// data, encrypted with their filler, must stay within a reader's block
// (16 * (n / 16 + 1) <= 4096 holds up to n = 4095).
constexpr int32_t kMaxExtra_CRYPT = kMaxBlock_CRYPT - 1 - 8;
// Largest key text a key provider hands back (bytes, terminator excluded).
constexpr int32_t kMaxKeyText_CRYPT = 1023;

// Called by the application object's creation before anything else of this
// module: makes the slot of the per-thread component (the process ends with
// "Unable to start Cryptography." when it cannot).  Again does nothing.
void InitCRYPT();
// Releases the slot when the application object is destroyed.
void TermCRYPT();

// The calling thread's component, made on first use; null when it cannot be
// made (the next call tries again) or before InitCRYPT.
struct CRYPTCOMPONENT;
CRYPTCOMPONENT *pGetComponentCRYPT();

// Decrypts count bytes read from source under the key text (UTF-8) and
// writes the result to destination.  A count of 0 does nothing.
int16_t sDecryptCRYPT(IBF *source, IBF *destination, int32_t count, const char *keyText);
int16_t sDecrypt_CRYPT(IBF *source, IBF *destination, int32_t count, const char *keyText);

// Writes an envelope of payloadLength bytes read from input.  further must
// be given and furtherWord is passed on; neither is used.  The public key
// is an RSA public key in DER or PEM form.
int16_t sWriteEnvelopeCRYPT(IBF *output, IBF *input, int32_t payloadLength, const void *sessionKey,
                            int32_t sessionKeyLength, const void *extra, int32_t extraLength, void *further,
                            int32_t furtherWord, const void *publicKey, int32_t publicKeyLength);
int16_t sWriteEnvelope_CRYPT(IBF *output, IBF *input, int32_t payloadLength, const void *sessionKey,
                             int32_t sessionKeyLength, const void *extra, int32_t extraLength, void *further,
                             int32_t furtherWord, const void *publicKey, int32_t publicKeyLength);

// Reads an envelope from input: the payload length, the session key (its
// buffer's capacity in *sessionKeyLength, replaced by the key's length), the
// extra data (likewise) and the decrypted payload, written to output when
// one is given.  The private key is an RSA private key in DER or PEM form.
int16_t sReadEnvelopeCRYPT(IBF *input, IBF *output, int32_t *payloadLength, void *sessionKey,
                           int32_t *sessionKeyLength, void *extra, int32_t *extraLength, const void *privateKey,
                           int32_t privateKeyLength);
int16_t sReadEnvelope_CRYPT(IBF *input, IBF *output, int32_t *payloadLength, void *sessionKey,
                            int32_t *sessionKeyLength, void *extra, int32_t *extraLength, const void *privateKey,
                            int32_t privateKeyLength);

// Turns a key name into its key text (at most kMaxKeyText_CRYPT bytes,
// written terminated into text of size bytes): 0, or 1 when the name has no
// key.  Keys come from the caller's settings, never from this module.
using KEYPROVIDER_CRYPT = int16_t (*)(AP *ap, const char *keyName, char *text, int32_t size);
// Installs the provider (null: none); answers the one it replaces.
KEYPROVIDER_CRYPT SetKeyProvider_CRYPT(KEYPROVIDER_CRYPT provider);

// A new memory-pool byte file with the decrypted and decompressed data of
// the encrypted object record at the byte file's position, positioned at
// its start; null on failure.  Destroying it frees its memory.
IBF *hCreatS_CRYPT(IBF *bf, const char *keyName);

// Overwrites a secret where it lies, in a way the compiler keeps, before its
// memory is let go.  The string form wipes the whole buffer (a shorter value
// may have been assigned over a longer secret) and leaves the string empty.
void Wipe_CRYPT(void *data, size_t size);
void Wipe_CRYPT(std::string &text);

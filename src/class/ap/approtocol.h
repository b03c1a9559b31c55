// Resource names "protocol://resource" and the application object's table
// of protocols that serve them (at most 16; names compare without regard
// to ASCII case).
#pragma once
#include <cstdint>

struct AP;
class IBF;

constexpr int32_t kMaxProtocols_AP = 16;

// Handlers of a protocol: whether a resource can be opened under its own
// name, a copy of its content into a byte file, a local name to read it by.
using DirectOpenFn_AP = int16_t (*)(AP *ap, const char *resource);
using RequestFn_AP = int16_t (*)(AP *ap, const char *resource, IBF *file);
using ResolveNameFn_AP = int16_t (*)(AP *ap, const char *resource, char *name, int32_t size);

// Registers a protocol (a name of letters, at most 63 bytes); a name that
// is registered already gets the new handlers.  1 with error 20030 when
// the table holds 16 protocols.
int16_t sAddProtocol_AP(AP *ap, const char *name, DirectOpenFn_AP directOpen, RequestFn_AP request,
                        ResolveNameFn_AP resolveName);
// The protocol's entry and the resource text of a name; 1 with 20031 for a
// name without "://" after its protocol, 20032 for an unknown protocol.
int16_t sResolveProtocolAP(AP *ap, const char *name, int32_t *index, char *resource, int32_t size);
// 1 when the name has the resource form with a protocol of letters (bytes
// of 128 and above pass; an empty protocol passes); no record.
int16_t bIsResource_AP(AP *ap, const char *name);
int16_t bIsDirectOpenResource_AP(AP *ap, const char *name);
int16_t sRequestResourceBF_AP(AP *ap, const char *name, IBF *file);
int16_t sResolveResourceName_AP(AP *ap, const char *name, char *output, int32_t size);

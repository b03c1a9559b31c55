// The download helper's URL reader and the seam to the HTTP client, shared
// with the library's tests and the fuzz harness.
#pragma once
#include <cstdint>
#include <string>

struct AP;
struct HTTP;
class IBF;

// An "http" URL taken apart: host (IPv6 literals keep their brackets), port
// (80 when none is written), object (path and query, "/" when empty; a
// fragment is dropped).  False when the text is not an http URL.
struct ParsedURL_GUI {
  std::string server;
  int32_t port = 0;
  std::string object;
};
bool bParseHttpURL_GUI(const std::string &url, ParsedURL_GUI *parsed);

// The URL with a user name and password before the host replaced by "***",
// for error texts.
std::string MaskURLCredentials_GUI(const std::string &url);

// The HTTP client's three entries the helper uses.
struct HTTPCLIENT_GUI {
  HTTP *(*hCreat)(AP *ap, const char *url, const char *, const char *, const char *purpose, int32_t flags);
  int16_t (*sDownload)(HTTP *http, const char *path, IBF *target, int16_t noCache, const char *progress);
  void (*Destr)(HTTP *http);
};
// Installs another client in place of the platform's own (null puts the
// platform's own back).  The table must outlive its use.
void SetHTTPClient_GUI(const HTTPCLIENT_GUI *client);

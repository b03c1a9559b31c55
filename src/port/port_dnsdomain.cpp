/*
 * Finds the computer's DNS domain in two steps. ComputerDnsDomain first asks the resolver for the
 * canonical name of the host name and keeps the text after its first dot. When that gives nothing,
 * it reads /etc/resolv.conf and lets DnsDomainOfResolverConfig pick the last domain or search
 * entry.
 */
#include "port/port_dnsdomain.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace port {
namespace {

// The domain part of the canonical name of this host, or "".
std::string CanonicalNameDomain() {
  char host[256] = "";
  // The size passed leaves one byte free, and that byte is then set to zero, because a host name
  // cut short by gethostname may not be terminated.
  if (gethostname(host, sizeof host - 1) != 0) return "";
  host[sizeof host - 1] = 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return "";
  std::string name = found && found->ai_canonname ? found->ai_canonname : "";
  freeaddrinfo(found);
  size_t dot = name.find('.');
  if (dot == std::string::npos) return "";
  // For a canonical name "pc1.lab.corp.net.", this keeps "lab.corp.net.", and the next step drops
  // the trailing dot. A name with no dot gives "", so the configuration file is used instead.
  name = name.substr(dot + 1);
  // A fully qualified name may end in the root's ".".
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace

std::string DnsDomainOfResolverConfig(const std::string &text) {
  std::string domain;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword, first;
    // A blank line fails to yield a keyword and is skipped. Because the extraction succeeded,
    // keyword[0] always exists.
    if (!(words >> keyword) || keyword[0] == '#' || keyword[0] == ';') continue;
    if (keyword != "domain" && keyword != "search") continue;
    // Each matching line overwrites the earlier one, so the last one wins. For "search a.org
    // b.org" only "a.org" is kept. A keyword with no word after it leaves the earlier value in
    // place.
    if (words >> first) domain = first;
  }
  if (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

bool ComputerDnsDomain(std::string *domain) {
  *domain = CanonicalNameDomain();
  if (domain->empty()) {
    // A missing or unreadable file gives an empty stream, so the text is empty, the domain is ""
    // and the result is false.
    std::ifstream in("/etc/resolv.conf", std::ios::binary);
    *domain = DnsDomainOfResolverConfig(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  return !domain->empty();
}

}  // namespace port

// Portability layer: the computer's DNS domain, the domain its local names
// belong to.
#pragma once
#include <string>

namespace port {

// The computer's DNS domain: the text after the first "." of the canonical
// name the resolver gives for the host name, else the domain the resolver
// configuration (/etc/resolv.conf) names.  False when neither names one
// (a computer in no domain); *domain is then empty.  May ask the resolver,
// so it can block for the resolver's time-outs.
bool ComputerDnsDomain(std::string *domain);

// The domain a resolver configuration's text names: the word after the last
// "domain" keyword or the first word after the last "search" keyword (the
// later line wins, as for the resolver); "" when there is none.  Lines that
// begin with "#" or ";" are comments.
std::string DnsDomainOfResolverConfig(const std::string &text);

}  // namespace port

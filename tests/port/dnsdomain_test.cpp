#include <gtest/gtest.h>

#include <string>

#include "port/port_dnsdomain.h"

namespace {

// The resolver configuration's domain, as the resolver reads it: the later
// of "domain" and "search" wins, "search" gives its first domain.
TEST(DnsDomainTest, ResolverConfiguration) {
  struct {
    const char *text, *domain;
  } rows[] = {
      {"nameserver 10.0.0.1\ndomain corp.example\n", "corp.example"},
      {"search a.example b.example\n", "a.example"},
      {"domain x.example\nsearch s.example t.example\n", "s.example"},
      {"search s.example\ndomain x.example\n", "x.example"},
      {"  domain\tfqdn.example.  \n", "fqdn.example"},
      {"# domain c.example\n; search d.example\nnameserver 10.0.0.1\n", ""},
      {"domain\n", ""},
      {"domainname e.example\nsearchlist f.example\n", ""},
      {"search .\n", ""},
      {"domain g.example", "g.example"},  // no line end
      {"", ""},
  };
  for (auto &row : rows) EXPECT_EQ(port::DnsDomainOfResolverConfig(row.text), row.domain) << row.text;
}

}  // namespace

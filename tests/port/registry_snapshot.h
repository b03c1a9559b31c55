// What a reader sees of a registry root, shared by the registry's tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "port/port_registry.h"

namespace registry_test {

// Every key and value of the root in the order the registry lists them, or
// the refusal.
inline port::RegStatus Snapshot(port::RegRoot root, std::string *out) {
  using namespace port;
  out->clear();
  std::function<RegStatus(const RegKey &, const std::string &)> walk = [&](const RegKey &k,
                                                                           const std::string &path) {
    std::vector<RegValueInfo> values;
    std::vector<std::string> subkeys;
    if (RegStatus s = RegEnumValues(k, &values); s != RegStatus::Ok) return s;
    if (RegStatus s = RegEnumSubkeys(k, &subkeys); s != RegStatus::Ok) return s;
    for (const RegValueInfo &v : values) {
      uint32_t type;
      std::vector<uint8_t> data;
      if (RegStatus s = RegQueryValue(k, v.name, &type, &data); s != RegStatus::Ok) return s;
      *out += path + "|" + v.name + "|" + std::to_string(type) + "|" + std::string(data.begin(), data.end()) + "\n";
    }
    for (const std::string &name : subkeys) {
      RegKey sub = k;
      sub.path.push_back(name);
      *out += path + "\\" + name + "\n";
      if (RegStatus s = walk(sub, path + "\\" + name); s != RegStatus::Ok) return s;
    }
    return RegStatus::Ok;
  };
  RegKey top;
  if (RegStatus s = RegOpenKey(root, "", &top); s != RegStatus::Ok) return s;
  return walk(top, "");
}

}  // namespace registry_test

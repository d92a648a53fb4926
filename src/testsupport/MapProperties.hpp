#pragma once
// A Runtime::PropertyMap over a std::map, for tests that hand the runtime
// trace options as properties. Header-only; for tests only.

#include <map>
#include <string>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {
namespace testsupport {

class MapProperties : public Runtime::PropertyMap {
 public:
  const char* get(const char* key, const char* defaultValue = nullptr) const override {
    auto it = m_map.find(key);
    return it == m_map.end() ? defaultValue : it->second.c_str();
  }
  void put(const char* key, const char* value) override { m_map[key] = value; }
  void erase(const char* key) override { m_map.erase(key); }
  std::map<std::string, std::string> m_map;
};

}  // namespace testsupport
}  // namespace TROBIX

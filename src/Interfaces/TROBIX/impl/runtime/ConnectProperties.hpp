#pragma once
// TROBIX::ConnectProperties: the string map through which the settings of a
// connection travel (the caller's connect properties, a connection's copy,
// the trace options). Keys are ASCII and compare exactly (case-sensitive);
// values keep the encoding they were given in. A key occurs at most once; a
// value may be empty, which counts as present for containsProperty and as
// absent for every read that returns a string.
//
// Not thread-safe: the owner serialises access. Everything lives on the
// allocator given at construction, which must outlive the map.

#include <cstddef>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/map.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class ConnectProperties : public Runtime::PropertyMap {
 public:
  typedef viz::map<viz::string, viz::smart_ptr<EncodedString>> Entries;

  explicit ConnectProperties(viz::allocator& allocator);
  // Deep copies, on the other map's allocator or on `allocator`.
  ConnectProperties(const ConnectProperties& other);
  ConnectProperties(const ConnectProperties& other, viz::allocator& allocator);
  ConnectProperties& operator=(const ConnectProperties& other);
  ~ConnectProperties() override;

  // getProperty.
  const char* get(const char* key, const char* defaultValue = nullptr) const override;
  // The three-argument setProperty in ASCII.
  void put(const char* key, const char* value) override;
  // Removes `key` when present. Throws ERR_TROBIX_INVALID_PROPKEY for a null
  // or empty key.
  void erase(const char* key) override;

  // Stores the terminated `value` (null: empty) in `encoding` under `key`,
  // replacing a present value. Throws ERR_TROBIX_INVALID_PROPKEY for a null
  // or empty key; the map is then unchanged.
  virtual void setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding);
  // The same for `length` bytes (the encoded string's conventions); the key
  // is not checked.
  virtual void setProperty(const char* key, const char* value, TROBIX_Length length, TROBIX_StringEncoding encoding);
  void setProperty(const char* key, const EncodedString& value);
  // "1" or "0" in ASCII, through the virtual setProperty.
  void setBooleanProperty(const char* key, bool value);

  // `defaultValue` for an absent key, null for an empty value, else the
  // stored bytes (valid until the entry is replaced or erased).
  const char* getProperty(const char* key, const char* defaultValue = nullptr) const;
  // True for "1", "TRUE" or "YES" in any case; `defaultValue` when absent or empty.
  bool getBooleanProperty(const char* key, bool defaultValue) const;
  bool containsProperty(const char* key) const;
  const EncodedString* getValue(const char* key) const;

  viz::allocator& getAllocator() const { return m_allocator; }
  bool empty() const { return m_properties.empty(); }
  std::size_t size() const { return m_properties.size(); }
  // The entries in ascending key order.
  Entries::const_iterator begin() const { return m_properties.begin(); }
  Entries::const_iterator end() const { return m_properties.end(); }

  // "  <key>: <value>" per entry in key order, each line flushed.
  void trace(viz::basic_ostream<char>& os) const;

 protected:
  void store(const char* key, viz::smart_ptr<EncodedString>& value);

  viz::allocator& m_allocator;
  Entries m_properties;
};

inline viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const ConnectProperties& properties) {
  properties.trace(os);
  return os;
}

}  // namespace TROBIX

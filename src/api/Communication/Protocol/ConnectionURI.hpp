#pragma once
// `TROBIX::ConnectionURI`: the parsed text that describes one session to one
// server: "velt:remote://<location>/<path>?KEY=VALUE&KEY=VALUE...".
//
// The location is kept as text (the transport takes host and port apart, so
// it may hold ':' and brackets). An argument ends at the next '&', its key at
// its first '='; in keys and values "%25", "%26" and "%3D" stand for '%',
// '&' and '=' (so a value can carry them without adding an argument), and
// nothing else is decoded. Argument keys compare
// without regard to ASCII case. Arguments are kept in text order, and a key
// given twice answers with its first occurrence.
//
// A URI is built once and then only read; readers need no lock. All strings
// and list nodes live on the allocator given at construction, which must
// outlive the object. Failures throw: an invalid text raises a viz exception
// with ERR_TROBIX_INVALID_COMMUNICATIONURI carrying the whole text as "uri";
// allocation failure raises viz::bad_alloc.

#include <cstddef>

#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class ConnectionURI {
 public:
  // The client's scheme, "velt".
  static const char* const VELT_SCHEME;

  // An empty URI: all pieces empty, no arguments.
  explicit ConnectionURI(viz::allocator& allocator);
  // Parses `text`; a parse failure propagates out of the constructor.
  ConnectionURI(const char* text, viz::allocator& allocator);
  // Copies every piece and argument, in order, onto `allocator`.
  ConnectionURI(const ConnectionURI& other, viz::allocator& allocator);
  ConnectionURI(const ConnectionURI&) = delete;
  ConnectionURI& operator=(const ConnectionURI&) = delete;
  ~ConnectionURI();

  // Fills the pieces from `text` (appending to what they hold). Throws
  // ERR_TROBIX_INVALID_COMMUNICATIONURI for a null text (uri "(null
  // pointer)"), a text without two ':', without '//' after the second ':',
  // or without '/' after the location; the pieces filled before the failure
  // keep what was appended. The whole text is stored only on success.
  void parse(const char* text);

  const viz::string& getScheme() const noexcept { return m_scheme; }
  const viz::string& getProtocol() const noexcept { return m_protocol; }
  const viz::string& getLocation() const noexcept { return m_location; }
  const viz::string& getPath() const noexcept { return m_path; }
  const viz::string& getURIText() const noexcept { return m_uritext; }

  // The value of the first argument whose key equals `key` without regard to
  // case, terminated; null when there is none (or `key` is null). Valid while
  // this object lives.
  const char* getArgument(const char* key) const noexcept;
  // `defaultValue` without the argument; true when its value is "1", "TRUE"
  // or "YES" in any case; false for any other value, the empty one included.
  bool getBooleanArgument(const char* key, bool defaultValue) const noexcept;

  // The number of arguments, and the n-th key and value in text order.
  std::size_t getArgumentCount() const noexcept { return m_keys.size(); }
  const viz::string* getKey(std::size_t n) const noexcept { return m_keys.at(n); }
  const viz::string* getValue(std::size_t n) const noexcept { return m_values.at(n); }

 private:
  // A singly linked list of strings whose nodes come from the allocator's
  // small-size allocator and whose strings live on the allocator itself.
  class StringList {
   public:
    struct Node;
    explicit StringList(viz::allocator& allocator) noexcept;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    ~StringList();

    // Appends a copy of `length` characters at `text`.
    void append(const char* text, std::size_t length);
    void append(const viz::string& text) { append(text.c_str(), text.size()); }
    std::size_t size() const noexcept { return m_size; }
    const Node* first() const noexcept { return m_first; }
    // Null when n >= size().
    const viz::string* at(std::size_t n) const noexcept;
    static const Node* next(const Node* node) noexcept;
    static const viz::string& text(const Node* node) noexcept;

   private:
    viz::allocator& m_allocator;
    Node* m_first;
    Node* m_last;
    std::size_t m_size;
  };

  [[noreturn]] void fail(const char* text) const;
  // Appends `length` characters at `text` with the three escapes decoded.
  void appendDecoded(StringList& list, const char* text, std::size_t length);

  viz::string m_uritext;
  viz::string m_scheme;
  viz::string m_protocol;
  viz::string m_location;
  viz::string m_path;
  StringList m_keys;
  StringList m_values;
};

}  // namespace TROBIX

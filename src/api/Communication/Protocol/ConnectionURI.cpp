/*
 * Splits a connection text into scheme, protocol, location, path and arguments in one pass from
 * left to right, and answers lookups on the result. Each piece ends at the next delimiter, and a
 * missing mandatory delimiter goes to fail(), which throws. Argument keys and values pass through
 * appendDecoded() into two parallel lists, where the n-th value belongs to the n-th key;
 * getArgument() walks both in step. Delimiters are found before escapes are decoded, so a decoded
 * '&' or '=' cannot split an argument.
 */
#include "api/Communication/Protocol/ConnectionURI.hpp"

#include <cstring>
#include <new>

#include "BasisClient/StringFunctions.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

namespace {

// The position of the first `c` in [from, end), or end.
const char* findChar(const char* from, const char* end, char c) {
  // `from` must not lie behind `end`, since the difference becomes an unsigned length. An empty
  // range finds nothing and yields `end`, the same answer as a missing character.
  const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return hit ? static_cast<const char*>(hit) : end;
}

// The escape of an argument character that would end a key or value, or
// start an escape: "%25" for '%', "%26" for '&', "%3D" for '='; 0 for any
// other text, which stays as it stands.
char escapedCharacter(const char* at, const char* end) {
  // The length test comes first so that at[1] and at[2] stay inside the piece. A value ending in
  // "%2" is thus kept as plain text.
  if (end - at < 3 || at[0] != '%') return 0;
  if (at[1] == '2' && at[2] == '5') return '%';
  if (at[1] == '2' && at[2] == '6') return '&';
  if (at[1] == '3' && (at[2] == 'D' || at[2] == 'd')) return '=';
  return 0;
}

}  // namespace

const char* const ConnectionURI::VELT_SCHEME = "velt";

void ConnectionURI::appendDecoded(StringList& list, const char* text, std::size_t length) {
  const char* end = text + length;
  // Without a '%' there is nothing to decode, and the text goes into the list without a temporary
  // string.
  if (findChar(text, end, '%') == end) {
    list.append(text, length);
    return;
  }
  viz::string decoded(m_uritext.get_allocator());
  for (const char* at = text; at < end;) {
    const char c = escapedCharacter(at, end);
    if (c != 0) {
      decoded.append(1, c);
      // The whole escape is skipped and its result is not looked at again, so "%2526" becomes
      // "%26" and not '&'.
      at += 3;
    } else {
      decoded.append(1, *at++);
    }
  }
  list.append(decoded);
}

// ---- StringList ----

struct ConnectionURI::StringList::Node {
  Node(const char* text, std::size_t length, viz::allocator& allocator) : m_text(text, length, allocator) {}
  viz::string m_text;
  Node* m_next = nullptr;
};

ConnectionURI::StringList::StringList(viz::allocator& allocator) noexcept
    : m_allocator(allocator), m_first(nullptr), m_last(nullptr), m_size(0) {}

ConnectionURI::StringList::~StringList() {
  viz::allocator& nodes = m_allocator.smallSizeAllocator();
  for (Node* node = m_first; node != nullptr;) {
    // The successor is read before the node is destroyed. The memory goes back to the same
    // small-size allocator that append() took it from.
    Node* next = node->m_next;
    node->~Node();
    nodes.deallocate(node);
    node = next;
  }
}

void ConnectionURI::StringList::append(const char* text, std::size_t length) {
  viz::allocator& nodes = m_allocator.smallSizeAllocator();
  // The node is complete before any list pointer changes, so an allocation that throws leaves the
  // list as it was. After release() the list owns the node and frees it in its destructor.
  Node* node = viz::make_auto<Node>(nodes, text, length, m_allocator).release();
  if (m_last)
    m_last->m_next = node;
  else
    m_first = node;
  m_last = node;
  ++m_size;
}

const viz::string* ConnectionURI::StringList::at(std::size_t n) const noexcept {
  const Node* node = m_first;
  // Each call walks from the start, so the cost grows with n. If the nodes run out before n
  // reaches 0, the result is null.
  for (; node != nullptr && n != 0; --n) node = node->m_next;
  return node ? &node->m_text : nullptr;
}

const ConnectionURI::StringList::Node* ConnectionURI::StringList::next(const Node* node) noexcept {
  return node->m_next;
}

const viz::string& ConnectionURI::StringList::text(const Node* node) noexcept { return node->m_text; }

// ---- ConnectionURI ----

ConnectionURI::ConnectionURI(viz::allocator& allocator)
    : m_uritext(allocator),
      m_scheme(allocator),
      m_protocol(allocator),
      m_location(allocator),
      m_path(allocator),
      m_keys(allocator),
      m_values(allocator) {}

// Because the delegated constructor has finished by then, an exception from parse() still runs the
// destructor and frees the pieces already filled.
ConnectionURI::ConnectionURI(const char* text, viz::allocator& allocator) : ConnectionURI(allocator) {
  parse(text);
}

ConnectionURI::ConnectionURI(const ConnectionURI& other, viz::allocator& allocator)
    : m_uritext(other.m_uritext, allocator),
      m_scheme(other.m_scheme, allocator),
      m_protocol(other.m_protocol, allocator),
      m_location(other.m_location, allocator),
      m_path(other.m_path, allocator),
      m_keys(allocator),
      m_values(allocator) {
  // The entries are already decoded and are copied as they stand; parsing them again would turn a
  // stored "%26" into '&'.
  for (const StringList::Node* n = other.m_keys.first(); n != nullptr; n = StringList::next(n))
    m_keys.append(StringList::text(n));
  for (const StringList::Node* n = other.m_values.first(); n != nullptr; n = StringList::next(n))
    m_values.append(StringList::text(n));
}

ConnectionURI::~ConnectionURI() = default;

void ConnectionURI::fail(const char* text) const {
  viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_INVALID_COMMUNICATIONURI);
  e << viz::msgarg_text("uri", text ? text : "(null pointer)");
  viz::tThrow(e);
}

void ConnectionURI::parse(const char* text) {
  if (text == nullptr) fail(text);
  const char* const end = text + std::strlen(text);

  const char* colon = findChar(text, end, ':');
  if (colon == end) fail(text);
  m_scheme.append(text, static_cast<std::size_t>(colon - text));

  const char* protocol = colon + 1;
  colon = findChar(protocol, end, ':');
  if (colon == end) fail(text);
  m_protocol.append(protocol, static_cast<std::size_t>(colon - protocol));

  // At least three characters must remain, the ':' included, before colon[1] and colon[2] are
  // compared.
  if (end - colon < 3 || colon[1] != '/' || colon[2] != '/') fail(text);

  const char* location = colon + 3;
  const char* slash = findChar(location, end, '/');
  if (slash == end) fail(text);
  m_location.append(location, static_cast<std::size_t>(slash - location));

  const char* path = slash + 1;
  const char* question = findChar(path, end, '?');
  m_path.append(path, static_cast<std::size_t>(question - path));

  if (question != end) {
    const char* argument = question + 1;
    // A trailing '&' leaves `argument` at `end` and adds nothing, while "A=1&&B=2" adds an
    // argument with empty key and value between the two.
    while (argument < end) {
      const char* argumentEnd = findChar(argument, end, '&');
      // The search stops at this argument's end; otherwise "FLAG&A=1" would find the '=' of its
      // neighbour.
      const char* equals = findChar(argument, argumentEnd, '=');
      appendDecoded(m_keys, argument, static_cast<std::size_t>(equals - argument));
      // Without '=' the value is empty and starts at argumentEnd, as equals + 1 would lie behind
      // the argument. A value is appended in either case, which keeps both lists aligned.
      const char* value = equals == argumentEnd ? argumentEnd : equals + 1;
      appendDecoded(m_values, value, static_cast<std::size_t>(argumentEnd - value));
      argument = argumentEnd == end ? end : argumentEnd + 1;
    }
  }

  m_uritext.append(text, static_cast<std::size_t>(end - text));
}

const char* ConnectionURI::getArgument(const char* key) const noexcept {
  if (key == nullptr) return nullptr;
  const StringList::Node* k = m_keys.first();
  const StringList::Node* v = m_values.first();
  for (; k != nullptr && v != nullptr; k = StringList::next(k), v = StringList::next(v))
    if (Basis::strcasecmp(StringList::text(k).c_str(), key) == 0) return StringList::text(v).c_str();
  return nullptr;
}

bool ConnectionURI::getBooleanArgument(const char* key, bool defaultValue) const noexcept {
  const char* value = getArgument(key);
  if (value == nullptr) return defaultValue;
  // A bare "FLAG" has an empty value, not a null one, so it reads as false even when the default
  // is true.
  return Basis::strcasecmp(value, "1") == 0 || Basis::strcasecmp(value, "TRUE") == 0 ||
         Basis::strcasecmp(value, "YES") == 0;
}

}  // namespace TROBIX

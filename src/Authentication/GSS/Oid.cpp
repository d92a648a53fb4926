/*
 * Converts object identifiers between dotted text, the DER contents bytes that GSS calls use, and
 * display names. An Oid owns its bytes through the allocator it was given: text is measured by
 * encodedSize and then written by encode, while descriptors are copied by copyFrom. Comparison
 * works on bytes, and toString looks for a table name before it decodes to digits. createSet
 * copies a library set into a vector of Oid, and GssMechSet goes the other way, presenting such a
 * vector as a library set.
 */
#include "Authentication/GSS/Oid.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace GSS {

// The library takes non-constant element pointers; the table is never written.
#define GSS_OID_ROW(bytes, name) \
  { {sizeof(bytes) - 1, const_cast<char*>(bytes)}, name }

// The last row has length 0 and ends the search in toName, so new rows go before it. Row lengths
// come from the literals, less their closing zero.
const OidName OidNames[] = {
    GSS_OID_ROW("\x2b\x06\x01\x05\x06\x02", "GSS_C_NT_HOSTBASED_SERVICE_X (deprecated)"),
    GSS_OID_ROW("\x2b\x06\x01\x05\x06\x03", "GSS_C_NT_ANONYMOUS"),
    GSS_OID_ROW("\x2b\x06\x01\x05\x06\x04", "GSS_C_NT_EXPORTED_NAME"),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x01", "GSS_C_NT_USER_NAME"),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x02", "GSS_C_NT_MACHINE_UID_NAME"),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x03", "GSS_C_NT_STRING_UID_NAME"),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04", "GSS_C_NT_HOSTBASED_SERVICE"),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02\x01", "GSS_KRB5_NT_PRINCIPAL_NAME"),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02\x02",
                "(GSS_KRB5_NT_PRINCIPAL_NAME pre RFC 1964)"),
    // The trailing blank is part of the name traces and peers have always shown.
    GSS_OID_ROW("\x2b\x05\x01\x05\x02", "Kerberos 5 (pre RFC 1964) "),
    GSS_OID_ROW("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02", "Kerberos 5"),
    GSS_OID_ROW("\x2b\x06\x01\x05\x05\x01\x01", "SPKM-1"),
    GSS_OID_ROW("\x2b\x06\x01\x05\x05\x01\x02", "SPKM-2"),
    GSS_OID_ROW("\x2b\x06\x01\x05\x05\x01\x03", "SPKM-3"),
    GSS_OID_ROW("\x2b\x0c\x01\x2e\x01\x03", "SESAME v3"),
    GSS_OID_ROW("\x2b\x0c\x01\x2e\x01\x04", "SESAME v4"),
    GSS_OID_ROW("\x2b\x0c\x01\x2e\x01\x05", "SESAME v5"),
    GSS_OID_ROW("\x2b\x06\x01\x05\x05\x02", "SPNEGO"),
    GSS_OID_ROW("\x2b\x18\x09\x09", "GSSDCE_C_OID_DCENAME"),
    GSS_OID_ROW("\x2b\x18\x09\x08", "GSSDCE_C_OID_DCE_KRBV5_DES"),
    GSS_OID_ROW("\x2a\x83\x48\x86\xf7\x12\x01\x02\x02", "GSSDCE_C_OID_KRBV5_DES_RFC"),
    {{0, nullptr}, nullptr},
};

#undef GSS_OID_ROW

namespace {

// Reads one arc as strtol does (white space and sign accepted, saturating,
// no digits read as 0 without moving). Answers whether a '.' followed, and
// leaves *pos behind it.
bool readArc(const char*& pos, long& value) {
  char* end = nullptr;
  value = std::strtol(pos, &end, 10);
  pos = end;
  if (*pos != '.') return false;
  ++pos;
  return true;
}

// The number of base-128 groups of an arc taken as an unsigned 64-bit value.
std::uint32_t groupCount(std::uint64_t value) {
  // Starts at 1 because the value 0 still takes a byte: 127 needs one group, 128 two. A negative
  // arc cast to unsigned needs ten.
  std::uint32_t n = 1;
  while (value >= 128) {
    value >>= 7;
    ++n;
  }
  return n;
}

unsigned char* writeArc(unsigned char* out, std::uint64_t value) {
  const std::uint32_t n = groupCount(value);
  // The highest group goes first, and all but the last carry the high bit as a sign that more
  // follow: 840 is 6 * 128 + 72, so it becomes 0x86, 0x48.
  for (std::uint32_t i = n; i-- > 0;) {
    unsigned char b = static_cast<unsigned char>((value >> (7 * i)) & 0x7f);
    if (i != 0) b |= 0x80;
    *out++ = b;
  }
  return out;
}

// The contents-octets size of a dotted text, 0 when it is not valid.
std::uint32_t encodedSize(const char* text) {
  // For 1.2.840.113554 the result is 6: one byte for 1.2, two for 840 and three for 113554.
  if (text == nullptr || *text == '\0') return 0;
  const char* pos = text;
  long arc = 0;
  bool more = readArc(pos, arc);
  // The cast turns a negative arc into a huge value, so one test leaves just 0 and 1.
  if (static_cast<unsigned long>(arc) > 1) return 0;
  if (!more) return 0;
  more = readArc(pos, arc);
  if (arc < 0 || arc > 39) return 0;
  std::uint32_t size = 1;
  while (more) {
    more = readArc(pos, arc);
    size += groupCount(static_cast<std::uint64_t>(arc));
  }
  return size;
}

// Writes without any bound of its own: text must have passed encodedSize and out must have the
// size it gave. Both walk the text with readArc, so a change to one has to be made in the other.
// 1.2.840 gives 42, 0x86, 0x48.
void encode(const char* text, unsigned char* out) {
  const char* pos = text;
  long first = 0;
  long second = 0;
  readArc(pos, first);
  bool more = readArc(pos, second);
  *out++ = static_cast<unsigned char>(40 * first + second);
  while (more) {
    long arc = 0;
    more = readArc(pos, arc);
    out = writeArc(out, static_cast<std::uint64_t>(arc));
  }
}

void appendUnsigned(viz::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so 24 bytes hold it with the terminator.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
  out.append(buf);
}

// A descriptor without bytes equals nothing, not even another empty one, so an OID left empty by
// bad text cannot match a mechanism.
bool descEquals(const gss_OID_desc& a, const gss_OID_desc* b) {
  if (b == nullptr) return false;
  if (a.length != b->length || a.elements == nullptr || b->elements == nullptr) return false;
  return std::memcmp(a.elements, b->elements, a.length) == 0;
}

}  // namespace

Oid::Oid(const char* text, viz::allocator& alloc) : m_Allocator(alloc), m_OidDesc{0, nullptr} {
  const std::uint32_t size = encodedSize(text);
  if (size == 0) return;
  m_OidDesc.length = size;
  m_OidDesc.elements = alloc.allocateNoThrow(size);
  if (m_OidDesc.elements == nullptr) return;
  encode(text, static_cast<unsigned char*>(m_OidDesc.elements));
}

Oid::Oid(const gss_OID_desc& desc, viz::allocator& alloc)
    : m_Allocator(alloc), m_OidDesc{0, nullptr} {
  copyFrom(desc);
}

Oid::Oid(gss_OID desc, viz::allocator& alloc) : m_Allocator(alloc), m_OidDesc{0, nullptr} {
  copyFrom(*desc);
}

Oid::Oid(const Oid& other) : m_Allocator(other.m_Allocator), m_OidDesc{0, nullptr} {
  copyFrom(other.m_OidDesc);
}

Oid& Oid::operator=(const Oid& other) {
  // Without this test release would free the bytes about to be copied. The object keeps its own
  // allocator, and is left empty if the new copy cannot be made.
  if (this == &other) return *this;
  release();
  copyFrom(other.m_OidDesc);
  return *this;
}

Oid::~Oid() { release(); }

// Does not free earlier bytes, so it must run on an empty object. The length is set last, so a
// failed allocation leaves the OID empty.
void Oid::copyFrom(const gss_OID_desc& desc) {
  if (desc.length == 0 || desc.elements == nullptr) return;
  void* bytes = m_Allocator.allocateNoThrow(desc.length);
  if (bytes == nullptr) return;
  std::memcpy(bytes, desc.elements, desc.length);
  m_OidDesc.elements = bytes;
  m_OidDesc.length = desc.length;
}

void Oid::release() {
  if (m_OidDesc.elements != nullptr) m_Allocator.deallocate(m_OidDesc.elements);
  m_OidDesc.elements = nullptr;
  m_OidDesc.length = 0;
}

bool Oid::equals(const gss_OID_desc* desc) const { return descEquals(m_OidDesc, desc); }

bool Oid::equals(const Oid& other) const { return descEquals(m_OidDesc, &other.m_OidDesc); }

bool Oid::equals(const char* text) const {
  const Oid parsed(text, m_Allocator);
  return equals(parsed);
}

bool Oid::containedIn(const OidSetPtr& set) const {
  if (!set.is_valid()) return false;
  for (const Oid& oid : *set) {
    if (equals(oid)) return true;
  }
  return false;
}

void Oid::toString(viz::string& out) const {
  toName(out);
  if (out.size() == 0) toASN1(out);
}

void Oid::toName(viz::string& out) const {
  if (m_OidDesc.length == 0 || m_OidDesc.elements == nullptr) {
    out.clear();
    return;
  }
  for (const OidName* row = OidNames; row->m_OidDesc.length != 0; ++row) {
    if (equals(&row->m_OidDesc)) {
      out.assign(row->m_Name);
      return;
    }
  }
}

void Oid::toASN1(viz::string& out) const {
  // Built aside, so out is replaced as a whole and ends up empty for an empty OID or a first byte
  // of 120 or more.
  viz::string text(m_Allocator);
  if (m_OidDesc.length != 0 && m_OidDesc.elements != nullptr) {
    const unsigned char* bytes = static_cast<const unsigned char*>(m_OidDesc.elements);
    const unsigned first = bytes[0];
    if (first < 120) {
      appendUnsigned(text, first / 40);
      text.append(".");
      appendUnsigned(text, first % 40);
      std::uint64_t value = 0;
      for (OM_uint32 i = 1; i < m_OidDesc.length; ++i) {
        // Each byte adds seven bits until one without the high bit closes the arc: 0x86 gives 6,
        // then 0x48 gives 6 * 128 + 72 = 840.
        value = value * 128 + (bytes[i] & 0x7f);
        if ((bytes[i] & 0x80) == 0) {
          text.append(".");
          appendUnsigned(text, value);
          value = 0;
        }
      }
    }
  }
  out.assign(text);
}

OidSetPtr Oid::createSet(viz::allocator& alloc) {
  OidSetPtr set;
  new (std::nothrow, set, alloc) viz::vector<Oid>(alloc);
  return set;
}

OidSetPtr Oid::createSet(const gss_OID_set_desc* set, viz::allocator& alloc) {
  OidSetPtr result;
  // Made before the null test, so a null set gives a valid empty vector, not an empty pointer.
  new (result, alloc) viz::vector<Oid>(alloc);
  if (set == nullptr) return result;
  for (std::size_t i = 0; i < set->count; ++i) {
    const gss_OID_desc& desc = set->elements[i];
    // An entry without bytes still goes in as an empty OID, so size and positions match the
    // library's set.
    Oid oid(gss_OID_desc{0, nullptr}, alloc);
    if (desc.length != 0 && desc.elements != nullptr) {
      oid.m_OidDesc.elements = alloc.allocate(desc.length);
      std::memcpy(oid.m_OidDesc.elements, desc.elements, desc.length);
      oid.m_OidDesc.length = desc.length;
    }
    if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Trace_FullDebug) {
      viz::string text(alloc);
      oid.toString(text);
      Authentication::impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "createSet: mechanism=" << text.c_str();
      });
    }
    result->push_back(oid);
  }
  return result;
}

viz::smart_ptr<GssMechSet> Oid::createTmpMechSet(OidSetPtr& set, viz::allocator& alloc) {
  viz::smart_ptr<GssMechSet> mechSet;
  new (std::nothrow, mechSet, alloc) GssMechSet(set, alloc);
  return mechSet;
}

// m_MechSet is assigned last and stays null for an empty or missing set and when either allocation
// fails.
GssMechSet::GssMechSet(const OidSetPtr& set, viz::allocator& alloc)
    : m_Allocator(alloc), m_MechSet(nullptr) {
  const std::size_t count = set.is_valid() ? set->size() : 0;
  if (count == 0) return;
  gss_OID_set desc = static_cast<gss_OID_set>(alloc.allocateNoThrow(sizeof(gss_OID_set_desc)));
  if (desc == nullptr) return;
  desc->count = count;
  desc->elements = static_cast<gss_OID>(alloc.allocateNoThrow(count * sizeof(gss_OID_desc)));
  if (desc->elements == nullptr) {
    alloc.deallocate(desc);
    return;
  }
  // Just the descriptors are copied, and the destructor frees no element bytes; these stay with
  // the Oid objects, so set must outlive this object unchanged.
  for (std::size_t i = 0; i < count; ++i) desc->elements[i] = (*set)[i].getOidDesc();
  m_MechSet = desc;
}

GssMechSet::~GssMechSet() {
  if (m_MechSet == nullptr) return;
  m_Allocator.deallocate(m_MechSet->elements);
  m_Allocator.deallocate(m_MechSet);
}

}  // namespace GSS
}  // namespace Authentication

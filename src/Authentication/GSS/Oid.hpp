#pragma once
// GSS object identifiers and mechanism sets.
//
// Oid holds one identifier as the GSS-API library takes it: a gss_OID_desc
// whose elements are the DER contents octets (no tag, no length octets). It
// is built from dotted text ("1.2.840.113554.1.2.2") or copied from a
// library descriptor, and shown as a known name or dotted text. The object
// owns its element bytes. An OID without elements (an invalid text, or a
// failed allocation) equals nothing and is never contained in a set.
//
// Sets travel as shared vectors of Oid (OidSetPtr). GssMechSet lends such a
// vector to the library as a gss_OID_set: its descriptors point at the
// vector's element bytes, so the vector must outlive the GssMechSet.
// Oid values belong to one holder; shared vectors are not modified once
// handed out. Nothing here locks.

#include <gssapi/gssapi.h>

#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {
namespace GSS {

class GssMechSet;

class Oid {
 public:
  // Dotted decimal text; empty when the text is null or invalid.
  Oid(const char* text, viz::allocator& alloc);
  Oid(const gss_OID_desc& desc, viz::allocator& alloc);
  // desc must not be null.
  Oid(gss_OID desc, viz::allocator& alloc);
  // Copies onto other's allocator.
  Oid(const Oid& other);
  Oid& operator=(const Oid& other);
  ~Oid();

  // Equal lengths, both with elements, equal bytes.
  bool equals(const gss_OID_desc* desc) const;
  bool equals(const Oid& other) const;
  // The text is parsed with this OID's allocator; an invalid text equals nothing.
  bool equals(const char* text) const;
  // False for a missing or empty set.
  bool containedIn(const viz::smart_ptr<viz::vector<Oid> >& set) const;

  // The known name, else the dotted text; replaces out. Callers pass an
  // empty string.
  void toString(viz::string& out) const;
  // The name from the names table; out is emptied for an empty OID and left
  // unchanged when no row matches.
  void toName(viz::string& out) const;
  // The dotted text (empty for an empty OID or a first byte of 120 and more).
  void toASN1(viz::string& out) const;

  gss_OID_desc getOidDesc() const { return m_OidDesc; }
  // For the library, which takes a non-constant pointer but does not write.
  gss_OID getOidDescPtr() const { return const_cast<gss_OID>(&m_OidDesc); }
  viz::allocator& getAllocator() const { return m_Allocator; }

  // A new empty shared vector; missing when it cannot be allocated.
  static viz::smart_ptr<viz::vector<Oid> > createSet(viz::allocator& alloc);
  // A new shared vector holding copies of set's OIDs (empty for a null set).
  // Throws viz::bad_alloc.
  static viz::smart_ptr<viz::vector<Oid> > createSet(const gss_OID_set_desc* set,
                                                     viz::allocator& alloc);
  // A GssMechSet over set (which must be present and outlive it); missing
  // when it cannot be allocated.
  static viz::smart_ptr<GssMechSet> createTmpMechSet(viz::smart_ptr<viz::vector<Oid> >& set,
                                                     viz::allocator& alloc);

 private:
  void copyFrom(const gss_OID_desc& desc);
  void release();

  viz::allocator& m_Allocator;
  gss_OID_desc m_OidDesc;
};

typedef viz::smart_ptr<viz::vector<Oid> > OidSetPtr;

// One row of the names table; the table ends with a row of length 0.
struct OidName {
  gss_OID_desc m_OidDesc;
  const char* m_Name;
};
extern const OidName OidNames[];

class GssMechSet {
 public:
  // set must be present; its OIDs must outlive this object. A set that
  // cannot be allocated, or an empty vector, leaves getMechSet null.
  GssMechSet(const OidSetPtr& set, viz::allocator& alloc);
  GssMechSet(const GssMechSet&) = delete;
  GssMechSet& operator=(const GssMechSet&) = delete;
  ~GssMechSet();

  gss_OID_set getMechSet() const { return m_MechSet; }

 private:
  viz::allocator& m_Allocator;
  gss_OID_set m_MechSet;
};

}  // namespace GSS
}  // namespace Authentication

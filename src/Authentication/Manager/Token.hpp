#pragma once
// Authentication::Token: the message of the Kerberos method "GSS", a
// parameter list in the authentication codec (see Codec.hpp for the
// framing). Every token starts with two parameters; what follows depends
// on the type:
//
//   #  content                          bytes
//   1  mechanism OID                    dotted text, no NUL
//                                       ("1.2.840.113554.1.2.2": 20 bytes)
//   2  type                             exactly 1 byte (Type below)
//   3+ by type:
//      1 SPN request      name-type OID text; the client's principal
//      2 SPN reply        name-type OID text; service principal; logon
//                         name (may be empty)
//      3 unestablished    the initiator's GSS-API token
//      4 unestablished    the acceptor's GSS-API token, only when not empty
//        reply
//      5 established      the initiator's last GSS-API token, when any
//      6 established      the acceptor's GSS-API token, only when not empty
//        reply
//      7 connect reply    the session cookie (32 hex characters) or empty
//
// Example, the client's closing token (type 5, no GSS-API output), 25 bytes:
//   02 00 | 14 "1.2.840.113554.1.2.2" | 01 05
// inside the method envelope ("GSS", then the token), 32 bytes:
//   02 00 | 03 "GSS" | 19 <the 25 bytes>
//
// GSS-API tokens travel exactly as the library made them. Readers walk the
// parameters in order and return false at the end of the list without
// moving; nothing throws but viz::bad_alloc from the writers. One thread at
// a time.

#include <cstddef>
#include <cstdint>

#include "Authentication/Common/Buffer.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {

class Codec;
namespace GSS {
class Oid;
}  // namespace GSS

class Token {
 public:
  // One byte on the wire; every byte value is read as it is.
  enum Type : std::uint8_t {
    TypeReject = 0,
    TypeServicePrincipalNameRequest = 1,
    TypeServicePrincipalNameReply = 2,
    TypeUnestablishedRequest = 3,
    TypeUnestablishedReply = 4,
    TypeEstablishedRequest = 5,
    TypeEstablishedReply = 6,
    TypeConnectReply = 7
  };

  // An empty token for writing, owning its buffer.
  static viz::smart_ptr<Token> create(viz::allocator& alloc);
  // Reads data in place: no copy and no validation, so only for bytes of
  // trusted origin; data must outlive the token.
  static viz::smart_ptr<Token> create(const void* data, std::size_t length,
                                      viz::allocator& alloc);

  explicit Token(viz::allocator& alloc);
  Token(const void* data, std::size_t length, viz::allocator& alloc);
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  ~Token();

  // Replaces the content by a validated copy of received bytes. Null or 0
  // bytes: false, content kept. Bytes the codec refuses: false, the token
  // is then empty.
  bool assign(const void* data, std::size_t length);
  bool assign(const Common::Buffer& buffer);

  // Writers append one parameter; false leaves earlier ones in place.
  // An empty or invalid OID writes nothing (false).
  bool writeOid(const viz::smart_ptr<GSS::Oid>& oid);
  bool writeType(Type type);
  // An empty name writes nothing (false).
  bool writeName(const viz::string& name);
  // Null writes nothing (false); non-null with 0 writes an empty parameter.
  bool writeParameter(const void* data, std::size_t length);
  bool writeParameter(const Common::Buffer& buffer);

  // The next parameter's text as a new OID (empty when the text is no
  // OID); false at the end or when memory runs out.
  bool readOid(viz::smart_ptr<GSS::Oid>& oid, viz::allocator& alloc);
  // type becomes TypeReject first; a parameter that is not exactly one byte
  // is refused and not consumed. Any byte value is read as it is.
  bool readType(Type& type);
  bool readName(viz::string& name);
  // The parameter plus one NUL that counts in the length; on failure the
  // string is released and the pointer null.
  bool readName(viz::smart_ptr<viz::string>& name);
  // The next parameter's length, not consumed.
  bool readParameter(std::size_t& length);
  // Copies the next parameter into data, which must hold it.
  bool readParameter(void* data, std::size_t& length);
  bool readParameter(Common::Buffer& buffer);
  // The next parameter in place, valid while the token lives.
  bool getParameter(void*& data, std::size_t& length);
  bool getParameter(Common::Buffer& buffer);
  // The whole encoding written so far; false while nothing was written.
  bool read(void*& data, std::size_t& length);
  bool read(Common::Buffer& buffer);

 private:
  viz::allocator& m_Allocator;
  viz::smart_ptr<Codec> m_pCodec;
};

}  // namespace Authentication

#pragma once
// TROBIX::KuvoStreamHandle: one stream request of the server (a read or a
// write request part) as the client keeps it while serving it: the Kuvo
// table id, the rows asked for and the mask, copied out of the reply.
//
// A request part's data: bytes 0-3 the table id (little-endian), the rest
// the mask; its argument count the rows (-2: RESET). A mask longer than the
// handle's 128 bytes is cut on copying and marked (`maskFits` false): the
// server's request must then be refused, never served with part of its
// mask. A plain value type.

#include <cstdint>

namespace Communication {
namespace Protocol {
class Part;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

namespace Conversion {
class Translator;
}  // namespace Conversion

class KuvoStreamHandle {
 public:
  static constexpr std::int32_t RESET = -2;
  static constexpr std::int32_t kMaxMaskLength = 128;

  KuvoStreamHandle() = default;
  explicit KuvoStreamHandle(const Communication::Protocol::Part& request);
  KuvoStreamHandle(const KuvoStreamHandle&) = default;
  KuvoStreamHandle& operator=(const KuvoStreamHandle&) = default;

  std::int32_t getKuvoTabID() const { return m_kuvotabid; }
  // The mask, or null when the request has none.
  const unsigned char* getMask() const { return m_masklength == 0 ? nullptr : m_mask; }
  // The request's mask length, also when it did not fit.
  std::int32_t getMaskLength() const { return m_masklength; }
  bool maskFits() const { return m_masklength <= kMaxMaskLength; }
  std::int32_t getRequestedRows() const { return m_requestedrows; }
  // The translator of the stream parameter serving the request; borrowed
  // from the statement's parse information.
  const Conversion::Translator* getTranslator() const { return m_translator; }
  void setTranslator(const Conversion::Translator* translator) { m_translator = translator; }

 private:
  std::int32_t m_kuvotabid = 0;
  std::int32_t m_masklength = 0;
  std::int32_t m_requestedrows = 0;
  const Conversion::Translator* m_translator = nullptr;
  unsigned char m_mask[kMaxMaskLength] = {};
};

}  // namespace TROBIX

#include "Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.hpp"

#include <cstring>

#include "api/Communication/Protocol/Part.hpp"

namespace TROBIX {

namespace {

constexpr unsigned kTableIdSize = 4;

}  // namespace

KuvoStreamHandle::KuvoStreamHandle(const Communication::Protocol::Part& request)
    : m_requestedrows(request.getSignedArgumentCount()) {
  const unsigned length = request.getLength();
  if (length < kTableIdSize) return;
  const unsigned char* data = request.getReadData();
  std::uint32_t id = 0;
  for (unsigned i = 0; i < kTableIdSize; ++i) id |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  m_kuvotabid = static_cast<std::int32_t>(id);
  const unsigned masklength = length - kTableIdSize;
  // Lengths beyond the 32-bit signed range cannot come from a part that
  // fits a packet; kept as "does not fit" all the same.
  m_masklength = masklength > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(masklength);
  const unsigned copied = masklength < static_cast<unsigned>(kMaxMaskLength) ? masklength : kMaxMaskLength;
  if (copied > 0) std::memcpy(m_mask, data + kTableIdSize, copied);
}

}  // namespace TROBIX

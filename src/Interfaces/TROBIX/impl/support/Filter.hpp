#pragma once
// `Communication::Raw::Filter`: a stream over a predecessor stream (not
// owned), such as the TLS filter over the client socket. By default it
// reports the predecessor's mode and encryption.

#include "Interfaces/TROBIX/impl/support/Stream.hpp"

namespace Communication {
namespace Raw {

class Filter : public Stream {
 public:
  explicit Filter(Stream& predecessor) : m_Predecessor(&predecessor) {}

  Mode getMode() const override { return m_Predecessor->getMode(); }
  bool isEncrypted() const override { return m_Predecessor->isEncrypted(); }

 protected:
  Stream* m_Predecessor;
};

}  // namespace Raw
}  // namespace Communication

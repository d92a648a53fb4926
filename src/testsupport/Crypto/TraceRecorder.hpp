#pragma once
// testsupport::CryptoTraceRecorder: records the crypto trace topics
// (TRACE_CRYPTO and TRACE_CRYPTO_SSL_PACKET) at the level given while
// installed. One per test; not for use across threads.

#include "Crypto/Common/Tracing.hpp"
#include "testsupport/TopicTraceRecorder.hpp"

namespace testsupport {

class CryptoTraceRecorder : public TopicTraceRecorder {
 public:
  explicit CryptoTraceRecorder(Diagnose::TraceLevel level)
      : TopicTraceRecorder({&TRACE_CRYPTO, &TRACE_CRYPTO_SSL_PACKET}, level) {}
};

// The crypto topics and the closed library's own (TRACE_AMBC), where its
// stand-in reports the arguments of each call.
class AmbcTraceRecorder : public TopicTraceRecorder {
 public:
  explicit AmbcTraceRecorder(Diagnose::TraceLevel level)
      : TopicTraceRecorder({&TRACE_CRYPTO, &TRACE_CRYPTO_SSL_PACKET, &TRACE_AMBC}, level) {}
};

}  // namespace testsupport

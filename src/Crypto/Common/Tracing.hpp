#pragma once
// The trace topics of the crypto code. They are registered while the module's
// static objects are built; every crypto class writes under TRACE_CRYPTO,
// the TLS engines and filter under TRACE_CRYPTO_SSL_PACKET.

#include "BasisClient/Diagnose/TraceTopic.hpp"

extern Diagnose::TraceTopic TRACE_CRYPTO;
extern Diagnose::TraceTopic TRACE_CRYPTO_QWDL;
extern Diagnose::TraceTopic TRACE_CRYPTO_SSL_PACKET;
extern Diagnose::TraceTopic TRACE_AMBC;

#include "BasisClient/Diagnose/TraceStream.hpp"

// Writes one line `EXPR` (a chain of << operands) at LEVEL when TOPIC is on.
#define CRYPTO_TRACE(TOPIC, LEVEL, EXPR)                                     \
  do {                                                                       \
    if ((TOPIC).isTraceActive(LEVEL)) {                                      \
      Diagnose::TraceStream cryptoTraceStream_((TOPIC), (LEVEL), __FILE__, __LINE__); \
      cryptoTraceStream_ << EXPR;                                            \
    }                                                                        \
  } while (false)

/*
 * Defines the two trace topics and initialises them from a static object's constructor, so no
 * explicit call is needed.
 */
#include "Authentication/Common/Tracing.hpp"

Diagnose::TraceTopic TRACE_AUTHENTICATION = Diagnose::makeTraceTopic(
    "Authentication", "Detailed information about authentication processes");
Diagnose::TraceTopic TRACE_AUTHENTICATION_CODEC = Diagnose::makeTraceTopic(
    "AuthenticationCodec", "Detailed information about authentication SQL codec");

namespace {

class AuthenticationTraceInitializer {
 public:
  AuthenticationTraceInitializer() {
    TRACE_AUTHENTICATION.init();
    TRACE_AUTHENTICATION_CODEC.init();
  }
};
// Defined after both topics, because statics in one source file are initialised in order of
// definition.
const AuthenticationTraceInitializer kAuthenticationTraceInstance;

}  // namespace

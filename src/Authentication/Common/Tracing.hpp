#pragma once
// The trace topics of the authentication component: "Authentication" for
// the methods and managers (and the codec's errors and warnings),
// "AuthenticationCodec" for the codec's detailed lines. Both start at level
// 0 and are registered while the module's static objects are built.

#include "BasisClient/Diagnose/TraceTopic.hpp"

extern Diagnose::TraceTopic TRACE_AUTHENTICATION;
extern Diagnose::TraceTopic TRACE_AUTHENTICATION_CODEC;

#pragma once
// The component's check of an internal invariant: raises
// Diagnose::AssertError with the condition's text when it does not hold.

#include "BasisClient/Diagnose/Assert.hpp"

#define UNIFIEDTABLE_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : Diagnose::AssertError::triggerAssert(#cond, __FILE__, __LINE__))

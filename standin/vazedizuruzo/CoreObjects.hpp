#pragma once
// How the core's units see OpenSSL objects: a certificate handle is an X509,
// and OpenSSL's typed stacks are read through the untyped calls of the table
// (the typed macros would link OpenSSL). Only units that include
// CoreInternal.hpp may include this.

#include "CoreInternal.hpp"

namespace standin {

inline X509* certificateOf(void* handle) { return static_cast<X509*>(handle); }

template <class T>
int stackCount(const T* stack) {
  return O(OPENSSL_sk_num)(reinterpret_cast<const OPENSSL_STACK*>(stack));
}
template <class R, class T>
R* stackAt(const T* stack, int i) {
  return static_cast<R*>(O(OPENSSL_sk_value)(reinterpret_cast<const OPENSSL_STACK*>(stack), i));
}

}  // namespace standin

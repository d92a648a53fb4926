#pragma once
// Stored password verifiers on the server: Manager::Checker compares a plain
// password with a stored verifier, Manager::Generator makes the verifier to
// store for a new password (a SCRAMSHA256 verifier: "$1", salt, stored key).
//
// Checker: initialize; setHashedVerifier (the methods that cannot read the
// verifier are dropped); setPlainVerifier; evaluate. Generator: initialize;
// setPlainVerifier; getHashedVerifier. Failures are false results; nothing
// is thrown but viz::bad_alloc. One thread at a time.

#include <cstddef>

#include "Authentication/Manager/Manager.hpp"

namespace Authentication {

class Manager::Checker : public Manager {
 public:
  // alloc must outlive the manager.
  explicit Checker(viz::allocator& alloc) : Manager(alloc) {}

  Type getType() override { return TypeChecker; }
  bool isAuthenticated() override { return anyMethodAuthenticated(); }

  bool setHashedVerifier(const void* data, std::size_t length);
  bool setPlainVerifier(const void* data, std::size_t length) {
    return passPlainVerifier(data, length);
  }
  bool setPlainVerifier(const char* text) { return passPlainVerifier(text); }
  // True (StatusComplete) when a method finds the password matches the
  // verifier; false with StatusError otherwise.
  bool evaluate(Status& status);
  // Unlinks and destroys method; nothing when it is not listed.
  void removeMethod(Method* method);
};

class Manager::Generator : public Manager {
 public:
  // alloc must outlive the manager.
  explicit Generator(viz::allocator& alloc) : Manager(alloc) {}

  Type getType() override { return TypeGenerator; }

  bool setPlainVerifier(const void* data, std::size_t length) {
    return passPlainVerifier(data, length);
  }
  // The first verifier a method makes (fresh salt); owned by the method and
  // valid while the generator lives.
  bool getHashedVerifier(void*& data, std::size_t& length);
};

}  // namespace Authentication

#pragma once
// The fuzz harness of the server-side manager: arbitrary bytes as the
// client's authenticate and connect requests of one logon, through
// Manager::Acceptor (setInputToken and evaluate over both rounds) with fake
// host hooks installed, so every acceptor's parsing is reached.
//
// Test code only: it installs fakes while it runs.
//
// Input: a 16-bit little-endian length n, then n bytes of the first request,
// then the connect request (the rest). A short input is all first request.

#include <cstddef>
#include <cstdint>

#include "Authentication/Manager/ManagerAcceptor.hpp"
#include "Authentication/Manager/ManagerChecker.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace fuzz {

struct AcceptorRun {
  bool firstAccepted;    // setInputToken took the first request
  bool firstEvaluated;   // evaluate succeeded on it
  bool connectEvaluated; // evaluateConnectRequest succeeded
  // Promises that hold whatever the input: a successful step has an output
  // token, a failed one none and StatusError.
  bool consistent;
};

namespace impl {

inline viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// A stored verifier for the password "pw", made once; the generator that
// owns it lives to the end of the process.
struct Environment {
  Environment() : verifier(nullptr), verifierLength(0) {
    generator = Manager::createGenerator(alloc());
    if (generator->initialize(true) && generator->setPlainVerifier("pw", 2)) {
      generator->getHashedVerifier(verifier, verifierLength);
    }
  }
  Manager::Generator* generator;
  void* verifier;
  std::size_t verifierLength;
};

inline Environment& environment() {
  static Environment* env = new Environment();  // lives to the end of the process
  return *env;
}

inline bool stepConsistent(Manager::Acceptor& acceptor, bool ok, Manager::Status status) {
  void* out = nullptr;
  std::size_t outLength = 0;
  acceptor.getOutputToken(out, outLength);
  if (!ok) return status == Manager::StatusError && out == nullptr && outLength == 0;
  return out != nullptr && outLength >= 2;
}

}  // namespace impl

inline AcceptorRun exerciseAcceptor(const std::uint8_t* data, std::size_t size) {
  using namespace impl;
  Environment& env = environment();
  // Fakes for this run only, so that the harness also runs among unit tests.
  testing::ScopedCatalog catalog;
  catalog->users.insert("ALICE");
  testing::ScopedSAMLAuthenticator saml;
  testing::ScopedZemLogonManager zem;
  AcceptorRun run{false, false, false, true};
  std::size_t firstLength = size;
  const std::uint8_t* first = data;
  const std::uint8_t* second = nullptr;
  std::size_t secondLength = 0;
  if (size >= 2) {
    const std::size_t n = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
    first = data + 2;
    firstLength = n <= size - 2 ? n : size - 2;
    second = first + firstLength;
    secondLength = size - 2 - firstLength;
  }
  Manager::Acceptor* acceptor = Manager::createAcceptor(alloc(), false);
  if (acceptor->initialize(false)) {
    run.firstAccepted = acceptor->setInputToken(first, firstLength);
    if (run.firstAccepted) {
      if (env.verifier != nullptr) acceptor->setHashedVerifier(env.verifier, env.verifierLength);
      Manager::Status status = Manager::StatusInitial;
      run.firstEvaluated = acceptor->evaluate(status);
      run.consistent = run.consistent && stepConsistent(*acceptor, run.firstEvaluated, status);
      if (acceptor->setInputToken(second, secondLength)) {
        run.connectEvaluated = acceptor->evaluateConnectRequest(status, "os", "hostA", "4711");
        run.consistent =
            run.consistent && stepConsistent(*acceptor, run.connectEvaluated, status);
      }
      acceptor->isAuthenticated();
    }
  }
  Manager::destroy(acceptor);
  return run;
}

}  // namespace fuzz
}  // namespace Authentication

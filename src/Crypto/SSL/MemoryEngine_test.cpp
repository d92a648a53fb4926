#include "Crypto/SSL/MemoryEngine.hpp"
#include "Crypto/SSL/MemoryEngineSteps.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "testsupport/Crypto/FakeContext.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"

namespace Crypto {
namespace SSL {
namespace {

using testsupport::raisedBy;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

const int kHandshake = 300013;
const int kRecord = 300016;
const int kClosedByPeer = 89008;

// A library scripted by the test: what each step answers, what it hands out
// of its write side (at most `room` bytes a call), and what it took in.
class ScriptedEngine final : public MemoryEngine {
 public:
  using MemoryEngine::Manner;
  ScriptedEngine(const ContextHndl& context, const Manner& manner) : MemoryEngine(context, alloc(), manner) {}

  bool initialize() override {
    allocateBuffers();
    return true;
  }
  X509::CertificateHndl getPeerCertificate() override { return X509::CertificateHndl(); }
  char* getCipherSuite(viz::allocator&) override { return nullptr; }
  Type getType() override { return TypeInitiator; }
  void getErrorDescription(viz::string& text) override { text.assign(description.c_str()); }
  void cleanErrorStack() override {}
  Result evaluate(const void* in, std::size_t inLength, const void*& out, std::size_t& outLength) override {
    return evaluateThrough(*this, in, inLength, out, outLength);
  }
  Result encrypt(const void* in, std::size_t inLength, const void*& out, std::size_t& outLength) override {
    return encryptThrough(*this, in, inLength, out, outLength);
  }
  Result decrypt(const void* in, std::size_t inLength, const void*& out, std::size_t& outLength) override {
    return decryptThrough(*this, in, inLength, out, outLength);
  }

  int stepResult = -1;
  int readResult = -1;
  Stall stall = Stall::WantRead;
  std::string output;  // what the write side holds
  std::string taken;   // what the read side took
  int networkWrites = 0;
  int plainWrites = 0;
  std::string description;
  std::string raisedFor;  // which raise hook ran, with its arguments

 protected:
  friend class MemoryEngine;
  // It hands out at most `room` bytes a call, and may hold more.
  static const bool kShortReadEmpties = false;
  int writeNetwork(const void* data, int length) {
    ++networkWrites;
    taken.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
  }
  int readNetwork(void* buffer, int room) {
    const std::size_t n =
        output.size() < static_cast<std::size_t>(room) ? output.size() : static_cast<std::size_t>(room);
    std::memcpy(buffer, output.data(), n);
    output.erase(0, n);
    return static_cast<int>(n);
  }
  int stepHandshake() { return stepResult; }
  int writePlain(const void*, int length) {
    ++plainWrites;
    return length;
  }
  int readPlain(void* buffer, int room) {
    if (readResult > 0) std::memset(buffer, 'p', static_cast<std::size_t>(readResult < room ? readResult : room));
    return readResult;
  }
  Stall stallOf(int) { return stall; }
  void raiseHandshakeFailure(bool initiator, Stall s) override {
    raisedFor = std::string(initiator ? "initiator " : "acceptor ") + std::to_string(static_cast<int>(s));
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), "scripted failure");
  }
  void raiseWriteFailure(std::size_t length, int written) override {
    raisedFor = "write " + std::to_string(length) + " " + std::to_string(written);
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLRecord(), "scripted write failure");
  }
};

// An engine over a context whose configuration does not verify the peer
// (SetUp), or does for the host `target` (makeEngine).
class MemoryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { makeEngine(nullptr); }

  void makeEngine(const char* target,
                  const ScriptedEngine::Manner& manner = ScriptedEngine::Manner{false, false, false}) {
    ConfigurationHndl configuration = Configuration::create(alloc());
    configuration->setExternalCertificateVerificationRequired(target != nullptr);
    if (target != nullptr) configuration->setTargetPrincipalName(target);
    // Another suite's switch may still stand.
    testsupport::FakeContext::failConstruction = false;
    new (m_context, alloc(), sizeof(testsupport::FakeContext))
        testsupport::FakeContext(configuration, EXTERNAL, alloc());
    new (m_engine, alloc(), sizeof(ScriptedEngine)) ScriptedEngine(m_context, manner);
    ASSERT_TRUE(engine().initialize());
  }

  ScriptedEngine& engine() { return static_cast<ScriptedEngine&>(*m_engine); }

  ContextHndl m_context;
  EngineHndl m_engine;
};

typedef MemoryEngine::Result Result;

// Exposes the protected stall values to the tables below.
struct Stalls : MemoryEngine {
  using MemoryEngine::Stall;
};
typedef Stalls::Stall Stall;

TEST_F(MemoryEngineTest, HandshakeStepFollowsTheLibrarysAnswer) {
  struct Case {
    const char* name;
    int stepResult;
    Stall stall;
    Result result;  // when nothing is raised
    int raised;     // error number, 0: none
    bool output;    // the write side's bytes come out
    Result status;  // the handshake status after the step
  };
  const Case kCases[] = {
      {"complete", 1, Stall::Failed, Engine::Finished, 0, true, Engine::Finished},
      {"wants the peer's bytes", -1, Stall::WantRead, Engine::NeedWrap, 0, true, Engine::NeedWrap},
      {"wants to write", -1, Stall::WantWrite, Engine::NeedWrap, 0, true, Engine::NeedWrap},
      {"cannot say", -1, Stall::NoStatus, Engine::NotHandshaking, 0, false, Engine::NotHandshaking},
      {"library error", -1, Stall::Failed, Engine::Ok, kHandshake, false, Engine::NotHandshaking},
      {"peer closed", 0, Stall::PeerClosed, Engine::Ok, kHandshake, false, Engine::NotHandshaking},
      {"other error", -1, Stall::OtherError, Engine::Ok, kHandshake, false, Engine::NotHandshaking},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ScriptedEngine& e = engine();
    e.stepResult = c.stepResult;
    e.stall = c.stall;
    e.output = "flight";
    const void* out = &e;
    std::size_t n = 99;
    Result result = Engine::Ok;
    const testsupport::Raised raised = raisedBy([&] { result = e.evaluate("abc", 3, out, n); });
    EXPECT_EQ("abc", e.taken);
    EXPECT_EQ(c.raised, raised.number) << raised.text;
    if (c.raised == 0) {
      EXPECT_EQ(c.result, result);
      EXPECT_EQ(c.output ? "flight" : "", std::string(static_cast<const char*>(out), n));
      EXPECT_EQ(c.output, out != nullptr);
    } else {
      EXPECT_EQ("initiator " + std::to_string(static_cast<int>(c.stall)), e.raisedFor);
    }
    EXPECT_EQ(c.status, e.getHandshakeStatus());
  }
}

// The host-name check runs once the library completed: in one order after
// the status became Finished and the output was collected, in the other
// before both, so that its raise leaves the status NotHandshaking and the
// last flight unread. Either way the engine is not used again.
TEST_F(MemoryEngineTest, CompletedHandshakeOfAVerifyingInitiatorChecksTheHost) {
  const struct {
    bool checksBeforeFinished;
    const char* target;
    int raised;
    const char* text;
    Result status;     // after the completing step
    const char* left;  // what stays in the library's write side
  } kCases[] = {
      {false, "*", 0, "", Engine::Finished, ""},  // the check is switched off
      {false, "db.example.test", 300015, "could not access peer certificate", Engine::Finished, ""},
      {true, "*", 0, "", Engine::Finished, ""},
      {true, "db.example.test", 300015, "could not access peer certificate", Engine::NotHandshaking, "finished"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.target) + (c.checksBeforeFinished ? " before" : " after"));
    makeEngine(c.target, ScriptedEngine::Manner{c.checksBeforeFinished, false, false});
    ScriptedEngine& e = engine();
    const void* out = nullptr;
    std::size_t n = 0;
    e.output = "hello";
    ASSERT_EQ(Engine::NeedWrap, e.evaluate(nullptr, 0, out, n));
    e.stepResult = 1;
    e.output = "finished";
    Result result = Engine::Ok;
    const testsupport::Raised raised = raisedBy([&] { result = e.evaluate(nullptr, 0, out, n); });
    EXPECT_EQ(c.raised, raised.number);
    EXPECT_EQ(c.text, raised.text);
    if (c.raised == 0) {
      EXPECT_EQ(Engine::Finished, result);
      EXPECT_EQ("finished", std::string(static_cast<const char*>(out), n));
    }
    EXPECT_EQ(c.left, e.output);
    EXPECT_EQ(c.status, e.getHandshakeStatus());
  }
}

// Only a provider whose manner asks for them traces the steps on the packet
// topic; the others keep their traces to failures.
TEST_F(MemoryEngineTest, PacketTracesOnlyWhereTheProviderTracesThem) {
  const char* const kLines[] = {"EXTERNAL: finished handshake", ": SHOULD READ", "EXTERNAL: NOT HANDSHAKING",
                                "BIO_write input(4294967296) != got(-1)"};
  for (bool packetTraces : {false, true}) {
    SCOPED_TRACE(packetTraces);
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
    makeEngine(nullptr, ScriptedEngine::Manner{false, packetTraces, false});
    ScriptedEngine& e = engine();
    const void* out = nullptr;
    std::size_t n = 0;
    e.stepResult = 1;
    EXPECT_EQ(Engine::Finished, e.evaluate(nullptr, 0, out, n));
    e.stall = Stall::WantRead;
    EXPECT_EQ(Engine::NeedUnwrap, e.decrypt(nullptr, 0, out, n));
    EXPECT_EQ(kRecord, raisedBy([&] { e.decrypt("x", std::size_t{1} << 32, out, n); }).number);
    makeEngine(nullptr, ScriptedEngine::Manner{false, packetTraces, false});
    EXPECT_EQ(Engine::NotHandshaking, engine().evaluate("x", std::size_t{1} << 32, out, n));
    for (const char* line : kLines) EXPECT_EQ(packetTraces, trace.contains(line)) << line;
  }
}

TEST_F(MemoryEngineTest, HandshakeStepWithoutInputFeedsNothing) {
  ScriptedEngine& e = engine();
  e.output = "hello";
  const void* out = nullptr;
  std::size_t n = 0;
  EXPECT_EQ(Engine::NeedWrap, e.evaluate(nullptr, 0, out, n));
  EXPECT_EQ(0, e.networkWrites);
  EXPECT_EQ("hello", std::string(static_cast<const char*>(out), n));
}

// A flight longer than the network buffer comes out whole, in order, from
// one step: nothing may stay behind in the library.
TEST_F(MemoryEngineTest, OutputLongerThanTheBufferComesOutWhole) {
  for (std::size_t size : {MemoryEngine::kNetBufferSize - 1, MemoryEngine::kNetBufferSize,
                           MemoryEngine::kNetBufferSize + 1, 3 * MemoryEngine::kNetBufferSize + 7}) {
    SCOPED_TRACE(size);
    SetUp();
    ScriptedEngine& e = engine();
    std::string flight(size, '\0');
    for (std::size_t i = 0; i < size; ++i) flight[i] = static_cast<char>(i * 7 % 251);
    e.output = flight;
    const void* out = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(Engine::NeedWrap, e.evaluate(nullptr, 0, out, n));
    EXPECT_TRUE(flight == std::string(static_cast<const char*>(out), n));
    EXPECT_EQ("", e.output);
  }
}

TEST_F(MemoryEngineTest, RecordOpeningFollowsTheLibrarysAnswer) {
  struct Case {
    const char* name;
    int readResult;
    Stall stall;
    Result result;       // when nothing is raised
    std::size_t length;  // plaintext bytes
    int raised;
    const char* text;
  };
  const Case kCases[] = {
      {"one byte", 1, Stall::Failed, Engine::Ok, 1, 0, ""},
      {"a whole record", 16384, Stall::Failed, Engine::Ok, 16384, 0, ""},
      {"incomplete record", -1, Stall::WantRead, Engine::NeedUnwrap, 0, 0, ""},
      {"close alert", 0, Stall::PeerClosed, Engine::Ok, 0, kClosedByPeer, ""},
      // Nothing opened without asking for more is a failure, never an
      // empty success.
      {"library error", -1, Stall::Failed, Engine::Ok, 0, kRecord, "bad record: MAC mismatch"},
      {"nothing read", 0, Stall::Failed, Engine::Ok, 0, kRecord, "bad record: MAC mismatch"},
      {"wants to write", -1, Stall::WantWrite, Engine::Ok, 0, kRecord, "bad record: MAC mismatch"},
      {"other error", -1, Stall::OtherError, Engine::Ok, 0, kRecord, "bad record: MAC mismatch"},
      {"cannot say", -1, Stall::NoStatus, Engine::Ok, 0, kRecord, "bad record: MAC mismatch"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ScriptedEngine& e = engine();
    e.readResult = c.readResult;
    e.stall = c.stall;
    e.description = "MAC mismatch";
    const void* out = &e;
    std::size_t n = 99;
    Result result = Engine::Closed;
    const testsupport::Raised raised = raisedBy([&] { result = e.decrypt("rec", 3, out, n); });
    EXPECT_EQ("rec", e.taken);
    EXPECT_EQ(c.raised, raised.number);
    EXPECT_EQ(c.text, raised.text);
    if (c.raised == 0) {
      EXPECT_EQ(c.result, result);
      EXPECT_EQ(std::string(c.length, 'p'), std::string(static_cast<const char*>(out), n));
      if (c.length == 0) {
        EXPECT_EQ(nullptr, out);
      }
    }
    // Record errors leave the handshake status alone.
    EXPECT_EQ(Engine::Initializing, e.getHandshakeStatus());
  }
}

// The description follows the error's own words only when there is one.
TEST_F(MemoryEngineTest, RecordErrorTextAddsTheDescriptionWhenThereIsOne) {
  const struct {
    const char* description;
    const char* text;
  } kCases[] = {{"", "bad record"}, {"library line 1,line 2", "bad record: library line 1,line 2"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    ScriptedEngine& e = engine();
    e.description = c.description;
    e.stall = Stall::Failed;
    const void* out = nullptr;
    std::size_t n = 0;
    const testsupport::Raised raised = raisedBy([&] { e.decrypt(nullptr, 0, out, n); });
    EXPECT_EQ(kRecord, raised.number);
    EXPECT_EQ(c.text, raised.text);
  }
}

// The libraries count in an int: a longer input would reach them cut to
// its low bits and look taken whole.
TEST_F(MemoryEngineTest, InputBeyondTheLibrarysCountIsRefusedUntouched) {
  const char bytes[8] = "record!";
  for (std::size_t length : {std::size_t{INT_MAX} + 1, (std::size_t{1} << 32) + 7, SIZE_MAX}) {
    SCOPED_TRACE(length);
    SetUp();
    ScriptedEngine& e = engine();
    e.stepResult = 1;
    e.output = "flight";
    const void* out = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(Engine::NotHandshaking, e.evaluate(bytes, length, out, n));
    EXPECT_EQ(Engine::NotHandshaking, e.getHandshakeStatus());
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, n);
    e.readResult = 5;
    const testsupport::Raised raised = raisedBy([&] { e.decrypt(bytes, length, out, n); });
    EXPECT_EQ(kRecord, raised.number);
    EXPECT_EQ("record not taken", raised.text);
    EXPECT_EQ(0, e.networkWrites);
  }
}

TEST_F(MemoryEngineTest, EncryptTakesAtMostOneRecordWhole) {
  ScriptedEngine& e = engine();
  const std::string plain(MemoryEngine::kPacketBufferSize + 1, 'x');
  const void* out = &e;
  std::size_t n = 99;
  EXPECT_EQ(Engine::Ok, e.encrypt(plain.data(), 0, out, n));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0, e.plainWrites);

  e.output = "sealed";
  EXPECT_EQ(Engine::Ok, e.encrypt(plain.data(), MemoryEngine::kPacketBufferSize, out, n));
  EXPECT_EQ("sealed", std::string(static_cast<const char*>(out), n));
  EXPECT_EQ(1, e.plainWrites);

  // One byte more than a record is refused before the library sees it.
  EXPECT_EQ(kRecord, raisedBy([&] { e.encrypt(plain.data(), plain.size(), out, n); }).number);
  EXPECT_EQ("write 16385 -1", e.raisedFor);
  EXPECT_EQ(1, e.plainWrites);
}

}  // namespace
}  // namespace SSL
}  // namespace Crypto

#pragma once
// Crypto::SSL::MemoryEngine: the record and handshake logic every provider's
// engine shares. Each runs one library TLS connection between two memory
// buffers: the peer's bytes go into the library's read side, and the bytes to
// send come out of its write side into a buffer this class owns. The
// handshake step, record protection, the output buffers and the handshake
// status live here; a provider supplies the library calls, its error texts
// and raises, and its certificate and cipher queries. Outputs point into
// the engine's buffers until its next call. One thread at a time.
//
// The steps reach the library calls through a template parameter, not
// virtual calls, so that a record costs no call beyond the library's own;
// their bodies are in MemoryEngineSteps.hpp, which only the sources of the
// engine classes include.

#include <cstddef>

#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"
#include "viz/base/allocator.hpp"

namespace Crypto {
namespace SSL {

class MemoryEngine : public Engine {
 public:
  // The most plaintext one encrypt takes and one decrypt gives back.
  static const std::size_t kPacketBufferSize = 16384;
  // The network buffer's first size: one record of kPacketBufferSize
  // plaintext bytes with its header, MAC and padding. A longer handshake
  // flight grows it.
  static const std::size_t kNetBufferSize = kPacketBufferSize + 1024;

  ~MemoryEngine() override;

  // A new engine of the provider's class ProviderEngine (its Initiator or
  // Acceptor, EngineRole below) for `type`, from `allocator`, holding a
  // handle to `context`, and initialised; raises ErrorSSLCreateEngine
  // (300012) without a text for another type or when initialize returns
  // false.
  template <class ProviderEngine>
  static EngineHndl create(const ContextHndl& context, Type type, viz::allocator& allocator);

  // Builds the library objects; false (the context then raises 300012) when
  // the library refuses one.
  virtual bool initialize() = 0;

  Result getHandshakeStatus() override { return m_HandshakeStatus; }
  std::size_t getPacketBufferSize() override { return kPacketBufferSize; }
  ContextHndl getContext() override { return m_hContext; }
  ConfigurationHndl getConfiguration() override;

 protected:
  // What the providers do differently around the shared steps. Constant
  // for a provider's engines; none of it is read on the record path
  // unless a record fails.
  struct Manner {
    // The completed handshake's checks run before the status becomes
    // Finished and before its last output is collected; else after both.
    bool checksBeforeFinished;
    // Each handshake outcome, a record that needs more input and input the
    // library refused are traced on TRACE_CRYPTO_SSL_PACKET.
    bool packetTraces;
    // Record errors are traced on TRACE_CRYPTO_SSL_PACKET at level Error;
    // else on TRACE_CRYPTO at level Info.
    bool recordErrorsOnPacketTopic;
  };

  // Holds its own reference on `context`.
  MemoryEngine(const ContextHndl& context, viz::allocator& allocator, const Manner& manner);

  // Why a library call did not complete.
  enum class Stall {
    WantRead,    // it needs more of the peer's bytes
    WantWrite,   // it wants its output sent, or reported no error: go on
    PeerClosed,  // the peer's close alert arrived
    Failed,      // the library reported an error that getErrorDescription tells
    OtherError,  // an error of another kind
    NoStatus     // the library could not say
  };

  // The shared steps, to be called by the provider's overrides of
  // evaluate, encrypt and decrypt with the engine itself as `library`. Its
  // class offers, as plain members (MemoryEngine their friend):
  //   int writeNetwork(const void* data, int length): into the library's
  //     read side; the count it took.
  //   int readNetwork(void* buffer, int room): out of its write side; the
  //     count read, 0 or less when empty.
  //   int stepHandshake(): the library's connect (initiator) or accept
  //     (acceptor); 1 when complete.
  //   int writePlain(const void* data, int length), int readPlain(void*
  //     buffer, int room): record protection, the library's results.
  //   Stall stallOf(int result): what the last call's `result` means.
  //   static const bool kShortReadEmpties: whether a readNetwork that gives
  //     less than `room` leaves the write side empty, which saves the call
  //     that would find it so.
  // Lengths given to them are at most INT_MAX.

  // One handshake step: the input goes to the library, which goes on with
  // its connect or accept. NeedWrap (send the output, feed the peer's next
  // bytes) while it goes on; Finished once complete, with what the library
  // still wrote (a client's Finished message). Input the library does not
  // take whole, or a library that cannot tell why it stopped, ends the
  // handshake as NotHandshaking without raising; a library error sets
  // NotHandshaking and raises the provider's error. On completion the
  // provider's checks and, for an initiator that verifies, the host-name
  // check run and raise on a mismatch: before the status becomes Finished
  // when the provider's Manner says so (a raise then leaves it
  // NotHandshaking and the last flight unread), else after it and after
  // the output was collected.
  template <class Library>
  Result evaluateThrough(Library& library, const void* inputData, std::size_t inputLength, const void*& outputData,
                         std::size_t& outputLength);
  // Protects at most kPacketBufferSize bytes (0 bytes: Ok, no output);
  // a library that does not take them all raises the provider's error.
  template <class Library>
  Result encryptThrough(Library& library, const void* inputData, std::size_t inputLength, const void*& outputData,
                        std::size_t& outputLength);
  // Opens one record: Ok with its plaintext, NeedUnwrap when it is
  // incomplete. Input the library does not take whole, a bad record
  // or an alert raises ErrorSSLRecord (300016); the peer's close alert
  // raises the socket's "closed by peer" (89008).
  template <class Library>
  Result decryptThrough(Library& library, const void* inputData, std::size_t inputLength, const void*& outputData,
                        std::size_t& outputLength);

  // Runs once the library completed the handshake, right before the
  // host-name check; raises when the provider refuses the peer. None by
  // default.
  virtual void checkCompletedHandshake() {}
  // The handshake failed (`stall` is PeerClosed, Failed or OtherError; the
  // status is already NotHandshaking): trace and raise the provider's error.
  [[noreturn]] virtual void raiseHandshakeFailure(bool initiator, Stall stall) = 0;
  // encrypt's library took `written` of `length` bytes (-1: more than one
  // record, not offered): raise the provider's error.
  [[noreturn]] virtual void raiseWriteFailure(std::size_t length, int written) = 0;

  // Whether the context's configuration asks to verify the peer.
  bool verificationRequired();
  // The trace name of the context's type.
  const char* contextTypeName() const;
  // The output buffers; initialize calls it once the library objects exist.
  void allocateBuffers();
  // A zero-terminated copy of `name` from `allocator` (the caller frees it).
  static char* copyName(const char* name, viz::allocator& allocator);
  // Raises ErrorSSLRecord (300016) with `what`, followed by ": " and
  // the provider's error description when there is one.
  [[noreturn]] void raiseRecordError(const char* what);

  const ContextHndl m_hContext;

 private:
  // Hands everything the library wrote out, growing the network buffer when
  // a handshake flight is longer than it: nothing may stay behind.
  template <class Library>
  void drainOutput(Library& library, const void*& outputData, std::size_t& outputLength);
  // Whether the library took all `length` bytes into its read side;
  // `taken` is its count, or -1 for a length its int cannot hold (which
  // would reach it cut to the low bits and look taken whole).
  template <class Library>
  bool feedNetwork(Library& library, const void* data, std::size_t length, int& taken);
  // The network buffer grown to twice its size, keeping its first `length`
  // bytes.
  void growNetBuffer(std::size_t length);

  // The cold ends of the steps, shared by every instance of them.
  // Input the library refused during the handshake: NotHandshaking.
  Result refuseHandshakeInput();
  // The checks of a completed handshake (checkCompletedHandshake, then the
  // host). `beforeFinished`: the status is NotHandshaking while they run
  // and Finished once they passed.
  void checkCompletion(bool beforeFinished);
  void traceFinished();
  // A step that stopped with `stall` other than WantRead or WantWrite.
  Result failHandshake(Stall stall);
  // encrypt's library took `written` of `length`.
  [[noreturn]] void failWrite(std::size_t length, int written);
  // decrypt's library did not take `length` bytes, only `taken`.
  [[noreturn]] void refuseRecord(std::size_t length, int taken);
  // decrypt's library gave no plaintext, for `stall`: NeedUnwrap, or a
  // raise.
  Result recordWithoutPlaintext(Stall stall);
  // The host-name check of a completed handshake: initiators that verify.
  void checkHost();
  static void requireInitialized(EngineHndl& engine);

  const Manner m_Manner;
  Result m_HandshakeStatus;
  unsigned char* m_AppData;
  unsigned char* m_NetData;
  std::size_t m_NetCapacity;
};

// The two final classes of a provider's engine class (its Initiator and
// Acceptor), which differ only in their role.
template <class ProviderEngine, Engine::Type kRole>
class EngineRole final : public ProviderEngine {
 public:
  using ProviderEngine::ProviderEngine;
  Engine::Type getType() override { return kRole; }
};

template <class ProviderEngine>
EngineHndl MemoryEngine::create(const ContextHndl& context, Type type, viz::allocator& allocator) {
  typedef typename ProviderEngine::Initiator Initiator;
  typedef typename ProviderEngine::Acceptor Acceptor;
  EngineHndl engine;
  if (type == TypeInitiator) {
    new (engine, allocator, sizeof(Initiator)) Initiator(context, allocator);
  } else if (type == TypeAcceptor) {
    new (engine, allocator, sizeof(Acceptor)) Acceptor(context, allocator);
  }
  requireInitialized(engine);
  return engine;
}

}  // namespace SSL
}  // namespace Crypto

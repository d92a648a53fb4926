#pragma once
// Crypto::SSL::Filter: TLS between a connection's stream and the wire
// protocol. After the handshake (connect on the initiator, accept on the
// acceptor) send protects plaintext in records of at most the engine's
// packet size, and receive reads whole records (header first, so it never
// reads beyond the record it opens) and hands out their plaintext, keeping
// what the caller had no room for. Before the handshake has finished, send
// and receive raise: nothing goes out unprotected. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "Crypto/Configuration/ConfigurationHndl.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"
#include "Crypto/SSL/Types.hpp"
#include "Interfaces/TROBIX/impl/support/Filter.hpp"

namespace viz {
class allocator;
}

namespace Crypto {
namespace SSL {

class Filter : public Communication::Raw::Filter {
 public:
  enum Type { TypeInitiator = 0, TypeAcceptor = 1 };
  class Initiator;
  class Acceptor;

  // A new filter from `allocator` over `predecessor`, with the context of
  // `ctype` taken from `configuration` at once; null for an unknown type.
  // The caller destroys it through its destructor and returns the memory.
  static Filter* create(Communication::Raw::Stream& predecessor, Type type, ContextType ctype,
                        const ConfigurationHndl& configuration, viz::allocator& allocator);

  ~Filter() override;

  std::size_t send(const void* data, std::size_t length, std::int64_t& time) override;
  std::size_t send(const struct iovec* buffers, int count, std::int64_t& time) override;
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override;
  std::size_t receive(void* data, std::size_t length, Mode mode, std::int64_t& time) override;
  void shutdown() override {}
  bool isEncrypted() const override { return true; }
  void waitMessage(std::uint32_t milliseconds) override;
  void setTimeout(std::uint32_t milliseconds) override { m_Predecessor->setTimeout(milliseconds); }
  EngineHndl getEngine() const { return m_hEngine; }

 protected:
  Filter(Communication::Raw::Stream& predecessor, Type type, const ConfigurationHndl& configuration,
         const ContextHndl& context, viz::allocator& allocator);

  bool established() const;
  // Writes all `length` bytes to the predecessor.
  void sendAll(const void* data, std::size_t length, std::int64_t& time);
  // Reads exactly `length` bytes; false when a non-blocking predecessor had
  // none at the start.
  bool receiveExactly(unsigned char* data, std::size_t length, std::int64_t& time, bool mayStop);
  // Makes m_Record hold at least `length` bytes (its contents are lost).
  void reserveRecord(std::size_t length);
  // Reads one whole record into m_Record; false as receiveExactly.
  bool readRecord(std::int64_t& time, bool mayStop);
  std::size_t handOut(void* data, std::size_t length);
  EngineHndl makeEngine(Engine::Type type);
  const char* typeName() const;

  ConfigurationHndl m_hConfiguration;
  ContextHndl m_hContext;
  EngineHndl m_hEngine;
  unsigned char* m_AppData;  // plaintext not yet handed out, owned
  std::size_t m_AppOffset;
  std::size_t m_AppLength;
  std::size_t m_AppCapacity;
  unsigned char* m_Record;  // the record being read, owned
  std::size_t m_RecordCapacity;
  std::size_t m_RecordLength;
  viz::allocator& m_Allocator;
  Type m_Type;
};

class Filter::Initiator final : public Filter {
 public:
  using Filter::Filter;
  // The whole client handshake. Raises 300012 when the engine cannot be made
  // or a step fails without its own exception; engine and socket exceptions
  // pass through.
  void connect() override;
  void accept(const void*, std::size_t) override {}
};

class Filter::Acceptor final : public Filter {
 public:
  using Filter::Filter;
  void connect() override {}
  // The server handshake; `data` holds bytes already read from the peer.
  void accept(const void* data, std::size_t length) override;
};

}  // namespace SSL
}  // namespace Crypto

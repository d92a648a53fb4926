/*
 * Carries one TLS step at a time between the caller's memory and a `library` object: input is fed
 * in first, then the library steps the handshake, seals or opens, and what it wants to send is
 * collected. Handshake and encryption results point into m_NetData, decrypted bytes into
 * m_AppData, so a later step that fills the same buffer overwrites them. The steps clear both
 * output arguments up front, because drainOutput leaves them alone when it reads nothing.
 */
#pragma once
// The bodies of MemoryEngine's shared steps, for the sources of the engine
// classes that instantiate them with their own library calls. The cold
// ends (failures, traces, checks) stay out of line in MemoryEngine.cpp, so
// that each instance holds only the record path.

#include <climits>
#include <cstddef>
#include <cstring>

#include "Crypto/SSL/MemoryEngine.hpp"

namespace Crypto {
namespace SSL {

template <class Library>
bool MemoryEngine::feedNetwork(Library& library, const void* data, std::size_t length, int& taken) {
  // The library counts in int: a length of 2^32 + 7 would be cast to 7 and pass the comparison
  // below as taken whole.
  if (length > static_cast<std::size_t>(INT_MAX)) {
    taken = -1;
    return false;
  }
  taken = library.writeNetwork(data, static_cast<int>(length));
  return taken == static_cast<int>(length);
}

template <class Library>
void MemoryEngine::drainOutput(Library& library, const void*& outputData, std::size_t& outputLength) {
  std::size_t length = 0;
  for (;;) {
    // Growing before the read keeps `room` above zero; a request for no bytes would end the loop
    // with output still waiting. The bytes already read must survive the growth, since later reads
    // append to them.
    if (length == m_NetCapacity) growNetBuffer(length);
    const std::size_t room = m_NetCapacity - length;
    const int asked = room < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(room) : INT_MAX;
    const int n = library.readNetwork(m_NetData + length, asked);
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
    // Where a short read means empty, 60 bytes for 100 asked ends the loop without another call.
    if (Library::kShortReadEmpties && n < asked) break;
  }
  if (length > 0) {
    outputData = m_NetData;
    outputLength = length;
  }
}

template <class Library>
Engine::Result MemoryEngine::evaluateThrough(Library& library, const void* inputData, std::size_t inputLength,
                                             const void*& outputData, std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  int taken = 0;
  if (inputData != nullptr && inputLength != 0 && !feedNetwork(library, inputData, inputLength, taken)) {
    return refuseHandshakeInput();
  }
  const int result = library.stepHandshake();
  if (result == 1) {
    if (m_Manner.checksBeforeFinished) {
      checkCompletion(true);
      drainOutput(library, outputData, outputLength);
    } else {
      m_HandshakeStatus = Finished;
      // A TLS 1.3 client's Finished leaves with this step: collect it before
      // any check, the caller sends it.
      drainOutput(library, outputData, outputLength);
      checkCompletion(false);
    }
    traceFinished();
    return m_HandshakeStatus;
  }
  const Stall stall = library.stallOf(result);
  // Both wants give NeedWrap, even if the drain then finds no bytes and the output stays null.
  // Other stalls leave before the drain.
  if (stall != Stall::WantRead && stall != Stall::WantWrite) return failHandshake(stall);
  m_HandshakeStatus = NeedWrap;
  drainOutput(library, outputData, outputLength);
  return m_HandshakeStatus;
}

template <class Library>
Engine::Result MemoryEngine::encryptThrough(Library& library, const void* inputData, std::size_t inputLength,
                                            const void*& outputData, std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  if (inputLength == 0) return Ok;
  // The limit also keeps the cast to int exact. A longer input is not shown to the library, and -1
  // serves as its count.
  const int written = inputLength <= kPacketBufferSize ? library.writePlain(inputData, static_cast<int>(inputLength))
                                                       : -1;
  if (written != static_cast<int>(inputLength)) failWrite(inputLength, written);
  drainOutput(library, outputData, outputLength);
  return Ok;
}

template <class Library>
Engine::Result MemoryEngine::decryptThrough(Library& library, const void* inputData, std::size_t inputLength,
                                            const void*& outputData, std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  int taken = 0;
  // A call without input still goes on to read, so it can fetch plaintext the library already
  // holds.
  if (inputData != nullptr && inputLength != 0 && !feedNetwork(library, inputData, inputLength, taken)) {
    refuseRecord(inputLength, taken);
  }
  const int n = library.readPlain(m_AppData, static_cast<int>(kPacketBufferSize));
  if (n > 0) {
    outputData = m_AppData;
    outputLength = static_cast<std::size_t>(n);
    return Ok;
  }
  return recordWithoutPlaintext(library.stallOf(n));
}

}  // namespace SSL
}  // namespace Crypto

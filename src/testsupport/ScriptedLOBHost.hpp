#pragma once
// A LOB host for tests, read and write host at once as a prepared statement
// is: every handle call answers what the test set and is recorded.
// Header-only; for tests only.

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"

namespace TROBIX {
namespace testsupport {

class ScriptedLOBHost : public ReadLOBHost, public WriteLOBHost {
 public:
  // `allocator` must outlive the host.
  explicit ScriptedLOBHost(viz::allocator& allocator)
      : LOBHost(allocator), ReadLOBHost(allocator), WriteLOBHost(allocator) {}
  ~ScriptedLOBHost() override { clearReadLOBs(); }

  TROBIX_Retcode closeLOB(LOB*) override {
    ++closes;
    return closeResult;
  }
  TROBIX_Retcode getData(LOB*, void* data, TROBIX_Length* lengthindicator, TROBIX_Length, TROBIX_Length* posindicator,
                         bool, bool) override {
    readFrom = *posindicator;
    if (content != nullptr) std::memcpy(data, content, static_cast<std::size_t>(delivered));
    *lengthindicator = delivered;
    *posindicator += advance;
    return readResult;
  }
  TROBIX_Retcode getData(LOB*, void*, TROBIX_Length* lengthindicator, TROBIX_Length, TROBIX_Length*, void*,
                         TROBIX_Length, TROBIX_Length* patternPosition, bool, bool) override {
    if (lengthindicator != nullptr) *lengthindicator = delivered;
    if (patternPosition != nullptr) *patternPosition = found;
    return readResult;
  }
  TROBIX_Length getLength(LOB*) override { return length; }
  TROBIX_Retcode fetchLOBChunk(ReadLOB&, Conversion::TranslatorItem&) override { return TROBIX_NOT_OK; }
  TROBIX_Retcode setKeepAlive(bool, LOBOwner**, LOB**, bool) override { return TROBIX_NOT_OK; }
  TROBIX_Retcode putData(LOB*, void*, TROBIX_Length*) override { return writeResult; }
  TROBIX_Retcode putData(LOB*, void*, TROBIX_Length*, TROBIX_StringEncodingType::Encoding) override {
    return writeResult;
  }

  // What the next read answers: its result, the bytes it delivered and how
  // far it moved the position.
  TROBIX_Retcode readResult = TROBIX_OK;
  TROBIX_Length delivered = 0;
  const void* content = nullptr;  // copied into the buffer, delivered bytes of it
  TROBIX_Length advance = 0;
  TROBIX_Length found = 0;
  TROBIX_Length length = 0;
  TROBIX_Retcode writeResult = TROBIX_OK;
  TROBIX_Retcode closeResult = TROBIX_OK;
  // What the handle passed and how often it closed.
  TROBIX_Length readFrom = 0;
  int closes = 0;
};

// A statement-like item of a connection whose read and write host is one
// scripted host; both must outlive it.
class ScriptedLOBItem : public ConnectionItem {
 public:
  ScriptedLOBItem(Connection& connection, ScriptedLOBHost& host) : ConnectionItem(connection), m_host(host) {}
  ReadLOBHost* getGetvalHost() override { return &m_host; }
  WriteLOBHost* getPutvalHost() override { return &m_host; }
  // The script answers for a connection that never opened.
  TROBIX_Retcode assertOpenForLOB(const void*) override { return TROBIX_OK; }

 private:
  ScriptedLOBHost& m_host;
};

}  // namespace testsupport
}  // namespace TROBIX

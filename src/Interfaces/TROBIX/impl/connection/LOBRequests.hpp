#pragma once
// TROBIX::LOBRequests: the ReadLOB and FindLOB round trips of a connection,
// on the session of a LOB's locator, for every read host (row sets,
// prepared statements, the kept-alive LOBs). Built and sent through the
// connection's round trip; it holds nothing but the connection, which must
// outlive it.

#include <cstdint>

#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

class Connection;
class ReadLOB;
class ReadLOBHost;

namespace Conversion {
class TranslatorItem;
}  // namespace Conversion

class LOBRequests {
 public:
  explicit LOBRequests(Connection& connection) : m_connection(connection) {}

  // One ReadLOB round trip for the chunk readlob asks for, the reply applied
  // to it as a reader of `host`; the bytes received are counted on the
  // connection. Never repeated after a lost exchange (the locator dies with
  // its session). TROBIX_OK, or TROBIX_NOT_OK with the reason on citem.
  TROBIX_Retcode readChunk(ReadLOBHost& host, ReadLOB& readlob, Conversion::TranslatorItem& citem);
  // readChunk counting nothing: `received` gets the reply part's bytes for
  // the caller's own counter.
  TROBIX_Retcode readChunk(ReadLOBHost& host, ReadLOB& readlob, Conversion::TranslatorItem& citem,
                           std::uint32_t& received);
  // One FindLOB round trip for `pattern` (patternLength bytes, in the
  // encoding of the LOB host type `hosttype`; bytes for a BLOB) from the
  // 1-based `start`: TROBIX_OK with the 1-based match in `position`,
  // TROBIX_NO_DATA_FOUND when absent, TROBIX_NOT_OK with the reason on citem.
  TROBIX_Retcode find(ReadLOB& readlob, TROBIX_HostType hosttype, const void* pattern, TROBIX_Length patternLength,
                      TROBIX_Length start, Conversion::TranslatorItem& citem, TROBIX_Length& position);

 private:
  Connection& m_connection;
};

}  // namespace TROBIX

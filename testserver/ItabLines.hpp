#pragma once
// How the test server reads and writes the lines of an internal table.
// The client leaves the meaning of a line to the server; this one reads a
// field at its offset by its Kuvo type and maps it to the SQLite value of
// position col_pos (a parameter of an insert or update, a column of a
// query):
//   TYPC       fixed UCS-2 of fsize bytes, padded with blanks
//   TYPINT1    1 byte unsigned; TYPINT2, TYPINT, TYPINT8 2, 4, 8 bytes
//              signed, little-endian; TYPFLOAT an 8-byte double
//   TYPCSTRING two 8-byte words: offset and length in bytes of UCS-2 text
//              in the chunk's string segment
// Other types are refused, box fields skipped. Box segments have no
// meaning here: the session keeps those it is sent, in order, and returns
// them byte for byte as the box segment of the first chunk of each query.

#include <cstdint>
#include <string>
#include <vector>

#include "Parameters.hpp"
#include "api/Communication/Protocol/Part.hpp"

struct sqlite3_stmt;

namespace TestServer {

struct ItabField {
  bool isBox = false;
  std::uint8_t kuvoType = 0;
  std::uint32_t fsize = 0;
  std::uint32_t offset = 0;
  std::int32_t colPos = 0;
};

// Where a chunk lies: the caller's segment with shared memory, else the
// socket (`shared` false).
struct ItabArea {
  bool shared = false;
  std::int32_t shmId = -1;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

struct ItabTable {
  std::uint32_t lsize = 0;
  std::vector<ItabField> fields;
};

// The description of a Bdx request metadata part; false with `error`.
bool readBdxRequestMetadata(const Communication::Protocol::Part& part, ItabTable& table, ItabArea& area,
                            std::string& error);
// The description of a table-description part and of a shared-memory part.
bool readTableDescription(const Communication::Protocol::Part& part, ItabTable& table, std::string& error);
bool readShmPart(const Communication::Protocol::Part& part, ItabArea& area, std::string& error);
// Every field's type and place within a line; false with `error`.
bool checkFields(const ItabTable& table, std::string& error);

// One decompressed chunk as the server sees it.
struct ItabChunk {
  std::uint32_t rows = 0;
  bool boxComplete = true;
  bool stringComplete = true;
  Bytes table;
  Bytes boxes;
  Bytes strings;
};

// The chunk of a socket request: the header, then the segments by their
// order and sizes. False with `error` for anything that does not hold up.
bool readSocketChunk(const unsigned char* chunk, std::uint64_t length, ItabChunk& out, std::string& error);
// The chunk the caller left at the start of `area` (`size` bytes), read in
// place by its offsets.
bool readAreaChunk(const unsigned char* area, std::uint64_t size, ItabChunk& out, std::string& error);

// The parameter values of line `line`; false with `error`.
bool lineValues(const ItabTable& table, const ItabChunk& chunk, std::uint32_t line,
                std::vector<std::pair<int, ParamValue>>& values, std::string& error);
// Appends the current row of `statement` as one line.
bool appendLine(const ItabTable& table, sqlite3_stmt* statement, ItabChunk& chunk, std::string& error);

// The result chunk's image: the header (with `lastRow` at byte 64 when
// `prefix` is 72), segments at their offsets (table after the prefix,
// boxes and strings each rounded up to 8 after the one before);
// compressedChunk gives the socket form, every segment as an 8-byte length
// and its stream, in the order table, boxes, strings.
Bytes chunkImage(const ItabChunk& chunk, std::uint64_t prefix, bool last);
Bytes compressedChunk(const ItabChunk& chunk, std::uint64_t prefix, bool last);

}  // namespace TestServer

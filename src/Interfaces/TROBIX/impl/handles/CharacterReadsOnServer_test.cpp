// Character values with characters outside the basic plane read against the
// loopback server through every road: a column read piece by piece with
// getObject, a bound column, and a LOB handle. Every piece holds whole
// characters of its encoding (bytes for BINARY, which may cut anywhere),
// the pieces join to the value, and a buffer too small for the next
// character ends the read with an error after what came before it.
// The expected bytes are made here from the code points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/CodePoints.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

typedef std::vector<std::uint32_t> CodePoints;

// a U+1F600 b, and a U+1F600 b é € U+1F600 U+1F600 c.
const CodePoints kShort = {0x61, 0x1F600, 0x62};
const CodePoints kLong = {0x61, 0x1F600, 0x62, 0xE9, 0x20AC, 0x1F600, 0x1F600, 0x63};

constexpr TROBIX_Length kMaxBuffer = 24;

using testsupport::unit;
using testsupport::utf16;
using testsupport::utf8;

typedef testsupport::TextForm Form;

struct Encoding {
  Form form;
  TROBIX_HostType type;
  TROBIX_HostType lobtype;  // the LOB handle's host type; 0: no handle reads it
  const char* name;
  int terminator;           // bytes
};

const Encoding kEncodings[] = {
    {Form::Binary, TROBIX_HOSTTYPE_BINARY, TROBIX_HOSTTYPE_BLOB, "BINARY", 0},
    {Form::Utf8, TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_UTF8_LOB, "UTF8", 1},
    {Form::Cesu8, TROBIX_HOSTTYPE_CESU8, TROBIX_HostType(0), "CESU8", 1},
    {Form::Ucs2Be, TROBIX_HOSTTYPE_UCS2_BE, TROBIX_HOSTTYPE_UCS2_LOB, "UCS2 BE", 2},
    {Form::Ucs2Le, TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, "UCS2 LE", 2},
    {Form::Ucs4Be, TROBIX_HOSTTYPE_UCS4_BE, TROBIX_HostType(0), "UCS4 BE", 4},
    {Form::Ucs4Le, TROBIX_HOSTTYPE_UCS4_LE, TROBIX_HostType(0), "UCS4 LE", 4},
};

std::vector<std::string> atomsOf(const CodePoints& value, Form form) { return testsupport::textAtoms(value, form); }
std::string cesu8Hex(const CodePoints& value) { return testsupport::cesu8Literal(value); }

// What one read of `atoms` from `next` on should give into `room` bytes.
struct Piece {
  std::string bytes;       // the whole atoms that fit
  std::size_t taken = 0;   // their number
  std::size_t rest = 0;    // bytes of all atoms from `next` on
};
Piece pieceOf(const std::vector<std::string>& atoms, std::size_t next, TROBIX_Length room) {
  Piece piece;
  bool full = false;
  for (std::size_t i = next; i < atoms.size(); ++i) {
    piece.rest += atoms[i].size();
    if (full || piece.bytes.size() + atoms[i].size() > static_cast<std::size_t>(room)) {
      full = true;
      continue;
    }
    piece.bytes += atoms[i];
    ++piece.taken;
  }
  return piece;
}

struct Column {
  const char* name;
  int index;
  bool lob;
};
const Column kColumns[] = {{"NCLOB", 1, true}, {"CLOB", 2, true}, {"NVARCHAR", 3, false}};

// Every encoding a road takes (`handles`: those of a LOB handle), with and
// without a terminator, into buffers of 1 to kMaxBuffer bytes: f(encoding,
// terminate, size, what). A buffer with no room beside the terminator only
// asks for the length: left out unless `lengthOnly`.
template <class F>
void forEachBuffer(const Column& column, const char* road, bool handles, F f, bool lengthOnly = false) {
  for (const Encoding& encoding : kEncodings) {
    // CESU-8 is no host type of a LOB column.
    if (column.lob && encoding.form == Form::Cesu8) continue;
    if (handles && encoding.lobtype == TROBIX_HostType(0)) continue;
    for (bool terminate : {false, true}) {
      if (terminate && encoding.form == Form::Binary) continue;
      for (TROBIX_Length size = lengthOnly ? 0 : 1; size <= kMaxBuffer; ++size) {
        if (terminate && size < encoding.terminator + (lengthOnly ? 0 : 1)) continue;
        f(encoding, terminate, size,
          std::string(column.name) + road + encoding.name + " into " + std::to_string(size) +
              (terminate ? " terminated" : ""));
      }
    }
  }
}

class CharacterReadsOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    // A row brings a few bytes of a LOB value: the rest comes in chunks
    // whose ends fall inside characters and between the halves of pairs.
    o.lobInlineSize = 5;
    return o;
  }
  CharacterReadsOnServer() : ExportedConnectionOnServer(options()) {}
  // `inlineSize` bytes of a LOB value come with its row; when the whole value
  // does, every read has its rest at hand.
  explicit CharacterReadsOnServer(std::size_t inlineSize) : ExportedConnectionOnServer(options(inlineSize)) {
    restAtHand = inlineSize >= 64;
  }
  static TestServer::Server::Options options(std::size_t inlineSize) {
    TestServer::Server::Options o;
    o.lobInlineSize = inlineSize;
    return o;
  }
  // A LOB read that does not end may answer -4 (no total) for the rest's
  // length where it cannot count it: in UTF-8 always, as a read that
  // delivers does, in UCS-4 only where the rest is not at hand.
  bool mayLeaveUncounted(const Encoding& encoding) const {
    return encoding.form == Form::Utf8 || encoding.form == Form::Binary ||
           (!restAtHand && (encoding.form == Form::Ucs4Be || encoding.form == Form::Ucs4Le));
  }
  bool restAtHand = false;
  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    run("CREATE TABLE T (ID INT, N NCLOB, C CLOB, V NVARCHAR(40))");
    const CodePoints* values[] = {&kShort, &kLong};
    for (int row = 0; row < 2; ++row) {
      const std::string hex = cesu8Hex(*values[row]);
      run("INSERT INTO T VALUES (" + std::to_string(row + 1) + ", " + hex + ", " + hex + ", " + hex + ")");
    }
  }
  TROBIX_ResultSet* select() {
    EXPECT_EQ(TROBIX_OK, statement->execute("SELECT N, C, V FROM T ORDER BY ID")) << errorOf(statement);
    return statement->getResultSet();
  }
  // read(rows, value) on each row of a new result, the row's value given.
  template <class Read>
  void forEachRow(Read read) {
    TROBIX_ResultSet* rows = select();
    ASSERT_NE(nullptr, rows);
    for (const CodePoints* value : {&kShort, &kLong}) {
      SCOPED_TRACE("value of " + std::to_string(value->size()));
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      read(rows, *value);
    }
  }

  // One read after another through `read` (buffer, its size) until the
  // read ends, each checked against the pieces the atoms make.
  template <class Read>
  void expectPieces(const std::vector<std::string>& atoms, const Encoding& encoding, bool lob, TROBIX_Length size,
                    bool terminate, Read read, TROBIX_ConnectionItem* item) {
    const TROBIX_Length room = terminate ? size - encoding.terminator : size;
    std::size_t next = 0;
    for (int call = 0; call < 64; ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      std::string buffer(static_cast<std::size_t>(size), 'x');
      TROBIX_Length indicator = 0;
      const TROBIX_Retcode rc = read(&buffer[0], size, indicator);
      const Piece piece = pieceOf(atoms, next, room);
      if (room == 0) {
        // Only the length asked for: the rest's, as a read that delivers
        // would give it.
        ASSERT_EQ(TROBIX_DATA_TRUNC, rc) << errorOf(item);
        if (!(lob && indicator == -4 && mayLeaveUncounted(encoding))) {
          EXPECT_EQ(static_cast<TROBIX_Length>(piece.rest), indicator);
        }
        // Asked again, it would answer the same for ever: refused, for a
        // LOB column as for any other.
        EXPECT_EQ(TROBIX_NOT_OK, read(&buffer[0], size, indicator));
        EXPECT_EQ(-10401, item->error().getErrorCode()) << errorOf(item);
        return;
      }
      if (piece.taken == 0 && next < atoms.size()) {
        // The next character does not fit into an empty buffer.
        EXPECT_EQ(TROBIX_NOT_OK, rc);
        EXPECT_EQ(lob ? -10401 : -10427, item->error().getErrorCode()) << errorOf(item);
        return;
      }
      const bool last = next + piece.taken == atoms.size();
      ASSERT_EQ(last ? TROBIX_OK : TROBIX_DATA_TRUNC, rc) << errorOf(item);
      EXPECT_EQ(piece.bytes, buffer.substr(0, piece.bytes.size()));
      if (terminate) {
        EXPECT_EQ(std::string(static_cast<std::size_t>(encoding.terminator), '\0'),
                  buffer.substr(piece.bytes.size(), static_cast<std::size_t>(encoding.terminator)));
      } else if (!last) {
        // A piece that stops short of its buffer says so with zero bytes,
        // in the whole units of its encoding.
        const std::size_t unit = encoding.terminator == 0 ? 1 : static_cast<std::size_t>(encoding.terminator);
        const std::size_t units = static_cast<std::size_t>(room) / unit * unit;
        EXPECT_EQ(std::string(units - piece.bytes.size(), '\0'),
                  buffer.substr(piece.bytes.size(), units - piece.bytes.size()));
      }
      // The rest's length; a LOB read that cannot count it says so.
      const bool uncounted = lob && !last && indicator == -4 && mayLeaveUncounted(encoding);
      if (!uncounted) {
        EXPECT_EQ(static_cast<TROBIX_Length>(last ? piece.bytes.size() : piece.rest), indicator);
      }
      next += piece.taken;
      if (last) return;
    }
    ADD_FAILURE() << "the read does not end";
  }

  // getObject of each column piece by piece, in every encoding and buffer
  // size.
  void expectColumnReadsInPieces() {
    for (const Column& column : kColumns) {
      forEachBuffer(column, " as ", false,
                    [&](const Encoding& encoding, bool terminate, TROBIX_Length size, const std::string& what) {
                      SCOPED_TRACE(what);
                      forEachRow([&](TROBIX_ResultSet* rows, const CodePoints& value) {
                        expectPieces(
                            atomsOf(value, encoding.form), encoding, column.lob, size, terminate,
                            [&](char* buffer, TROBIX_Length length, TROBIX_Length& indicator) {
                              return rows->getObject(column.index, encoding.type, buffer, &indicator, length,
                                                     terminate);
                            },
                            rows);
                      });
                    },
                    true);
    }
  }
};

// getObject of a column piece by piece, in every encoding and buffer size.
TEST_F(CharacterReadsOnServer, AColumnReadInPiecesJoinsToTheValue) {
  expectColumnReadsInPieces();
}

// A LOB handle's getData piece by piece, in the encodings of its host types.
TEST_F(CharacterReadsOnServer, ALOBHandleReadInPiecesJoinsToTheValue) {
  for (const Column& column : kColumns) {
    if (!column.lob) continue;
    forEachBuffer(column, " handle as ", true,
                  [&](const Encoding& encoding, bool terminate, TROBIX_Length size, const std::string& what) {
                    SCOPED_TRACE(what);
                    forEachRow([&](TROBIX_ResultSet* rows, const CodePoints& value) {
                      TROBIX_LOB lob;
                      TROBIX_Length lobindicator = 0;
                      ASSERT_EQ(TROBIX_OK, rows->getObject(column.index, encoding.lobtype, &lob, &lobindicator,
                                                           sizeof lob, false))
                          << errorOf(rows);
                      expectPieces(
                          atomsOf(value, encoding.form), encoding, true, size, terminate,
                          [&](char* buffer, TROBIX_Length length, TROBIX_Length& indicator) {
                            return lob.getData(buffer, &indicator, length, terminate);
                          },
                          rows);
                    });
                  },
                  true);
  }
}

// A binary read of a handle goes on inside the character its last piece
// cut only when it carries on the handle's series; a read from a position,
// the read at a match and the first read of a new handle start at their
// character.
TEST_F(CharacterReadsOnServer, AHandleReadFromAPositionStartsAtItsCharacter) {
  TROBIX_ResultSet* rows = select();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  const std::vector<std::string> bytes = atomsOf(kLong, Form::Binary);
  // The CESU-8 bytes from position 2 (the pair's first half) and from 5 (é).
  const std::string pair = bytes[1] + bytes[2] + bytes[3];
  const std::string acute = bytes[8] + bytes[9];
  TROBIX_LOB lob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false))
      << errorOf(rows);
  char buffer[8] = {};
  ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 2, 2, false)) << errorOf(rows);
  EXPECT_EQ(pair.substr(0, 2), std::string(buffer, 2));
  ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 3, 2, false)) << errorOf(rows);
  EXPECT_EQ(pair, std::string(buffer, 3));

  ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 1, 5, false)) << errorOf(rows);
  EXPECT_EQ(acute.substr(0, 1), std::string(buffer, 1));
  TROBIX_Length found = 0;
  ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 2, 1, const_cast<char*>(acute.data()), 2, &found,
                                           false))
      << errorOf(rows);
  EXPECT_EQ(5, found);
  EXPECT_EQ(acute, std::string(buffer, 2));

  // A column read cuts the pair; a new handle reads from the pair's start.
  ASSERT_EQ(TROBIX_DATA_TRUNC, rows->getObject(1, TROBIX_HOSTTYPE_BINARY, buffer, &indicator, 2, 2, false))
      << errorOf(rows);
  EXPECT_EQ(pair.substr(0, 2), std::string(buffer, 2));
  TROBIX_LOB fresh;
  ASSERT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_BLOB, &fresh, &indicator, sizeof fresh, false))
      << errorOf(rows);
  ASSERT_EQ(TROBIX_DATA_TRUNC, fresh.getData(buffer, &indicator, 4, false)) << errorOf(rows);
  EXPECT_EQ(bytes[0] + pair, std::string(buffer, 4));
}

// The same with the whole of each LOB value in its row: every read has the
// rest at hand, and a UCS-4 read counts it.
class CharacterReadsWholeInRowOnServer : public CharacterReadsOnServer {
 protected:
  CharacterReadsWholeInRowOnServer() : CharacterReadsOnServer(1024) {}
};

TEST_F(CharacterReadsWholeInRowOnServer, AColumnReadInPiecesCountsTheRest) {
  expectColumnReadsInPieces();
}

// Bound columns: one read per row, the first piece of the value.
TEST_F(CharacterReadsOnServer, ABoundColumnHoldsTheFirstPiece) {
  for (const Column& column : kColumns) {
    forEachBuffer(column, " bound as ", false, [&](const Encoding& encoding, bool terminate, TROBIX_Length size,
                                                  const std::string& what) {
      SCOPED_TRACE(what);
      TROBIX_ResultSet* rows = select();
      ASSERT_NE(nullptr, rows);
      std::string buffers(2 * static_cast<std::size_t>(size), 'x');
      TROBIX_Length indicators[2] = {0, 0};
      ASSERT_EQ(TROBIX_OK, rows->bindColumn(static_cast<unsigned>(column.index), encoding.type, &buffers[0],
                                            indicators, size, terminate))
          << errorOf(rows);
      ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(2));
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      TROBIX_RowSet* rowset = rows->getRowSet();
      ASSERT_NE(nullptr, rowset);
      const TROBIX_Retcode fetched = rowset->fetch();
      const TROBIX_Int4* status = rowset->getRowStatus();
      ASSERT_NE(nullptr, status);
      const TROBIX_Length room = terminate ? size - encoding.terminator : size;
      const CodePoints* values[] = {&kShort, &kLong};
      for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        const Piece piece = pieceOf(atomsOf(*values[row], encoding.form), 0, room);
        const std::string buffer = buffers.substr(static_cast<std::size_t>(row * size),
                                                  static_cast<std::size_t>(size));
        const bool whole = piece.bytes.size() == piece.rest;
        // A bound buffer is read once: one too small for the first
        // character reports the truncation with the length it needs.
        EXPECT_EQ(whole ? TROBIX_OK : TROBIX_DATA_TRUNC, status[row]);
        EXPECT_EQ(piece.bytes, buffer.substr(0, piece.bytes.size()));
        const bool uncounted = column.lob && !whole && indicators[row] == -4 &&
                               encoding.form != Form::Ucs2Be && encoding.form != Form::Ucs2Le;
        if (!uncounted) {
          EXPECT_EQ(static_cast<TROBIX_Length>(whole ? piece.bytes.size() : piece.rest), indicators[row]);
        }
        if (terminate) {
          EXPECT_EQ(std::string(static_cast<std::size_t>(encoding.terminator), '\0'),
                    buffer.substr(piece.bytes.size(), static_cast<std::size_t>(encoding.terminator)));
        }
      }
      // The fill's result is the worst of its rows'.
      TROBIX_Int4 worst = TROBIX_OK;
      for (int row = 0; row < 2; ++row) {
        if (status[row] == TROBIX_NOT_OK || (status[row] == TROBIX_DATA_TRUNC && worst == TROBIX_OK))
          worst = status[row];
      }
      EXPECT_EQ(worst, static_cast<TROBIX_Int4>(fetched)) << errorOf(rows);
      ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
    });
  }
}

}  // namespace
}  // namespace TROBIX

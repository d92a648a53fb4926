// Read loops against the loopback server in every result layout and both
// byte orders: every text host type and BINARY, buffers of 1 to 8 bytes with
// and without terminator, an NVARCHAR and an NCLOB of the same text. Each
// loop is run to its end, and must end within a bound: with the whole value,
// or where the buffer cannot hold the next character, or on a length query
// asked again. Text a host type cannot hold, and a text read after a BINARY
// piece that cut a character, are refused at any buffer size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/CodePoints.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

using testsupport::unit;
using testsupport::utf16;
using testsupport::utf8;

typedef std::vector<std::uint32_t> CodePoints;

struct Layout {
  const char* name;
  bool columnar;
  bool rowSlot;
  bool bigEndian;
};

const Layout kLayouts[] = {
    {"classic", false, false, false},
    {"columnar", true, false, false},
    {"row-slot", false, true, false},
    {"classic, big-endian", false, false, true},
    {"columnar, big-endian", true, false, true},
    {"row-slot, big-endian", false, true, true},
};

// One session on a server of its own in one layout.
struct Session {
  explicit Session(const Layout& layout) : server(optionsOf(layout)) {
    EXPECT_TRUE(server.start());
    EXPECT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"},
                                                 {"COLUMNARRESULT", layout.columnar ? "1" : "0"},
                                                 {"ROWSLOTIMAGERESULT", layout.rowSlot ? "1" : "0"}}))
        << client.errorText();
    statement = createStatement(*client.connection);
  }
  ~Session() {
    if (statement != nullptr) releaseStatement(*client.connection, statement);
    server.stop();
  }
  static TestServer::Server::Options optionsOf(const Layout& layout) {
    TestServer::Server::Options options;
    options.bigEndian = layout.bigEndian;
    // A row brings a few bytes of a LOB value; the rest comes in chunks.
    options.lobInlineSize = 5;
    return options;
  }
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                            TROBIX_StringEncodingType::UTF8, true))
        << sql << ": " << client.errorText(statement->error());
  }
  ResultSet* query(const std::string& sql) {
    run(sql);
    return dynamic_cast<ResultSet*>(statement->getResultSet());
  }

  TestServer::Server server;
  testsupport::ConnectionOnServer client;
  Statement* statement = nullptr;
};

enum class Form { Binary, Ascii, Utf8, Cesu8, Ucs2Be, Ucs2Le, Ucs4Be, Ucs4Le };

struct HostType {
  Form form;
  TROBIX_HostType type;
  const char* name;
  int unit;  // bytes of a unit, and of the terminator (none for BINARY)
};

const HostType kHostTypes[] = {
    {Form::Binary, TROBIX_HOSTTYPE_BINARY, "BINARY", 1}, {Form::Ascii, TROBIX_HOSTTYPE_ASCII, "ASCII", 1},
    {Form::Utf8, TROBIX_HOSTTYPE_UTF8, "UTF8", 1},       {Form::Cesu8, TROBIX_HOSTTYPE_CESU8, "CESU8", 1},
    {Form::Ucs2Be, TROBIX_HOSTTYPE_UCS2_BE, "UCS2 BE", 2}, {Form::Ucs2Le, TROBIX_HOSTTYPE_UCS2_LE, "UCS2 LE", 2},
    {Form::Ucs4Be, TROBIX_HOSTTYPE_UCS4_BE, "UCS4 BE", 4}, {Form::Ucs4Le, TROBIX_HOSTTYPE_UCS4_LE, "UCS4 LE", 4},
};

// The smallest parts a piece in `form` holds: CESU-8 bytes for BINARY, a
// UTF-16 unit for UCS-2 and CESU-8, a code point otherwise.
std::vector<std::string> atomsOf(const CodePoints& value, Form form) {
  std::vector<std::string> atoms;
  for (std::uint32_t c : value) {
    switch (form) {
      case Form::Binary:
        for (std::uint32_t u : utf16(c)) {
          for (char b : utf8(u)) atoms.push_back(std::string(1, b));
        }
        break;
      case Form::Ascii:
        atoms.push_back(std::string(1, static_cast<char>(c)));
        break;
      case Form::Utf8:
        atoms.push_back(utf8(c));
        break;
      case Form::Cesu8:
        for (std::uint32_t u : utf16(c)) atoms.push_back(utf8(u));
        break;
      case Form::Ucs2Be:
      case Form::Ucs2Le:
        for (std::uint32_t u : utf16(c)) atoms.push_back(unit(u, 2, form == Form::Ucs2Be));
        break;
      case Form::Ucs4Be:
      case Form::Ucs4Le:
        atoms.push_back(unit(c, 4, form == Form::Ucs4Be));
        break;
    }
  }
  return atoms;
}

std::string cesu8Hex(const CodePoints& value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const std::string& atom : atomsOf(value, Form::Binary)) {
    const unsigned char b = static_cast<unsigned char>(atom[0]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}

// a é € b U+1F600 c, for every host type but ASCII; a é b c d é f for ASCII.
const CodePoints kWide = {0x61, 0xE9, 0x20AC, 0x62, 0x1F600, 0x63};
const CodePoints kLatin = {0x61, 0xE9, 0x62, 0x63, 0x64, 0xE9, 0x66};
// ASCII cannot hold the €.
const CodePoints kUnmappable = {0x61, 0x20AC, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
// é t € x, cut by BINARY pieces.
const CodePoints kCut = {0xE9, 0x74, 0x20AC, 0x78};

// The columns of table R: the same texts as NVARCHAR and as NCLOB.
struct Column {
  int index;
  bool lob;
  const CodePoints* value;
};
const Column kWideColumns[] = {{1, false, &kWide}, {2, true, &kWide}};
const Column kLatinColumns[] = {{3, false, &kLatin}, {4, true, &kLatin}};
const Column kUnmappableColumns[] = {{5, false, &kUnmappable}, {6, true, &kUnmappable}};
const Column kCutColumns[] = {{7, false, &kCut}, {8, true, &kCut}};

ResultSet* selectR(Session& s) {
  s.run("CREATE TABLE R (A NVARCHAR(40), B NCLOB, C NVARCHAR(40), D NCLOB, E NVARCHAR(40), F NCLOB, "
        "G NVARCHAR(40), H NCLOB)");
  std::string values;
  for (const CodePoints* v : {&kWide, &kLatin, &kUnmappable, &kCut}) {
    values += (values.empty() ? "" : ", ") + cesu8Hex(*v) + ", " + cesu8Hex(*v);
  }
  s.run("INSERT INTO R VALUES (" + values + ")");
  ResultSet* rs = s.query("SELECT A, B, C, D, E, F, G, H FROM R");
  EXPECT_NE(nullptr, rs);
  if (rs != nullptr) {
    EXPECT_EQ(TROBIX_OK, rs->next()) << testsupport::ConnectionOnServer::errorText(rs->error());
  }
  return rs;
}

// How the bytes of one piece compare with the atoms from `next` on: the
// number of whole atoms the piece starts with and their bytes.
std::size_t atomsTaken(const std::vector<std::string>& atoms, std::size_t next, TROBIX_Length room,
                       std::string& bytes) {
  std::size_t taken = 0;
  bytes.clear();
  for (std::size_t i = next; i < atoms.size(); ++i) {
    if (static_cast<TROBIX_Length>(bytes.size() + atoms[i].size()) > room) break;
    bytes += atoms[i];
    ++taken;
  }
  return taken;
}

// The room a buffer of `size` bytes gives text in `host`: whole units, less
// the terminator.
TROBIX_Length roomOf(const HostType& host, TROBIX_Length size, bool terminate) {
  const TROBIX_Length units = size / host.unit - (terminate ? 1 : 0);
  return units < 0 ? 0 : units * host.unit;
}

// The loop of the guide, `while (rc == TROBIX_DATA_TRUNC)`, run with a
// bound: each piece must hold the whole characters that fit, and the loop
// must end with the whole value, or with -10401 on a length query asked
// again, or where the buffer has room but too little for the next
// character (-10401 for a LOB, -10427 else).
void expectLoopEnds(ResultSet& rs, const Column& column, const HostType& host, TROBIX_Length size, bool terminate) {
  const std::vector<std::string> atoms = atomsOf(*column.value, host.form);
  const TROBIX_Length room = host.form == Form::Binary ? size : roomOf(host, size, terminate);
  std::size_t next = 0;
  bool lengthAsked = false;
  TROBIX_Length start = 1;  // the first read starts the value anew
  for (int call = 0; call < 64; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size) + 8, 0);
    std::memset(buffer.data() + size, 0x5A, 8);
    TROBIX_Length indicator = 0;
    const TROBIX_Retcode rc = rs.getObject(column.index, buffer.data(), size, host.type, &indicator, terminate,
                                           call == 0 ? &start : nullptr);
    ASSERT_EQ(std::vector<unsigned char>(8, 0x5A), std::vector<unsigned char>(buffer.end() - 8, buffer.end()))
        << "written past the buffer";
    std::string expected;
    const std::size_t taken = atomsTaken(atoms, next, room, expected);
    if (rc == TROBIX_NOT_OK) {
      const int code = rs.error().getErrorCode();
      if (lengthAsked) {
        EXPECT_EQ(-10401, code) << "a length query asked again";
      } else {
        // No room for the next character.
        ASSERT_LT(next, atoms.size());
        EXPECT_EQ(0u, taken) << testsupport::ConnectionOnServer::errorText(rs.error());
        EXPECT_LT(room, 4) << "a buffer with room for four bytes always makes progress";
        if (room > 0) {
          EXPECT_EQ(column.lob ? -10401 : -10427, code);
        }
      }
      return;
    }
    ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc;
    if (rc == TROBIX_DATA_TRUNC && room == 0) {
      // The length query: nothing delivered, the same read again refused.
      EXPECT_FALSE(lengthAsked) << "a length query answered twice";
      lengthAsked = true;
      continue;
    }
    lengthAsked = false;
    EXPECT_EQ(expected, std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(expected.size())));
    next += taken;
    if (rc == TROBIX_OK) {
      EXPECT_EQ(atoms.size(), next) << "OK before the value's end";
      TROBIX_Length after = 0;
      EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs.getObject(column.index, buffer.data(), size, host.type, &after, terminate,
                                                   nullptr));
      return;
    }
    ASSERT_GT(taken, 0u) << "a piece that delivers nothing";
  }
  ADD_FAILURE() << "the read loop does not end";
}

TEST(ResultLayoutsOnServerReadLoops, EveryLoopEndsInEveryHostTypeAndBufferSize) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    ResultSet* rs = selectR(s);
    ASSERT_NE(nullptr, rs);
    for (const HostType& host : kHostTypes) {
      const bool ascii = host.form == Form::Ascii;
      for (const Column& column : ascii ? kLatinColumns : kWideColumns) {
        // CESU-8 is no host type of a LOB column.
        if (column.lob && host.form == Form::Cesu8) continue;
        for (bool terminate : {false, true}) {
          if (terminate && host.form == Form::Binary) continue;
          for (TROBIX_Length size = 1; size <= 8; ++size) {
            SCOPED_TRACE(std::string(column.lob ? "NCLOB" : "NVARCHAR") + " as " + host.name + " into " +
                         std::to_string(size) + (terminate ? " terminated" : ""));
            expectLoopEnds(*rs, column, host, size, terminate);
          }
        }
      }
    }
  }
}

// A character ASCII cannot hold is refused whatever the buffer's size: no
// piece holds a "?" for it, and no loop ends with OK.
TEST(ResultLayoutsOnServerReadLoops, ASCIIRefusesACharacterItCannotHoldAtAnyBufferSize) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    ResultSet* rs = selectR(s);
    ASSERT_NE(nullptr, rs);
    for (const Column& column : kUnmappableColumns) {
      for (bool terminate : {false, true}) {
        for (TROBIX_Length size : {1, 2, 3, 4, 5, 8, 32}) {
          SCOPED_TRACE(std::string(column.lob ? "NCLOB" : "NVARCHAR") + " into " + std::to_string(size) +
                       (terminate ? " terminated" : ""));
          TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
          std::string joined;
          TROBIX_Length start = 1;
          for (int call = 0; call < 32 && rc == TROBIX_DATA_TRUNC; ++call) {
            std::vector<char> buffer(static_cast<std::size_t>(size), 0);
            TROBIX_Length indicator = 0;
            rc = rs->getObject(column.index, buffer.data(), size, TROBIX_HOSTTYPE_ASCII, &indicator, terminate,
                               call == 0 ? &start : nullptr);
            if (rc == TROBIX_DATA_TRUNC) joined += std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
          }
          EXPECT_EQ(TROBIX_NOT_OK, rc) << joined;
          // A buffer with room for the terminator alone asks for the length,
          // and a LOB's is refused when asked again, before any text is read.
          const bool lengthOnly = column.lob && terminate && size == 1;
          EXPECT_EQ(lengthOnly ? -10401 : -10427, rs->error().getErrorCode())
              << testsupport::ConnectionOnServer::errorText(rs->error());
          EXPECT_EQ(std::string::npos, joined.find('?')) << joined;
        }
      }
    }
  }
}

// A text read after a BINARY piece that ended inside a character is refused
// as NVARCHAR refuses it, for an NCLOB too, in every text host type and at
// every cut: it would deliver the character's first bytes twice.
TEST(ResultLayoutsOnServerReadLoops, ATextReadAfterABinaryPieceThatCutACharacterIsRefused) {
  const TROBIX_HostType texts[] = {TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_ASCII, TROBIX_HOSTTYPE_UCS2_LE,
                                   TROBIX_HOSTTYPE_UCS2_BE, TROBIX_HOSTTYPE_UCS4_LE, TROBIX_HOSTTYPE_UCS4_BE};
  // c3 | a9 74 e2 | 82 | ac 78: cuts after 1, 4 and 5 bytes fall inside a
  // character, after 2, 3 and 6 between characters.
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Session s(layout);
    ResultSet* rs = selectR(s);
    ASSERT_NE(nullptr, rs);
    for (const Column& column : kCutColumns) {
      for (const TROBIX_HostType text : texts) {
        for (TROBIX_Length cut = 1; cut <= 6; ++cut) {
          SCOPED_TRACE(std::string(column.lob ? "NCLOB" : "NVARCHAR") + " cut after " + std::to_string(cut) +
                       " bytes, then as host type " + std::to_string(text));
          const bool inside = cut == 1 || cut == 4 || cut == 5;
          char bytes[8] = {};
          TROBIX_Length indicator = 0;
          TROBIX_Length start = 1;
          ASSERT_EQ(TROBIX_DATA_TRUNC,
                    rs->getObject(column.index, bytes, cut, TROBIX_HOSTTYPE_BINARY, &indicator, false, &start))
              << testsupport::ConnectionOnServer::errorText(rs->error());
          char rest[64] = {};
          const TROBIX_Retcode rc = rs->getObject(column.index, rest, sizeof rest, text, &indicator, false, nullptr);
          if (inside) {
            EXPECT_EQ(TROBIX_NOT_OK, rc);
            EXPECT_EQ(-10427, rs->error().getErrorCode()) << testsupport::ConnectionOnServer::errorText(rs->error());
            EXPECT_NE(std::string::npos,
                      std::string(rs->error().getErrorText(Error::NPOS)).find("ended inside a character"))
                << testsupport::ConnectionOnServer::errorText(rs->error());
          } else if (text == TROBIX_HOSTTYPE_UTF8) {
            // The rest of the value, nothing twice.
            EXPECT_EQ(TROBIX_OK, rc) << testsupport::ConnectionOnServer::errorText(rs->error());
            EXPECT_EQ(std::string("\xC3\xA9t\xE2\x82\xACx").substr(static_cast<std::size_t>(cut)),
                      std::string(rest, static_cast<std::size_t>(indicator > 0 ? indicator : 0)));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace TROBIX

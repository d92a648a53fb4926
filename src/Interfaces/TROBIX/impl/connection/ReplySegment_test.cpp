/*
 * Exercises the reading of reply segments from byte images built by hand. Small builders make
 * error entries or options, a part wraps them, replySegment wraps the parts, and the fixture keeps
 * the finished bytes alive while a ReplySegment views them. The table tests run their rows under
 * SCOPED_TRACE, so a failure names its row. Where the transaction action depends on an earlier
 * error, getSQLError first fills an Error from one segment, and that Error is then passed to the
 * reading of a second one. The last two tests cover who gets a ReplyPacket's buffer back and how
 * the readers cope with damaged replies.
 */
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/PartBytes.hpp"
#include "testsupport/ReplySegmentReaders.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::boolOption;
using testsupport::Bytes;
using testsupport::partBytes;
using testsupport::putLE;

// The kind steers the readers: the tests use 5 for an error segment and 2 for an ordinary reply.
// The function code matters to the transaction tests, which derive an action from it when no flags
// part is present.
Bytes replySegment(std::uint8_t kind, std::int16_t functionCode, const std::vector<Bytes>& parts) {
  return testsupport::replySegmentBytes(kind, functionCode, parts);
}

// One error entry: code, position, text length, level, state, text, padding.
Bytes errorEntry(std::int32_t code, std::uint32_t position, std::uint8_t level, const char* state, const char* text) {
  // The fixed fields take 4 + 4 + 4 + 1 + 5 = 18 bytes, and the text follows directly behind them.
  Bytes e;
  putLE(e, static_cast<std::uint32_t>(code), 4);
  putLE(e, position, 4);
  putLE(e, std::strlen(text), 4);
  e.push_back(level);
  // Takes five bytes whatever they hold, so a state of zero bytes can be built; the pointer must
  // therefore reach at least five bytes.
  e.insert(e.end(), state, state + 5);
  e.insert(e.end(), text, text + std::strlen(text));
  // Rounds up to a multiple of 8 with at least one zero byte behind the text. "bad" gives (3 + 26)
  // / 8 * 8 = 24 for 21 bytes used; a six-letter text fills 24 exactly and still grows to 32.
  const std::size_t size = (std::strlen(text) + 26) / 8 * 8;
  e.resize(size, 0);
  return e;
}

// Adds no padding between the pieces. Entries from errorEntry are already padded, so in a pair of
// 24-byte entries the second starts at offset 24.
Bytes concat(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const Bytes& p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ReplySegmentTest : public testsupport::ConnectionFixture {
 protected:
  // The returned segment is a view of m_bytes, not an owner. The next call replaces those bytes,
  // so a segment must be used up before another one is made; the tests do so by calling the reader
  // on the temporary.
  ReplySegment segmentOf(Bytes bytes) {
    m_bytes = std::move(bytes);
    return ReplySegment(P::ReplySegment(m_bytes.data()));
  }
  // Gives an Error without entries, so the counts and indexes a test checks start from zero.
  Error freshError() { return Error(runtime.createSpinlock(allocator), allocator); }
  // Storage behind the views that segmentOf hands out; it has to outlive them.
  Bytes m_bytes;
};

// Runs getSQLError over error parts that are whole, empty, cut short or absent. The entry's level
// picks the severity: 0 a warning, 1 an error, 2 a fatal error. When no entry can be read from an
// error segment, the caller still gets true and one error, -10916.
TEST_F(ReplySegmentTest, SQLErrors) {
  const Bytes warning = errorEntry(100, 0, 0, "01000", "warn");
  const Bytes failure = errorEntry(-10, 3, 1, "HY000", "bad");
  // The state is five zero bytes, which must come back as an empty string and not as a default
  // state.
  const Bytes noState = errorEntry(-7, 1, 2, "\0\0\0\0\0", "x");
  struct Case {
    const char* name;
    Bytes segment;
    bool result;
    std::vector<int> codes;
    std::vector<Severity> severities;
    std::vector<std::string> states;
  };
  // In the row "entry past the part" the second entry is the first 20 bytes of a copy of the
  // first. Its length field still says 3, so it needs 18 + 3 = 21 bytes, and only the first entry
  // is reported although the part announces two.
  const Case cases[] = {
      {"plain reply untouched", replySegment(2, 5, {}), false, {}, {}, {}},
      // A part that names no error still tells of a failure.
      {"no entries", replySegment(5, 5, {partBytes(6, 0, {})}), true, {-10916}, {TROBIX_ERROR_SEVERITY_ERROR},
       {"HY000"}},
      {"one entry", replySegment(5, 5, {partBytes(6, 1, failure)}), true, {-10},
       {TROBIX_ERROR_SEVERITY_ERROR}, {"HY000"}},
      {"two entries in part order", replySegment(5, 5, {partBytes(6, 2, concat({warning, failure}))}), true,
       {100, -10}, {TROBIX_ERROR_SEVERITY_WARNING, TROBIX_ERROR_SEVERITY_ERROR}, {"01000", "HY000"}},
      {"empty state", replySegment(5, 5, {partBytes(6, 1, noState)}), true, {-7}, {TROBIX_ERROR_SEVERITY_FATAL},
       {""}},
      // The second entry claims more text than the part holds: the walk ends before it.
      {"entry past the part", replySegment(5, 5, {partBytes(6, 2, concat({failure, Bytes(failure.begin(), failure.begin() + 20)}))}),
       true, {-10}, {TROBIX_ERROR_SEVERITY_ERROR}, {"HY000"}},
      {"negative count", replySegment(5, 5, {partBytes(6, -3, failure)}), true, {-10916},
       {TROBIX_ERROR_SEVERITY_ERROR}, {"HY000"}},
      {"error segment without error part", replySegment(5, 5, {}), true, {-10916}, {TROBIX_ERROR_SEVERITY_ERROR},
       {"HY000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error = freshError();
    EXPECT_EQ(c.result, segmentOf(c.segment).getSQLError(error, *connection));
    // Must be an ASSERT: the loop below indexes the error's entries by the expected count.
    ASSERT_EQ(c.codes.size(), error.getTotalErrorCount());
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(c.codes[i], error.getErrorCode(i));
      EXPECT_EQ(c.severities[i], error.getSeverity(i));
      // Code -10916 stands for the missing entry and has no state bytes in the segment, so the
      // state listed in those rows is not compared.
      if (c.codes[i] != -10916) {
        EXPECT_EQ(c.states[i], error.getSQLState(i));
      }
    }
  }
  // A separate Error, so that index 0 is this entry and not one left by the table. Text and
  // position are checked here only, as the table has no columns for them.
  Error error = freshError();
  segmentOf(replySegment(5, 5, {partBytes(6, 1, failure)})).getSQLError(error, *connection);
  EXPECT_STREQ("bad", error.getErrorText(0));
  EXPECT_EQ(3, error.getErrorPosition(0));
}

// An error reply that names no readable error is refused as malformed:
// read as it stands it would pass for a success.
TEST_F(ReplySegmentTest, AnErrorPartThatNamesNoErrorIsMalformed) {
  const Bytes failure = errorEntry(-10, 3, 1, "HY000", "bad");
  const Bytes warning = errorEntry(100, 0, 0, "01000", "warn");
  // Argument count -1 with a big count behind it.
  const auto bigCount = [](std::int32_t count, const Bytes& data) {
    // Bytes 2 and 3 of a part hold the argument count; -1 there sends the reader to the 32-bit
    // count in bytes 4 to 7.
    Bytes part = partBytes(6, -1, data);
    // Writes the count lowest byte first, through an unsigned value so that the shifts are well
    // defined for negative counts. For -2000000000, which is 0x88CA6C00, the bytes are 00 6C CA
    // 88.
    for (int b = 0; b < 4; ++b) part[4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> (8 * b));
    return part;
  };
  // The two answers are separate: a lone warning is well formed and carries no error, while each
  // malformed row must also count as failed.
  struct Case {
    const char* name;
    Bytes segment;
    bool malformed;
    bool failed;  // carriesError
  };
  // The counts are tried from both sides: zero or negative ones name no entry even with good data
  // behind them, and 2000000000 announces far more than the 24 bytes present. An error part inside
  // a segment of kind 2 is not judged at all.
  const Case cases[] = {
      {"one entry", replySegment(5, 5, {partBytes(6, 1, failure)}), false, true},
      {"a warning only", replySegment(5, 5, {partBytes(6, 1, warning)}), false, false},
      {"no entries", replySegment(5, 5, {partBytes(6, 0, {})}), true, true},
      {"no entries beside data", replySegment(5, 5, {partBytes(6, 0, failure)}), true, true},
      {"negative count", replySegment(5, 5, {partBytes(6, -3, failure)}), true, true},
      {"big count negative", replySegment(5, 5, {bigCount(-2000000000, failure)}), true, true},
      {"big count of one", replySegment(5, 5, {bigCount(1, failure)}), false, true},
      {"big count past the data", replySegment(5, 5, {bigCount(2000000000, failure)}), true, true},
      {"entry past the part", replySegment(5, 5, {partBytes(6, 1, Bytes(failure.begin(), failure.begin() + 20))}),
       true, true},
      {"not an error segment", replySegment(2, 5, {partBytes(6, 0, {})}), false, false},
      {"error segment without error part", replySegment(5, 5, {}), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.malformed, segmentOf(c.segment).errorPartMalformed());
    EXPECT_EQ(c.failed, segmentOf(c.segment).carriesError());
  }
}

// The matching code sits in the first of two entries, and the last one has another code. Looking
// only at the last entry would leave stopCalls at 0; a stop for each entry would make it 2.
TEST_F(ReplySegmentTest, AnyEntryReachingTheStopCountStopsTheTrace) {
  runtime.stopOnError = true;
  runtime.stopOnErrorCode = -10;
  runtime.stopOnErrorCount = 1;
  const Bytes first = errorEntry(-10, 0, 1, "HY000", "bad");
  const Bytes last = errorEntry(-20, 0, 1, "HY000", "other");
  Error error = freshError();
  segmentOf(replySegment(5, 5, {partBytes(6, 2, concat({first, last}))})).getSQLError(error, *connection);
  EXPECT_EQ(1, runtime.stopCalls.load());
  runtime.stopOnError = false;
}

// A statement-context part (kind 39) of the given options.
Bytes contextPart(const std::vector<Bytes>& options) { return testsupport::optionsPart(39, options); }
// One option: key 1, type 0x21, a two-byte length, then the value. {9, 8} becomes 01 21 02 00 09
// 08.
Bytes sequenceInfo(const Bytes& value) {
  Bytes o = {1, 0x21};
  putLE(o, value.size(), 2);
  o.insert(o.end(), value.begin(), value.end());
  return o;
}

// The steps build on each other through the connection's one context: each checks what the
// previous reply left behind, so their order matters.
TEST_F(ReplySegmentTest, StatementContextReusesOrReplacesTheBuffer) {
  StatementContextInfo& context = connection->getStatementContext();
  segmentOf(replySegment(2, 5, {contextPart({sequenceInfo({1, 2, 3, 4})})})).getStatementContext(context);
  ASSERT_EQ(4u, context.getSize());
  // Kept to show that the next, shorter value lands in the same buffer. After the 40-byte value
  // this pointer must no longer be used, since that value does not fit the four bytes stored
  // first.
  const unsigned char* buffer = context.getData();
  EXPECT_EQ(0, std::memcmp(buffer, "\x01\x02\x03\x04", 4));

  segmentOf(replySegment(2, 5, {contextPart({sequenceInfo({9, 8})})})).getStatementContext(context);
  EXPECT_EQ(2u, context.getSize());
  EXPECT_EQ(buffer, context.getData());  // reused
  EXPECT_EQ(0, std::memcmp(buffer, "\x09\x08", 2));

  segmentOf(replySegment(2, 5, {contextPart({sequenceInfo({})})})).getStatementContext(context);
  EXPECT_EQ(2u, context.getSize());  // length 0: ignored

  segmentOf(replySegment(2, 5, {})).getStatementContext(context);
  EXPECT_EQ(2u, context.getSize());  // no part: unchanged

  // Ten times the first value's size, so the old buffer cannot be assumed to hold it; only size
  // and content are checked, not the address.
  const Bytes longer(40, 0x5A);
  segmentOf(replySegment(2, 5, {contextPart({sequenceInfo(longer)})})).getStatementContext(context);
  ASSERT_EQ(40u, context.getSize());
  EXPECT_EQ(0, std::memcmp(context.getData(), longer.data(), 40));

  // A length that runs past the part is not taken.
  Bytes cut = contextPart({Bytes{1, 0x21, 50, 0, 7, 7}});
  // The option claims 50 bytes but only two follow, so the 40-byte value from the step before has
  // to survive.
  segmentOf(replySegment(2, 5, {cut})).getStatementContext(context);
  EXPECT_EQ(40u, context.getSize());
}

std::string textOf(const unsigned char* text, unsigned length) {
  // A null pointer must not reach the std::string constructor. As null and a zero length both give
  // "", the tests tell a missing name from an empty one by the found flag.
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), length);
}

// Same layout as sequenceInfo, with key 3 and type 0x1D: "S1" becomes 03 1D 02 00 53 31.
Bytes schemaName(const std::string& name) {
  Bytes o = {3, 0x1D};
  putLE(o, name.size(), 2);
  o.insert(o.end(), name.begin(), name.end());
  return o;
}

// The sequence info and the schema name come from one walk of the part's
// options; each is what the option reader finds on its own.
TEST_F(ReplySegmentTest, StatementContextReadsTheSequenceAndTheSchemaInOneWalk) {
  // An option of another key whose eight-byte value has no length field. Placed between the two
  // wanted options, it shows that the walk steps over it by the right width.
  const Bytes processingTime = {2, 0x04, 1, 0, 0, 0, 0, 0, 0, 0};
  // Carries the schema's key but type 0. The walk has to stop at it, so neither this option nor a
  // proper schema name behind it is found.
  const Bytes schemaOfTypeNull = {3, 0x00, 1, 0, 'N'};
  struct Case {
    const char* name;
    Bytes part;
    Bytes sequence;  // empty: the kept one stays
    bool schemaFound;
    std::string schema;
  };
  // Repeats are treated differently: the first schema name wins, while an empty sequence is passed
  // over for a later one. A schema whose length runs past the part, 40 claimed with one byte
  // present, counts as found but gives an empty name.
  const Case cases[] = {
      {"sequence then schema", contextPart({sequenceInfo({1, 2}), processingTime, schemaName("S1")}), {1, 2}, true,
       "S1"},
      {"schema then sequence", contextPart({schemaName("AB"), processingTime, sequenceInfo({3})}), {3}, true, "AB"},
      {"first of two schemas", contextPart({schemaName("A"), schemaName("B"), sequenceInfo({4})}), {4}, true, "A"},
      {"empty sequence, a later one taken", contextPart({sequenceInfo({}), schemaName("C"), sequenceInfo({5, 6})}),
       {5, 6}, true, "C"},
      {"empty schema name", contextPart({sequenceInfo({7}), schemaName("")}), {7}, true, ""},
      {"no schema", contextPart({sequenceInfo({8})}), {8}, false, ""},
      {"type 0 ends the list, its own key too", contextPart({sequenceInfo({9}), schemaOfTypeNull, schemaName("D")}),
       {9}, false, ""},
      {"count stops before the schema",
       [] {
         // The part is built with two options and then told it has one, so the schema's bytes are
         // there but lie beyond the count.
         Bytes b = contextPart({sequenceInfo({1}), schemaName("E")});
         b[2] = 1;  // the argument count
         return b;
       }(),
       {1}, false, ""},
      {"schema past the part", contextPart({sequenceInfo({2}), Bytes{3, 0x1D, 40, 0, 'x'}}), {2}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementContextInfo& context = connection->getStatementContext();
    // A marker put into the shared context before each row. Without it, a sequence left by the
    // previous row could pass for one read in this row.
    const unsigned char kept[] = {0xEE};
    context.setData(kept, 1);
    ReplySegment::ReportedSchema schema;
    // Fills m_bytes directly instead of calling segmentOf, because the static reader below wants
    // the protocol part itself. Both raw and part point into m_bytes, so it must not change before
    // the row ends.
    m_bytes = replySegment(2, 5, {c.part});
    const P::ReplySegment raw(m_bytes.data());
    const P::Part part = raw.FindPart(P::PartKind_StatementContext);
    ASSERT_TRUE(part.isValid());
    ReplySegment::getStatementContext(part, context, &schema);
    const Bytes expectedSequence = c.sequence.empty() ? Bytes{0xEE} : c.sequence;
    EXPECT_EQ(expectedSequence, Bytes(context.getData(), context.getData() + context.getSize()));
    EXPECT_EQ(c.schemaFound, schema.found);
    EXPECT_EQ(c.schema, textOf(schema.name, schema.length));
    // The option reader's own look-up agrees.
    P::StatementContextPart reader(part);
    unsigned length = 0;
    const unsigned char* name = reader.getSchemaName(length);
    // Checks the combined walk against the single look-up, so a change to the rules of one, such
    // as where the list ends, fails here unless the other follows.
    EXPECT_EQ(c.schemaFound, reader.findOption(P::StatementContext_SchemaName) == P::PI_OK);
    EXPECT_EQ(c.schema, textOf(name, length));
  }
}

// A transaction-flags part (kind 64) with the given flags set.
Bytes flagsPart(const std::vector<int>& keys) {
  std::vector<Bytes> options;
  // Each listed flag is written as true, and a flag not listed is left out, not written as false.
  for (int k : keys) options.push_back(boolOption(static_cast<std::uint8_t>(k), true));
  return testsupport::optionsPart(64, options);
}

// Option keys inside the flags part. Key 3, used further down, is the one that sets the DDL commit
// mode.
constexpr int kRolledBack = 0, kCommitted = 1, kWrite = 4, kNoWrite = 5, kClosing = 6;

TEST_F(ReplySegmentTest, TransactionActionFromFlags) {
  struct Case {
    std::vector<int> flags;
    TransactionAction plain;
    TransactionAction autocommit;
  };
  // Closing the session outranks a commit, and a commit outranks a rollback when both are set.
  // Autocommit turns a row without rollback or closing into a plain commit, so {kCommitted,
  // kWrite} loses its write part, while a rollback keeps its follow-up transaction in both modes.
  const Case cases[] = {
      {{}, TA_NONE, TA_COMMIT},
      {{kWrite}, TA_WRITETRANS, TA_COMMIT},
      {{kNoWrite}, TA_READTRANS, TA_COMMIT},
      {{kRolledBack}, TA_ROLLBACK, TA_ROLLBACK},
      {{kRolledBack, kWrite}, TA_ROLLBACK_WITH_WRITETRANS, TA_ROLLBACK_WITH_WRITETRANS},
      {{kRolledBack, kNoWrite}, TA_ROLLBACK_WITH_READTRANS, TA_ROLLBACK_WITH_READTRANS},
      {{kCommitted}, TA_COMMIT, TA_COMMIT},
      {{kCommitted, kWrite}, TA_COMMIT_WITH_WRITETRANS, TA_COMMIT},
      {{kCommitted, kNoWrite}, TA_COMMIT_WITH_READTRANS, TA_COMMIT},
      {{kRolledBack, kCommitted}, TA_COMMIT, TA_COMMIT},
      {{kClosing}, TA_CLOSE_SESSION, TA_CLOSE_SESSION},
      {{kCommitted, kClosing}, TA_CLOSE_SESSION, TA_CLOSE_SESSION},
  };
  const Error error = freshError();
  for (const Case& c : cases) {
    for (bool autocommit : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.flags.size() << " flags, autocommit " << autocommit);
      // Starts as true so that a reader clearing it without being told to is caught; none of these
      // rows contains key 3.
      bool ddl = true;
      const TransactionAction action = segmentOf(replySegment(2, 2, {flagsPart(c.flags)}))
                                           .getTransactionAction(autocommit, false, ddl, Connection::ExecutionFlags(),
                                                                 P::MessageType_ExecuteDirect, error);
      EXPECT_EQ(autocommit ? c.autocommit : c.plain, action);
      EXPECT_TRUE(ddl);
    }
  }
}

TEST_F(ReplySegmentTest, DDLCommitModeFromTheFlags) {
  const Error error = freshError();
  // Starts opposite to the flag sent, so the final false can only come from the part.
  bool ddl = true;
  Bytes part = testsupport::optionsPart(64, {boolOption(3, false)});
  segmentOf(replySegment(2, 1, {part}))
      .getTransactionAction(false, false, ddl, Connection::ExecutionFlags(), P::MessageType_ExecuteDirect, error);
  EXPECT_FALSE(ddl);
}

TEST_F(ReplySegmentTest, TransactionActionWithoutFlags) {
  struct Case {
    const char* name;
    P::MessageTypeEnum request;
    std::int16_t function;
    int execflags;
    bool prepareNotTransactional;
    int errorCode;  // 0: none; > 0 a warning; < 0 an error
    TransactionAction plain;
    TransactionAction autocommit;
  };
  // With no flags part, the action is worked out from the request type, the function code, the
  // execution flags and any error. Function code 12 shows this best: sent directly it is a
  // rollback, but for closing a result set or dropping a statement it names none, and autocommit
  // then yields a commit. A successful prepare is not turned into a commit by autocommit; a failed
  // one is.
  const Case cases[] = {
      {"insert", P::MessageType_ExecuteDirect, 2, 0, false, 0, TA_NONE, TA_COMMIT},
      {"select", P::MessageType_ExecuteDirect, 5, 0, false, 0, TA_READTRANS, TA_COMMIT},
      {"commit", P::MessageType_ExecuteDirect, 11, 0, false, 0, TA_COMMIT, TA_COMMIT},
      {"rollback", P::MessageType_ExecuteDirect, 12, 0, false, 0, TA_ROLLBACK, TA_ROLLBACK},
      {"close result set", P::MessageType_CloseResultSet, 12, 0, false, 0, TA_NONE, TA_COMMIT},
      {"prepare", P::MessageType_Prepare, 5, Connection::EXECUTE_PREPARE, false, 0, TA_READTRANS, TA_READTRANS},
      {"prepare outside", P::MessageType_Prepare, 5, Connection::EXECUTE_PREPARE, true, 0, TA_NONE, TA_NONE},
      {"warning", P::MessageType_ExecuteDirect, 5, 0, false, 100, TA_READTRANS, TA_COMMIT},
      {"error", P::MessageType_ExecuteDirect, 5, 0, false, -10, TA_NONE, TA_COMMIT},
      {"unknown function code", P::MessageType_ExecuteDirect, 40, 0, false, 0, TA_NONE, TA_COMMIT},
      {"negative function code", P::MessageType_ExecuteDirect, -1, 0, false, 0, TA_NONE, TA_COMMIT},
      // A rollback named for a prepared statement's execution stands only
      // for a statement prepared as one; an error or a request that ends
      // nothing leaves it unnamed.
      {"rollback executed", P::MessageType_Execute, 12, 0, false, 0, TA_NONE, TA_COMMIT},
      {"rollback executed as prepared", P::MessageType_Execute, 12, Connection::EXECUTE_ENDS_TRANSACTION, false, 0,
       TA_ROLLBACK, TA_ROLLBACK},
      {"rollback failed", P::MessageType_ExecuteDirect, 12, 0, false, -10, TA_NONE, TA_COMMIT},
      {"rollback warned", P::MessageType_ExecuteDirect, 12, 0, false, 100, TA_ROLLBACK, TA_COMMIT},
      {"rollback dropping a statement", P::MessageType_DropStatementID, 12, 0, false, 0, TA_NONE, TA_COMMIT},
      {"prepare failed", P::MessageType_Prepare, 5, Connection::EXECUTE_PREPARE, false, -10, TA_NONE, TA_COMMIT},
  };
  for (const Case& c : cases) {
    for (bool autocommit : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", autocommit " << autocommit);
      Error error = freshError();
      if (c.errorCode != 0) {
        // The sign picks the level: 100 gives level 0, a warning, and -10 gives level 1, an error.
        const Bytes entry = errorEntry(c.errorCode, 0, c.errorCode > 0 ? 0 : 1, "HY000", "e");
        // The error comes from a segment of its own and is read first, since the next segmentOf
        // call overwrites these bytes.
        segmentOf(replySegment(5, 5, {partBytes(6, 1, entry)})).getSQLError(error, *connection);
      }
      bool ddl = false;
      Connection::ExecutionFlags flags;
      flags.m_flags = c.execflags;
      const TransactionAction action = segmentOf(replySegment(2, c.function, {}))
                                           .getTransactionAction(autocommit, c.prepareNotTransactional, ddl, flags,
                                                                 c.request, error);
      EXPECT_EQ(autocommit ? c.autocommit : c.plain, action);
    }
  }
}

// Covers both ways a buffer goes back: to its allocator when there is no connection, and to the
// connection's cache when it has the session's packet size.
TEST_F(ReplySegmentTest, ReplyPacketGivesItsBufferBack) {
  viz::testing::BlockCountingAllocator other;
  const long before = other.liveBlocks();
  {
    ReplyPacket packet(other.allocate(64), &other, nullptr, 64, 3);
    EXPECT_EQ(3, packet.getClientConnectionID());
    packet.setPacket(other.allocate(64), &other, nullptr, 64, 4);
    // Two blocks were allocated but one is live: setPacket has to release the old buffer when it
    // takes the new one.
    EXPECT_EQ(before + 1, other.liveBlocks());
  }
  EXPECT_EQ(before, other.liveBlocks());
  // A buffer of the session packet size goes to the connection's cache.
  void* buffer = allocator.allocate(static_cast<std::size_t>(connection->getPacketSize()));
  {
    ReplyPacket packet(buffer, &allocator, connection, static_cast<std::uint32_t>(connection->getPacketSize()), 1);
  }
  RequestPacket request(*connection);
  Error error = freshError();
  connection->getRequestPacket(request, error, 0);
  // The same address shows that the reply's buffer was kept and handed out again for the request.
  EXPECT_EQ(buffer, static_cast<void*>(request.GetRawPacket()));
}

// A reply with an error segment (two entries), then a reply segment with a
// statement context and transaction flags; mutated one to three bytes at a
// time (or cut) over a fixed seed. Whatever validate accepts, the readers
// must walk without reading past the bytes (ASan) or failing.
TEST(ReplySegmentReaders, MutatedRepliesStayWithinTheirBytes) {
  const Bytes errors = replySegment(
      5, 5, {partBytes(6, 2, concat({errorEntry(-10, 3, 1, "HY000", "bad"), errorEntry(100, 0, 0, "01000", "w")}))});
  const Bytes context =
      replySegment(2, 2, {contextPart({sequenceInfo({1, 2, 3})}), flagsPart({kCommitted, kWrite})});
  Bytes reply;
  putLE(reply, 0x0102030405060708ull, 8);  // session id
  putLE(reply, 5, 4);                       // packet count
  // Both length fields get the same number, the bytes of the two segments together, without the 32
  // bytes of packet header (8 + 4 + 4 + 4 + 2 + 10).
  putLE(reply, errors.size() + context.size(), 4);
  putLE(reply, errors.size() + context.size(), 4);
  putLE(reply, 2, 2);                       // segments
  reply.insert(reply.end(), 10, 0);          // options and reserved bytes
  reply.insert(reply.end(), errors.begin(), errors.end());
  Bytes second = context;
  // Only the lowest byte of the offset is set, so the error segment has to stay shorter than 256
  // bytes; a longer one would need the next byte as well.
  second[4] = static_cast<std::uint8_t>(errors.size());  // segment offset
  second[10] = 2;                                        // segment number
  reply.insert(reply.end(), second.begin(), second.end());
  // The undamaged reply must get through with both segments first. Otherwise the rounds below
  // could all be refused at the start and prove nothing.
  ASSERT_EQ(2, testsupport::exerciseReplySegmentReaders(reply.data(), reply.size()));

  const unsigned seed = 20261212;
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    Bytes mutated = reply;
    // Every tenth round cuts the reply instead, to any length from zero up to one byte less than
    // the whole.
    if (round % 10 == 9) {
      mutated.resize(random() % mutated.size());
    } else {
      // One to three draws; the same position may come up twice or receive the value it already
      // had, so a round can change fewer bytes than it draws.
      for (unsigned n = 1 + random() % 3; n > 0; --n) mutated[random() % mutated.size()] = random() & 0xFF;
    }
    // The result is ignored because a damaged reply may rightly be refused.
    testsupport::exerciseReplySegmentReaders(mutated.data(), mutated.size());
  }
}

}  // namespace
}  // namespace TROBIX

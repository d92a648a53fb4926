// Data at execute against the loopback server: values handed over piece by
// piece after execute answered TROBIX_NEED_DATA, for one row and for arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// Native error codes the sequences below expect, read with getErrorCode(0) after a call answers
// TROBIX_NOT_OK. The numbers behind them are the ones the case names of the single-row table use,
// such as 42 for a parameter left without a piece.
constexpr int kNoSequence = -10201;         // 69
constexpr int kNotSet = -10304;             // 42
constexpr int kAppendToNull = -10312;       // 72
constexpr int kNotPiecewise = -10308;       // 70
constexpr int kInvalidIndex = -10300;       // 53
constexpr int kAlreadyProcessed = -10313;   // 54
constexpr int kInvalidSequence = -10314;    // 55
constexpr int kDataAtExecuteLOB = -10316;   // 87

// One call of a data-at-execute sequence and what it answers.
struct Step {
  // Next calls nextParameter, NextByIndex calls nextParameterByIndex, and the three Put kinds all
  // end in putData with a different pointer and length.
  enum Kind { Next, NextByIndex, Put, PutNull, PutInt };
  Kind kind;
  const char* text;  // Put: the piece; NextByIndex: unused
  int arg;           // NextByIndex: the requested index; PutInt: the value
  TROBIX_Retcode rc;
  int expect;  // TROBIX_NEED_DATA: the index; TROBIX_NOT_OK: the native code
};

// These builders fill just the fields their kind needs, so a sequence reads as a list of calls.
// For an expected TROBIX_OK the last argument is a filler: runSteps does not compare it.
Step next(TROBIX_Retcode rc, int expect) { return {Step::Next, nullptr, 0, rc, expect}; }
Step nextBy(int requested, TROBIX_Retcode rc, int expect) { return {Step::NextByIndex, nullptr, requested, rc, expect}; }
// Step keeps the bare pointer, so the text has to stay alive until runSteps is done. String
// literals do; a c_str() needs its string kept.
Step put(const char* text, TROBIX_Retcode rc = TROBIX_OK, int expect = 0) { return {Step::Put, text, 0, rc, expect}; }
Step putNull() { return {Step::PutNull, nullptr, 0, TROBIX_OK, 0}; }
Step putInt(int value, TROBIX_Retcode rc = TROBIX_OK, int expect = 0) {
  return {Step::PutInt, nullptr, value, rc, expect};
}

// Adds two helpers to the prepared-statement fixture: runSteps plays a scripted sequence on a
// statement, and texts reads back through the separate `direct` statement what reached the table.
class DataAtExecuteOnServer : public PreparedOnServer {
 protected:
  // Column 1 of every row of `sql` as text ("NULL" for NULL).
  std::vector<std::string> texts(const char* sql) {
    std::vector<std::string> values;
    // A failure here is not reported but gives back an empty vector, so it shows up as a mismatch
    // in the caller's comparison. A caller that uses back() must check the size first.
    if (direct->execute(sql, -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return values;
    ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
    if (rs == nullptr) return values;
    while (rs->next() == TROBIX_OK) {
      // 4 MiB for each row, so the short strings the tests read fit in one getObject call.
      std::vector<char> buffer(4 << 20);
      TROBIX_Length indicator = 0;
      // Any answer but TROBIX_OK ends the reading with the rows gathered so far, which the caller
      // sees as missing rows.
      if (rs->getObject(1, buffer.data(), static_cast<TROBIX_Length>(buffer.size()), TROBIX_HOSTTYPE_ASCII,
                        &indicator, true) != TROBIX_OK)
        break;
      // The string is built from the indicator and not up to a terminator, so an empty value gives
      // "" and stays distinct from NULL, whose indicator is negative. A stored text "NULL" would
      // look the same as a real NULL.
      values.push_back(indicator < 0 ? "NULL" : std::string(buffer.data(), static_cast<std::size_t>(indicator)));
    }
    return values;
  }
  // Runs `steps` on `statement`; each address nextParameter hands out must
  // be one of `addresses` (indexed by position).
  void runSteps(PreparedStatement& statement, const std::vector<Step>& steps,
                const std::vector<void*>& addresses = {}) {
    // The checks in this loop are EXPECTs, so a step that answers wrongly does not stop the later
    // ones. Follow-on failures after the first reported step are likely just its consequence.
    for (std::size_t n = 0; n < steps.size(); ++n) {
      const Step& s = steps[n];
      SCOPED_TRACE("step " + std::to_string(n));
      TROBIX_Retcode rc = TROBIX_OK;
      int index = 0;
      void* address = nullptr;
      switch (s.kind) {
        case Step::Next: {
          // nextParameter takes a short by reference while nextParameterByIndex takes an int,
          // hence the local. -7 is no parameter position, so the check below can tell whether a
          // call that asks for nothing left the caller's index alone.
          short small = -7;
          rc = statement.nextParameter(small, address);
          index = small;
          if (rc != TROBIX_NEED_DATA) {
            EXPECT_EQ(-7, small) << "index changed";
          }
          break;
        }
        case Step::NextByIndex:
          // The index goes in as the request and comes out as the parameter being served:
          // nextBy(0, TROBIX_NEED_DATA, 3) passes 0 and expects 3 back.
          index = s.arg;
          rc = statement.nextParameterByIndex(index, address);
          break;
        case Step::Put: {
          // strlen leaves the terminator out. put("") therefore hands over a piece of length 0,
          // which counts as a value, unlike making no putData call at all.
          TROBIX_Length length = static_cast<TROBIX_Length>(std::strlen(s.text));
          rc = statement.putData(const_cast<char*>(s.text), &length);
          break;
        }
        case Step::PutNull: {
          // A length of -1 marks the value as NULL, so no data pointer is needed.
          TROBIX_Length length = -1;
          rc = statement.putData(nullptr, &length);
          break;
        }
        case Step::PutInt: {
          std::int32_t value = s.arg;
          // The size in bytes of the INT4 value; the piece is the whole number.
          TROBIX_Length length = 4;
          rc = statement.putData(&value, &length);
          break;
        }
      }
      EXPECT_EQ(s.rc, rc) << errorText(statement.error());
      // Index and address are compared only when the call really asked for a value. After
      // TROBIX_OK or an error they say nothing about a parameter.
      if (rc == TROBIX_NEED_DATA && (s.kind == Step::Next || s.kind == Step::NextByIndex)) {
        EXPECT_EQ(s.expect, index);
        // Positions count from 1 and the vector from 0, so index 3 is compared with addresses[2].
        // With the default empty vector the address check drops out.
        if (index > 0 && static_cast<std::size_t>(index) <= addresses.size()) {
          EXPECT_EQ(addresses[static_cast<std::size_t>(index) - 1], address);
        }
      }
      // This goes by the expected code, not the returned one, so a call that succeeds by mistake
      // fails here too, on the missing error.
      if (s.rc == TROBIX_NOT_OK) {
        EXPECT_EQ(s.expect, statement.error().getErrorCode(0));
      }
    }
  }
};

// Parameters 1 and 3 are VARCHAR values asked for at execute, parameter 2 an
// INT bound now; each case is one sequence and the row it leaves.
TEST_F(DataAtExecuteOnServer, SingleRowSequencesAsATable) {
  connectOrFail();
  run("CREATE TABLE T (A VARCHAR(20), B INT, C VARCHAR(20))");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?, ?)")) << preparedError();
  // The two character buffers never hold a value. They are bound so that nextParameter has an
  // address to hand out, by which the caller recognises the parameter.
  char first[8] = {};
  char third[8] = {};
  std::int32_t middle = 7;
  // Bound by address and read again at each execute, which is why the loop below can switch from
  // -2 to -105 without binding again.
  TROBIX_Length firstIndicator = -2;
  TROBIX_Length thirdIndicator = -2;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, first, &firstIndicator, 8, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &middle, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_ASCII, third, &thirdIndicator, 8, 0, 0, false));
  // &middle fills position 2 so that position 3 stays at its place. No step expects to be asked
  // for parameter 2, since it is bound with a value.
  const std::vector<void*> addresses = {first, &middle, third};
  // An indicator of -100 minus n announces n bytes, so -100 announces an empty value and -105 the
  // five of "hello". In the by-index cases 0 means whichever comes next: after parameter 1 it
  // leads to 3, because 2 already has its value. Any wrong index ends the sequence or is refused
  // with its own code: 53 for one that does not ask, 55 for one too far ahead, 54 for one already
  // served.
  const struct Case {
    const char* name;
    TROBIX_Length firstIndicator;  // -2, or -100 and below: data at execute
    std::vector<Step> steps;
    const char* row;  // what the table holds afterwards as "A|B|C"; null: nothing inserted
  } kCases[] = {
      {"two pieces make one value",
       -2,
       {next(TROBIX_NEED_DATA, 1), put("ab"), put("cd"), next(TROBIX_NEED_DATA, 3), put("xy"), next(TROBIX_OK, 0)},
       "abcd|7|xy"},
      {"an announced length of 0", -100, {next(TROBIX_NEED_DATA, 1), put(""), next(TROBIX_NEED_DATA, 3), put("z"),
                                          next(TROBIX_OK, 0)}, "|7|z"},
      {"an announced length of 5", -105, {next(TROBIX_NEED_DATA, 1), put("hello"), next(TROBIX_NEED_DATA, 3),
                                          put("z"), next(TROBIX_OK, 0)}, "hello|7|z"},
      {"NULL then nothing more", -2, {next(TROBIX_NEED_DATA, 1), putNull(), next(TROBIX_NEED_DATA, 3), put("n"),
                                      next(TROBIX_OK, 0)}, "NULL|7|n"},
      {"no piece: 42, and the sequence is over",
       -2,
       {next(TROBIX_NEED_DATA, 1), next(TROBIX_NOT_OK, kNotSet), next(TROBIX_NOT_OK, kNoSequence),
        put("x", TROBIX_NOT_OK, kNoSequence)},
       nullptr},
      {"a piece after NULL: 72", -2, {next(TROBIX_NEED_DATA, 1), putNull(), put("x", TROBIX_NOT_OK, kAppendToNull),
                                      next(TROBIX_NOT_OK, kNoSequence)}, nullptr},
      {"by index: the next one, then 0", -2, {nextBy(1, TROBIX_NEED_DATA, 1), put("i"), nextBy(0, TROBIX_NEED_DATA, 3),
                                              put("j"), nextBy(0, TROBIX_OK, 0)}, "i|7|j"},
      {"by index: one bound now: 53", -2, {nextBy(2, TROBIX_NOT_OK, kInvalidIndex), next(TROBIX_NOT_OK, kNoSequence)},
       nullptr},
      {"by index: a negative one: 53", -2, {nextBy(-1, TROBIX_NOT_OK, kInvalidIndex)}, nullptr},
      {"by index: one further on: 55", -2, {nextBy(3, TROBIX_NOT_OK, kInvalidSequence)}, nullptr},
      {"by index: one already served: 54", -2, {next(TROBIX_NEED_DATA, 1), put("a"),
                                                nextBy(1, TROBIX_NOT_OK, kAlreadyProcessed)}, nullptr},
  };
  int rows = 0;
  // All cases share one prepared statement and its bindings, so each case after a failed one also
  // proves that a broken sequence leaves the statement ready for the next execute.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    firstIndicator = c.firstIndicator;
    // The length of the request log marks where this case starts, both for the check that execute
    // sends nothing and for the Execute count further down.
    const std::size_t before = server.requests(0).size();
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
    EXPECT_EQ(before, server.requests(0).size()) << "nothing is sent before the values";
    runSteps(*prepared, c.steps, addresses);
    // Holds for finished and for failed sequences alike: neither may leave the statement waiting
    // for data.
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
    // The table is emptied after every stored row and this counter reset, so it is 1 whenever the
    // size is checked.
    if (c.row != nullptr) ++rows;
    // Nothing of a failed sequence reached the server.
    EXPECT_EQ(c.row != nullptr ? 1u : 0u, sentOfType(P::MessageType_Execute) - [&] {
      // Counts the Execute requests that earlier cases left in the log. Subtracted from the total,
      // that leaves this case's own: 1 for a stored row, 0 for a sequence that failed.
      std::size_t n = 0;
      const std::vector<Bytes> all = server.requests(0);
      for (std::size_t r = 0; r < before && r < all.size(); ++r)
        n += TestServer::messageTypeOf(all[r]) == P::MessageType_Execute ? 1 : 0;
      return n;
    }());
    // A failed sequence stored nothing, so there is no row to read and nothing to delete.
    if (c.row == nullptr) continue;
    // texts reads column 1 of a result, so each column takes its own query. The table holds a
    // single row here, which lets the three back() values be joined as one row.
    const std::vector<std::string> a = texts("SELECT A FROM T");
    const std::vector<std::string> b = texts("SELECT B FROM T");
    const std::vector<std::string> cc = texts("SELECT C FROM T");
    // Has to be an ASSERT: back() on an empty vector below would be undefined behaviour.
    ASSERT_EQ(static_cast<std::size_t>(rows), a.size());
    EXPECT_EQ(std::string(c.row), a.back() + "|" + b.back() + "|" + cc.back());
    run("DELETE FROM T");
    rows = 0;
  }
}

// Three pieces of 700,000 characters build one value of 2,100,000 for a VARCHAR(3000000), with a
// bound INT behind it that must still be written correctly after the request has grown.
TEST_F(DataAtExecuteOnServer, AValueLargerThanThePacketGrowsItsRequest) {
  connectOrFail();
  run("CREATE TABLE T (A VARCHAR(3000000), B INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  // One byte is enough although megabytes follow: the buffer length given at bind time does not
  // limit what putData takes.
  char unused[1] = {};
  TROBIX_Length indicator = -2;
  std::int32_t key = 3;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, unused, &indicator, 1, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute());
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address));
  const std::string piece(700000, 'p');
  for (int n = 0; n < 3; ++n) {
    TROBIX_Length length = static_cast<TROBIX_Length>(piece.size());
    ASSERT_EQ(TROBIX_OK, prepared->putData(const_cast<char*>(piece.data()), &length)) << preparedError();
  }
  // TROBIX_OK here means that no further parameter asks for data and the insert has been carried
  // out.
  ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
  // Values this long do not come back in one fetch reply: the server
  // measures them.
  EXPECT_EQ((std::vector<std::string>{"2100000|p|p"}),
            texts("SELECT LENGTH(A) || '|' || SUBSTR(A, 1, 1) || '|' || SUBSTR(A, 2100000, 1) FROM T"));
  // The key is bound behind the long value, so reading 3 shows that what follows the value in the
  // row is intact.
  run("SELECT B FROM T");
  EXPECT_EQ((std::vector<int>{3}), intColumn(*direct));
}

// Preparing a statement does not open a sequence; that takes an execute that answers
// TROBIX_NEED_DATA. Until then all three calls refuse in the same way and leave the status
// untouched.
TEST_F(DataAtExecuteOnServer, WithoutASequenceNothingIsExpected) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  runSteps(*prepared, {next(TROBIX_NOT_OK, kNoSequence), nextBy(1, TROBIX_NOT_OK, kNoSequence),
                       put("x", TROBIX_NOT_OK, kNoSequence)});
  EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
}

// Character values grow with each piece, but an INT is complete after one. A second piece is
// refused and, like the other errors in a sequence, ends it.
TEST_F(DataAtExecuteOnServer, AWholeValueTakesOnePieceOnly) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  std::int32_t values[2] = {};
  TROBIX_Length indicators[2] = {-2, -2};
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &values[0], &indicators[0], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &values[1], &indicators[1], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute());
  runSteps(*prepared, {next(TROBIX_NEED_DATA, 1), putInt(41), next(TROBIX_NEED_DATA, 2), putInt(42),
                       next(TROBIX_OK, 0)});
  EXPECT_EQ((std::vector<int>{41}), [&] {
    run("SELECT A FROM T");
    return intColumn(*direct);
  }());
  // The indicators still hold -2, so the same bindings ask for both values again.
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute());
  runSteps(*prepared, {next(TROBIX_NEED_DATA, 1), putInt(1), putInt(2, TROBIX_NOT_OK, kNotPiecewise),
                       next(TROBIX_NOT_OK, kNoSequence)});
}

// Indicators are the caller's memory and can change between execute and nextParameter. The
// statement must notice that nothing asks for data any more and not send a half-prepared request.
TEST_F(DataAtExecuteOnServer, IndicatorsChangedAfterNeedDataEndTheSequenceUnsent) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  std::int32_t value = 5;
  TROBIX_Length indicator = -2;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute());
  // 4 is an ordinary byte length, which turns the parameter into a bound value of 5. The sequence
  // that execute opened now has no parameter to serve.
  indicator = 4;
  // Taken after execute and before the two calls, so the comparison below covers just what those
  // calls might send.
  const std::size_t executes = sentOfType(P::MessageType_Execute);
  runSteps(*prepared, {next(TROBIX_NOT_OK, kNoSequence), next(TROBIX_NOT_OK, kNoSequence)});
  EXPECT_EQ(executes, sentOfType(P::MessageType_Execute));
  // The statement runs again as bound now.
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
}

// One parameter asks for data at execute while another is bound as a LOB object. The conflict is
// not reported by execute, which still answers TROBIX_NEED_DATA, but by the first nextParameter.
TEST_F(DataAtExecuteOnServer, LOBObjectsAndDataAtExecuteDoNotMix) {
  connectOrFail();
  run("CREATE TABLE T (A VARCHAR(10), B BLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  char text[4] = {};
  TROBIX_Length indicator = -2;
  unsigned char handle[16] = {};
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, text, &indicator, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_BLOB, handle, nullptr, 16, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute());
  short index = 0;
  void* address = nullptr;
  EXPECT_EQ(TROBIX_NOT_OK, prepared->nextParameter(index, address));
  EXPECT_EQ(kDataAtExecuteLOB, prepared->error().getErrorCode(0));
  // The message has to name position 2, the parameter bound as a LOB object, and not the one that
  // asks for data.
  EXPECT_NE(std::string::npos, preparedError().find("(2)")) << preparedError();
  EXPECT_EQ(0u, sentOfType(P::MessageType_Execute));
}

// A value of a LOB host type asked for at execute takes its pieces as the
// same value of the plain host type does: each piece is appended, in the
// execute request or, for a large value, in WriteLOB requests after it,
// with auto-commit on and off. The column is read back by its length and
// its first and last characters.
TEST_F(DataAtExecuteOnServer, LOBHostTypesStoreTheirPieces) {
  // One host type and how its pieces are encoded; `le` matters only when `ucs2` is set.
  struct Case {
    TROBIX_HostType type;
    bool ucs2;  // the pieces as UCS-2 big-endian (true) or as bytes
    bool le;
  };
  const Case cases[] = {{TROBIX_HOSTTYPE_UTF8_CLOB, false, false},
                        {TROBIX_HOSTTYPE_ASCII_CLOB, false, false},
                        {TROBIX_HOSTTYPE_UCS2_CLOB, true, false},
                        {TROBIX_HOSTTYPE_UCS2_LE_CLOB, true, true},
                        {TROBIX_HOSTTYPE_BLOB, false, false}};
  connectOrFail();
  int table = 0;
  // Each auto-commit mode runs five host types against NCLOB, five against CLOB and one against
  // BLOB, each in two piece sizes. That makes 22 inserts per mode and 44 tables in all, L0 to L43.
  for (const bool autocommit : {true, false}) {
    connection->setAutoCommit(autocommit);
    for (const char* column : {"NCLOB", "CLOB", "BLOB"}) {
      for (const Case& c : cases) {
        // A BLOB column is tried with the BLOB host type alone, whereas that host type is also
        // tried on the two character columns.
        if (std::string(column) == "BLOB" && c.type != TROBIX_HOSTTYPE_BLOB) continue;
        // Sizes are in characters. Two pieces of 2 stay inside the execute request; two of 700,000
        // take the path with WriteLOB requests.
        for (const std::size_t size : {std::size_t{2}, std::size_t{700000}}) {
          SCOPED_TRACE(std::string(column) + " host type " + std::to_string(c.type) + " pieces of " +
                       std::to_string(size) + (autocommit ? " autocommit" : ""));
          // A fresh table for every combination keeps the read-back to exactly one row, without
          // any deleting in between.
          const std::string name = "L" + std::to_string(table++);
          run(("CREATE TABLE " + name + " (A INT, B " + column + ")").c_str());
          ASSERT_EQ(TROBIX_OK, prepare(*prepared, ("INSERT INTO " + name + " VALUES (?, ?)").c_str()))
              << preparedError();
          std::int32_t key = 1;
          unsigned char unused[16] = {};
          TROBIX_Length indicator = -2;
          ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
          ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, c.type, unused, &indicator, 16, 0, 0, false));
          ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
          short index = 0;
          void* address = nullptr;
          ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
          EXPECT_EQ(2, index);
          // Different letters for the two pieces show their order: the first stored character must
          // come from the first piece and the last from the second.
          for (const char letter : {'a', 'z'}) {
            std::string piece(size, letter);
            if (c.ucs2) {
              std::string units;
              // Each character becomes two bytes: 'a' is 61 00 in little-endian and 00 61 in
              // big-endian. The braces build the string from a list of characters, so the zero
              // byte is kept and not taken as an end.
              for (const char ch : piece) units += c.le ? std::string{ch, '\0'} : std::string{'\0', ch};
              piece = units;
            }
            // The length counts bytes, not characters: a UCS-2 piece of 2 characters is handed
            // over as 4.
            TROBIX_Length length = static_cast<TROBIX_Length>(piece.size());
            ASSERT_EQ(TROBIX_OK, prepared->putData(&piece[0], &length)) << preparedError();
          }
          ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
          if (size == 2) {
            EXPECT_EQ(1, prepared->getRowsAffected());
          }
          if (!autocommit) {
            ASSERT_EQ(TROBIX_OK, connection->commit());
          }
          // The length comes back in characters for the CLOB columns whatever encoding was sent.
          // With pieces of 2 the answer is "4|az", or "4|617A" for BLOB, whose bytes are read as
          // hex.
          const std::string stored = std::string(column) == "BLOB"
                                         ? "SELECT LENGTH(B) || '|' || HEX(SUBSTR(B, 1, 1)) || HEX(SUBSTR(B, LENGTH(B), 1)) FROM "
                                         : "SELECT LENGTH(B) || '|' || SUBSTR(B, 1, 1) || SUBSTR(B, LENGTH(B), 1) FROM ";
          EXPECT_EQ((std::vector<std::string>{std::to_string(2 * size) + "|" +
                                              (std::string(column) == "BLOB" ? "617A" : "az")}),
                    texts((stored + name).c_str()));
        }
      }
    }
  }
}

// A query's value at execute brings its result set, as execute would.
TEST_F(DataAtExecuteOnServer, AQueryAnswersWithItsResultSet) {
  // The pieces "t" and "wo" must be joined before the comparison: neither matches a row alone,
  // while "two" finds the row with A = 2. The nextParameter that ends the sequence plays the part
  // of execute, so the result set is read from `prepared` itself.
  connectOrFail();
  run("CREATE TABLE T (A INT, B VARCHAR(10))");
  run("INSERT INTO T VALUES (1, 'one')");
  run("INSERT INTO T VALUES (2, 'two')");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T WHERE B = ?")) << preparedError();
  char text[4] = {};
  TROBIX_Length indicator = -2;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, text, &indicator, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute());
  runSteps(*prepared, {next(TROBIX_NEED_DATA, 1), put("t"), put("wo"), next(TROBIX_OK, 0)});
  EXPECT_EQ((std::vector<int>{2}), intColumn(*prepared));
}

// ---- Arrays ----

class ArrayDataAtExecute : public DataAtExecuteOnServer {
 protected:
  // Rows and attributes of the Execute requests since `from`.
  std::vector<std::pair<int, int>> executes(std::size_t from, std::size_t session = 0) const {
    // `from` is a position in the session's request log, normally its size before the batch
    // started. The second number is the attribute byte of the parameters part: the tests expect 5
    // when one request carries the whole batch, and 4 then 1 when two share it.
    std::vector<std::pair<int, int>> out;
    const std::vector<Bytes> requests = server.requests(session);
    for (std::size_t r = from; r < requests.size(); ++r) {
      if (TestServer::messageTypeOf(requests[r]) != P::MessageType_Execute) continue;
      const std::size_t at = partOffsetOf(requests[r], P::PartKind_Parameters);
      // An Execute request without a parameters part carries no rows and is left out.
      if (at == std::string::npos) continue;
      // The row count is little-endian: 7233 is stored as 41 1C. The cast to 16 bits gives it its
      // sign, so FF FF reads as -1, which means the count is in the 32-bit field that follows.
      const int count16 = static_cast<std::int16_t>(requests[r][at + 2] | requests[r][at + 3] << 8);
      // The top byte is shifted as unsigned because shifting it into the sign bit of an int is
      // best avoided.
      const int count32 = static_cast<std::int32_t>(requests[r][at + 4] | requests[r][at + 5] << 8 |
                                                    requests[r][at + 6] << 16 |
                                                    static_cast<std::uint32_t>(requests[r][at + 7]) << 24);
      out.push_back({count16 == -1 ? count32 : count16, requests[r][at + 1]});
    }
    return out;
  }
  std::vector<std::int32_t> statuses() const {
    // The array holds one entry per row of the current row array size, so setRowArraySize has to
    // come before.
    return std::vector<std::int32_t>(prepared->getRowStatus(), prepared->getRowStatus() + prepared->getRowArraySize());
  }
};

TEST_F(ArrayDataAtExecute, RowsZeroAndTwoAreServedInOneCall) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B VARCHAR(20))");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  std::int32_t keys[3] = {0, 1, 2};
  // Rows lie 8 bytes apart, the buffer length given to bindParameter, so row 2 is served at
  // texts_[2], 16 bytes behind the start. Rows 0 and 2 stay empty and serve as addresses; row 1
  // has its 5 characters bound.
  char texts_[3][8] = {"", "bound", ""};
  TROBIX_Length indicators[3] = {-2, 5, -2};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts_, indicators, 8, 0, 0, false));
  const std::size_t before = server.requests(0).size();
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
  EXPECT_EQ(PreparedStatement::STATUS_PARAMDATA_BATCH, prepared->getStatus());
  short index = 0;
  void* address = nullptr;
  // Both rows ask for the same parameter, so the index is 2 each time and only the address tells
  // which row is being served.
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
  EXPECT_EQ(2, index);
  EXPECT_EQ(static_cast<void*>(texts_[0]), address);
  runSteps(*prepared, {put("zero")});
  // Row 1 is filled from its bindings within the same call.
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
  EXPECT_EQ(2, index);
  EXPECT_EQ(static_cast<void*>(texts_[2]), address);
  // Rows 0 and 1 are complete by now but wait in the request, because row 2 still fits behind
  // them.
  EXPECT_TRUE(executes(before).empty());
  runSteps(*prepared, {put("tw"), put("o"), next(TROBIX_OK, 0)});
  // One request with all three rows, sent by the call that ended the sequence.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 5}}), executes(before));
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), statuses());
  EXPECT_EQ((std::vector<std::string>{"zero", "bound", "two"}), texts("SELECT B FROM T ORDER BY A"));
}

// A value asked for at execute in rows 0 and 2 with a bound parameter
// after it, for plain and LOB columns: row 1, which follows the row resumed
// behind the value, is written whole from its bindings, and every row is
// stored with the parameter after the value. A large LOB value goes beyond
// the execute request, in WriteLOB requests.
TEST_F(ArrayDataAtExecute, AValueAskedForBeforeABoundParameterIsStoredWithIt) {
  connectOrFail();
  struct Case {
    const char* column;
    TROBIX_HostType type;
    std::string tail;                 // put after each value's first piece
    std::vector<std::string> stored;  // as text
  };
  // Three times the packet size, so this value cannot fit in one packet. It can be computed only
  // once connected, as the size belongs to the connection.
  const std::string large(3 * connection->getPacketSize(), 'x');
  const std::vector<std::string> text = {"zero", "bound", "two"};
  // The binary case reads back as hex: "zero" is 7A 65 72 6F.
  const Case cases[] = {{"VARCHAR(20)", TROBIX_HOSTTYPE_ASCII, "", text},
                        {"NVARCHAR(20)", TROBIX_HOSTTYPE_UTF8, "", text},
                        {"VARBINARY(20)", TROBIX_HOSTTYPE_BINARY, "", {"7A65726F", "626F756E64", "74776F"}},
                        {"NCLOB", TROBIX_HOSTTYPE_ASCII, "", text},
                        {"NCLOB", TROBIX_HOSTTYPE_ASCII, large, {"zero" + large, "bound", "two" + large}}};
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + (c.tail.empty() ? "" : " large"));
    const std::string name = "P" + std::to_string(table++);
    run(("CREATE TABLE " + name + " (A INT, B " + c.column + ", C INT)").c_str());
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, ("INSERT INTO " + name + " VALUES (?, ?, ?)").c_str()))
        << preparedError();
    std::int32_t keys[3] = {0, 1, 2};
    // Values that differ by row reveal a parameter written to the wrong row or skipped when a row
    // is resumed after its last piece.
    std::int32_t after[3] = {10, 11, 12};
    char texts_[3][8] = {"", "bound", ""};
    TROBIX_Length indicators[3] = {-2, 5, -2};
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, c.type, texts_, indicators, 8, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_INT4, after, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
    // The steps point into these two strings, so they are kept in variables until runSteps
    // returns. With the tail, row 0 gets "ze" and then "ro" plus the tail, giving "zero" plus the
    // tail.
    const std::string ro = "ro" + c.tail;
    const std::string o = "o" + c.tail;
    runSteps(*prepared, {next(TROBIX_NEED_DATA, 2), put("ze"), put(ro.c_str()), next(TROBIX_NEED_DATA, 2), put("tw"),
                         put(o.c_str()), next(TROBIX_OK, 0)});
    EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), statuses());
    run(("SELECT C FROM " + name + " ORDER BY A").c_str());
    EXPECT_EQ((std::vector<int>{10, 11, 12}), intColumn(*direct));
    EXPECT_EQ(c.stored, texts(("SELECT B FROM " + name + " ORDER BY A").c_str()));
  }
}

// Only the last of 40,000 rows asks for data. The rows before it are more than one request may
// hold, so part of them is sent before any value is asked for.
TEST_F(ArrayDataAtExecute, ARowLateInALargeArraySendsTheRowsBeforeIt) {
  connectOrFail();
  run("CREATE TABLE K (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  std::vector<std::int32_t> keys(40000, 1);
  // 4 is the byte length of a bound INT4; the last entry alone is replaced by -2.
  std::vector<TROBIX_Length> indicators(40000, 4);
  indicators.back() = -2;
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(40000));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), indicators.data(), 0, 0, 0,
                                               false));
  const std::size_t before = server.requests(0).size();
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
  // The record limit cut the first request before the row that asks.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{32767, 4}}), executes(before));
  // The remaining 40000 - 32767 = 7233 rows, with the value 9 in the last one, go out when the
  // sequence ends.
  runSteps(*prepared, {next(TROBIX_NEED_DATA, 1), putInt(9), next(TROBIX_OK, 0)});
  EXPECT_EQ((std::vector<std::pair<int, int>>{{32767, 4}, {7233, 1}}), executes(before));
  EXPECT_EQ(std::vector<std::int32_t>(40000, 1), statuses());
  run("SELECT COUNT(*) FROM K");
  EXPECT_EQ((std::vector<int>{40000}), intColumn(*direct));
}

// Row 1 alone gets no value, yet rows 0 and 2 fail with it: the three rows share one request that
// is never sent.
TEST_F(ArrayDataAtExecute, AFailedSequenceMarksEveryRowFailed) {
  connectOrFail();
  run("CREATE TABLE K (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  std::int32_t keys[3] = {1, 2, 3};
  TROBIX_Length indicators[3] = {4, -2, 4};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, indicators, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
  runSteps(*prepared, {next(TROBIX_NEED_DATA, 1), next(TROBIX_NOT_OK, kNotSet)});
  const int F = TROBIX_EXECUTE_FAILED;
  EXPECT_EQ((std::vector<std::int32_t>{F, F, F}), statuses());
  // One error for each row, although just one value was missing.
  EXPECT_EQ(3u, prepared->error().getTotalErrorCount()) << preparedError();
  EXPECT_EQ(0u, sentOfType(P::MessageType_Execute));
  runSteps(*prepared, {next(TROBIX_NOT_OK, kNoSequence)});
}

// Pieces of 400,000 characters: the rows before a piece that no longer fits
// go out, and the value goes on in the next request; a value larger than
// any request grows its own.
TEST_F(ArrayDataAtExecute, PiecesThatDoNotFitCutTheRequestOrGrowIt) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B VARCHAR(2000000))");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  const std::size_t width = 400000;
  std::int32_t keys[2] = {0, 1};
  // The first half is row 0's value. The second half is there for its address: row 1's data comes
  // from the pieces.
  std::vector<char> bound(2 * width, 'r');
  TROBIX_Length indicators[2] = {static_cast<TROBIX_Length>(width), -2};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, bound.data(), indicators,
                                               static_cast<TROBIX_Length>(width), 0, 0, false));
  const std::size_t before = server.requests(0).size();
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address));
  // Four pieces make a value of 1,600,000 characters for row 1. The first still fits behind row 0;
  // the second forces the cut, and the later ones make the new request grow.
  for (char letter : std::string("abcd")) {
    const std::string piece(width, letter);
    TROBIX_Length length = static_cast<TROBIX_Length>(piece.size());
    ASSERT_EQ(TROBIX_OK, prepared->putData(const_cast<char*>(piece.data()), &length)) << preparedError();
  }
  // Row 0 went out when the second piece did not fit behind it.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 4}}), executes(before));
  ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
  // The second request holds row 1 alone, with the piece that had been written before the cut
  // carried over into it.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 4}, {1, 1}}), executes(before));
  EXPECT_EQ((std::vector<std::int32_t>{1, 1}), statuses());
  // 4 * 400,000 = 1,600,000 for row 1. The query after this one reads across the seams: position
  // 400,000 with length 2 gives "ab", so row 1 yields a, ab, bc, cd, d. Row 0 ends at 400,000 and
  // yields r and r.
  EXPECT_EQ((std::vector<std::string>{"400000", "1600000"}), texts("SELECT LENGTH(B) FROM T ORDER BY A"));
  // Each piece where it belongs, across the cut.
  EXPECT_EQ((std::vector<std::string>{"rr", "aabbccdd"}),
            texts("SELECT SUBSTR(B, 1, 1) || SUBSTR(B, 400000, 2) || SUBSTR(B, 800000, 2) || SUBSTR(B, 1200000, 2) "
                  "|| SUBSTR(B, 1600000, 1) FROM T ORDER BY A"));
}

// Three volumes hold the table; rows of 400,000 characters, two to a request.
class ArrayDataAtExecuteRouted : public ::testing::Test, public testsupport::ConnectionOnServer {
 protected:
  // The server is told which volumes hold T when it is built, before it starts.
  ArrayDataAtExecuteRouted() : server(threeVolumesHolding("T")) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // The table is made straight on the server, before the test opens its own connection.
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT, B VARCHAR(500000))", true);
  }
  // The statement lives in memory from the connection's allocator, so it is destroyed and given
  // back by hand while the connection still exists. It is null when the test stopped before
  // creating it.
  void TearDown() override {
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      connection->allocator.deallocate(prepared);
    }
  }
  // The volume (0-based) and row count of every Execute request, in order.
  std::vector<std::pair<std::size_t, int>> executes() const {
    // The list goes session by session, so entries of different sessions are not in the order they
    // were sent. The test therefore sorts the counts and compares volumes without relying on
    // order.
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t s = 0; s < server.sessionCount(); ++s) {
      for (const Bytes& r : server.requests(s)) {
        if (TestServer::messageTypeOf(r) != P::MessageType_Execute) continue;
        const std::size_t at = partOffsetOf(r, P::PartKind_Parameters);
        if (at == std::string::npos) continue;
        // Just the 16-bit count is read here, which is enough for a batch of five rows.
        out.push_back({server.volumeOf(s), r[at + 2] | r[at + 3] << 8});
      }
    }
    return out;
  }
  TestServer::Server server;
  PreparedStatement* prepared = nullptr;
};

// Row 0 is completed by pieces and rows 1 to 4 come from their bindings. Five rows at two to a
// request make three requests, and each has to pick its session anew instead of staying with the
// first one.
TEST_F(ArrayDataAtExecuteRouted, EachRequestAfterTheSequenceGoesToANewlyChosenSession) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "1"},
                                        {"DISTRIBUTION", "STATEMENT"},
                                        {"PARTITIONSELECTSTRATEGY", "ROUNDROBIN"}}))
      << errorText();
  prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO T VALUES (?, ?)", -3, TROBIX_StringEncodingType::Ascii))
      << errorText(prepared->error());
  const std::size_t width = 400000;
  std::vector<std::int32_t> keys = {0, 1, 2, 3, 4};
  std::vector<char> texts(5 * width, 'b');
  std::vector<TROBIX_Length> indicators(5, static_cast<TROBIX_Length>(width));
  indicators[0] = -2;
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(5));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts.data(), indicators.data(),
                                               static_cast<TROBIX_Length>(width), 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << errorText(prepared->error());
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address));
  // Two halves of 200,000 give row 0 the same width as the bound rows, so it takes up as much of a
  // request as they do.
  const std::string piece(width / 2, 'a');
  for (int n = 0; n < 2; ++n) {
    TROBIX_Length length = static_cast<TROBIX_Length>(piece.size());
    ASSERT_EQ(TROBIX_OK, prepared->putData(const_cast<char*>(piece.data()), &length)) << errorText(prepared->error());
  }
  // Ends the sequence and also writes and sends the bound rows that follow row 0.
  ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << errorText(prepared->error());
  const std::vector<std::pair<std::size_t, int>> sent = executes();
  ASSERT_EQ(3u, sent.size());
  std::vector<int> counts;
  for (const auto& s : sent) counts.push_back(s.second);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ((std::vector<int>{1, 2, 2}), counts);
  // Round robin: three requests, three volumes.
  EXPECT_NE(sent[0].first, sent[1].first);
  // With exactly three entries, the three comparisons together prove that every volume got one
  // request.
  EXPECT_NE(sent[1].first, sent[2].first);
  EXPECT_NE(sent[0].first, sent[2].first);
  // Row statuses are complete and in row order although the rows went to different sessions.
  EXPECT_EQ(std::vector<std::int32_t>(5, 1),
            std::vector<std::int32_t>(prepared->getRowStatus(), prepared->getRowStatus() + 5));
}

}  // namespace
}  // namespace TROBIX

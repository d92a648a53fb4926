/*
 * Tests putData, which delivers a parameter value piece by piece, and the base-class appends
 * behind it. From host type, column type, indicator and offset putData chooses a road: append the
 * piece, convert the value as a whole, add nothing, or refuse with an error. PieceTranslator
 * records the appends it overrides, so a table row can state the return code, the error, the bytes
 * in the part and the append reached. The fixture's part and error list are shared, so the tables
 * reset what they check before each case. The last tests cover write-LOB requests, streams and
 * createWriteLOB.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Records the appends the base does not implement, and what reaches them.
class PieceTranslator : public testsupport::BaseOnlyTranslator {
 public:
  using BaseOnlyTranslator::BaseOnlyTranslator;
  using BaseOnlyTranslator::appendAsciiInput;
  using BaseOnlyTranslator::appendBinaryInput;
  using BaseOnlyTranslator::appendUCS2BEInput;
  using BaseOnlyTranslator::appendUCS2LEInput;
  using BaseOnlyTranslator::appendUTF8Input;

  // The overrides name just the arguments they record; data and indicator are kept as putData
  // passes them on. This overload also keeps isDataAtExecute, which the write-LOB ones below do
  // not have.
  TROBIX_Retcode appendBinaryInput(ParametersPart&, TranslatorItem&, const unsigned char* data,
                                   const TROBIX_Length* ind, TROBIX_Length, TROBIX_Length&, WriteLOB*,
                                   bool isDataAtExecute) const override {
    return record("binary", data, ind, false, isDataAtExecute);
  }
  TROBIX_Retcode appendUTF8Input(ParametersPart&, TranslatorItem&, const unsigned char* data,
                                 const TROBIX_Length* ind, TROBIX_Length, bool, TROBIX_Length&, WriteLOB*,
                                 bool isDataAtExecute) const override {
    return record("utf8", data, ind, false, isDataAtExecute);
  }
  // The write-LOB request appends.
  TROBIX_Retcode appendBinaryInput(WriteLOBRequestPart&, TranslatorItem&, const unsigned char* data,
                                   const TROBIX_Length* ind, TROBIX_Length, TROBIX_Length&,
                                   WriteLOB*) const override {
    // The "lob" prefix tells these overloads from those for the parameters part, which share their
    // names.
    return record("lob binary", data, ind, false, false);
  }
  TROBIX_Retcode appendAsciiInput(WriteLOBRequestPart&, TranslatorItem&, const unsigned char* data,
                                  const TROBIX_Length* ind, TROBIX_Length, bool, bool force7bit, TROBIX_Length&,
                                  WriteLOB*) const override {
    // Of the appends recorded here this is the one with a force7bit argument, so the others record
    // false.
    return record("lob ascii", data, ind, force7bit, false);
  }
  TROBIX_Retcode appendUTF8Input(WriteLOBRequestPart&, TranslatorItem&, const unsigned char* data,
                                 const TROBIX_Length* ind, TROBIX_Length, bool, TROBIX_Length&,
                                 WriteLOB*) const override {
    return record("lob utf8", data, ind, false, false);
  }
  TROBIX_Retcode appendUCS2BEInput(WriteLOBRequestPart&, TranslatorItem&, const unsigned char* data,
                                   const TROBIX_Length* ind, TROBIX_Length, bool, TROBIX_Length&,
                                   WriteLOB*) const override {
    return record("lob ucs2be", data, ind, false, false);
  }
  TROBIX_Retcode appendUCS2LEInput(WriteLOBRequestPart&, TranslatorItem&, const unsigned char* data,
                                   const TROBIX_Length* ind, TROBIX_Length, bool, TROBIX_Length&,
                                   WriteLOB*) const override {
    return record("lob ucs2le", data, ind, false, false);
  }

  // The record is mutable because the appends are const. `called` starts empty and stays so when
  // no recorded append is reached, which is what a table row with an empty call expects.
  mutable std::string called;
  mutable const unsigned char* calledData = nullptr;
  mutable TROBIX_Length calledIndicator = 0;
  mutable bool calledForce7bit = false;
  mutable bool calledDataAtExecute = false;

 private:
  TROBIX_Retcode record(const char* name, const unsigned char* data, const TROBIX_Length* ind, bool force7bit,
                        bool dataAtExecute) const {
    called = name;
    calledData = data;
    // The indicator is read without a test for null, so a test that reaches a recorded append has
    // to pass one.
    calledIndicator = *ind;
    calledForce7bit = force7bit;
    calledDataAtExecute = dataAtExecute;
    // putData is expected to hand this result on, which is why the rows with a recorded call have
    // TROBIX_OK as their return code.
    return TROBIX_OK;
  }
};

class PutDataTest : public ::testing::Test {
 protected:
  // Index and output index are both 3, the number that the expected messages show. The record of a
  // new translator is empty.
  PieceTranslator translatorFor(std::uint8_t type) {
    return PieceTranslator(3, 3, parameterEntry(type), NameBytes(), m_item);
  }
  Bytes row() const {
    // m_rowOffset is the write position: the bytes before it are the row so far, and setting it to
    // 0 makes row() empty again.
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Gives the first error, or 0 for an empty list, so that a table row can state success as 0.
  // Where the number of errors matters it is checked apart.
  int errorCode() const { return m_item.error.getTotalErrorCount() == 0 ? 0 : m_item.error.getErrorCode(0); }

  FakeTranslatorItem m_item;
  // Large enough for the longest value written below: 65536 characters and a header of 6 bytes
  // make 65542. The part is built on this buffer, so the buffer must stay declared before it.
  PartBuffer m_buffer{80000};
  ParametersPart m_datapart{m_buffer.raw()};
};


TEST_F(PutDataTest, RoadTakenByHostTypeColumnAndPiece) {
  struct Case {
    const char* name;
    std::uint8_t column;
    TROBIX_HostType hosttype;
    std::string piece;  // bytes of the piece
    // Negative values are codes: -1 for NULL, -3 for text up to its zero terminator, -5 for
    // DEFAULT.
    TROBIX_Length indicator;
    // How far the value has come: 0 marks the first piece. The rows with another offset expect a
    // NULL or DEFAULT to be refused with -10312, since pieces have gone before.
    TROBIX_Length offset;
    TROBIX_Retcode rc;
    int error;        // native error, 0 for none
    Bytes appended;   // bytes in the part afterwards
    const char* call; // the recorded append, "" for none
    // Compared on failure too: "default first" ends in an error and still reports true here.
    bool nullordefault;
    // True in the rows where the value is not taken in pieces, such as ASCII text for an INT
    // column; like nullordefault it is also set in rows that fail.
    bool integral;
  };
  // This is the surrogate pair D83D DE00 with the low byte first. The length is given because the
  // string holds a zero byte, at which the constructor would otherwise stop.
  const std::string smile_le("\x3D\xD8\x00\xDE", 4);  // U+1F600 as UTF-16 LE
  // A text value in the part is the type byte 0x1D, a length and the CESU-8 bytes. The two
  // surrogates of U+1F600 are encoded separately with three bytes each, so its length is 6. A NULL
  // is the type byte with its top bit set, 0x9D, and no length. Rows with a recorded call expect
  // no bytes, because the recorder writes none.
  const Case cases[] = {
      {"ascii piece", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "abc", 3, 0, TROBIX_OK, 0,
       {0x1D, 0x03, 'a', 'b', 'c'}, "", false, false},
      {"ascii terminated", TypeCode_VARCHAR1, TROBIX_HOSTTYPE_ASCII, std::string("AB\0C", 4), -3, 0, TROBIX_OK, 0,
       {0x1D, 0x02, 'A', 'B'}, "", false, false},
      {"empty ascii", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "", 0, 0, TROBIX_OK, 0, {0x1D, 0x00}, "", false,
       false},
      {"supplementary ucs2", TypeCode_NSTRING, TROBIX_HOSTTYPE_UCS2_LE, smile_le, 4, 0, TROBIX_OK, 0,
       {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, "", false, false},
      {"ucs2 be latin", TypeCode_NSTRING, TROBIX_HOSTTYPE_UCS2_BE, std::string("\x00\xE9", 2), 2, 0, TROBIX_OK, 0,
       {0x1D, 0x02, 0xC3, 0xA9}, "", false, false},
      {"ucs2 cut in a pair", TypeCode_NSTRING, TROBIX_HOSTTYPE_UCS2_LE, smile_le.substr(0, 2), 2, 0, TROBIX_NOT_OK,
       -10427, {}, "", false, false},
      {"ucs2 cut in a unit", TypeCode_NSTRING, TROBIX_HOSTTYPE_UCS2_BE, std::string("\x00\x41\x00", 3), 3, 0,
       TROBIX_NOT_OK, -10427, {}, "", false, false},
      {"binary piece", TypeCode_VARBINARY, TROBIX_HOSTTYPE_BINARY, "\x01\x02", 2, 0, TROBIX_OK, 0, {}, "binary",
       false, false},
      {"empty binary piece", TypeCode_VARBINARY, TROBIX_HOSTTYPE_BINARY, "", 0, 0, TROBIX_OK, 0, {}, "binary",
       false, false},
      {"utf8 piece", TypeCode_STRING, TROBIX_HOSTTYPE_UTF8, "x", 1, 0, TROBIX_OK, 0, {}, "utf8", false, false},
      {"blob piece", TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB, "\x07", 1, 0, TROBIX_OK, 0, {}, "binary", false, false},
      {"utf8 clob piece", TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF8_CLOB, "x", 1, 0, TROBIX_OK, 0, {}, "utf8", false,
       false},
      {"empty blob piece", TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB, "", 0, 0, TROBIX_NO_DATA_FOUND, 0, {}, "", false,
       false},
      {"empty clob piece", TypeCode_CLOB, TROBIX_HOSTTYPE_ASCII_CLOB, "", 0, 0, TROBIX_NO_DATA_FOUND, 0, {}, "",
       false, false},
      {"null first", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "", -1, 0, TROBIX_OK, 0, {0x9D}, "", true, false},
      {"null after a continued piece", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "", -1, -1, TROBIX_NOT_OK, -10312,
       {}, "", false, false},
      {"null after pieces", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "", -1, 10, TROBIX_NOT_OK, -10312, {}, "",
       false, false},
      {"default first", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "", -5, 0, TROBIX_NOT_OK, -10404, {}, "", true,
       false},
      {"default after pieces", TypeCode_STRING, TROBIX_HOSTTYPE_ASCII, "", -5, 4, TROBIX_NOT_OK, -10312, {}, "",
       false, false},
      {"null blob", TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB, "", -1, 0, TROBIX_NOT_OK, -10322, {}, "", false, false},
      {"default clob", TypeCode_CLOB, TROBIX_HOSTTYPE_UCS2_LE_CLOB, "", -5, 0, TROBIX_NOT_OK, -10322, {}, "", false,
       false},
      {"cesu8 clob", TypeCode_INT, TROBIX_HOSTTYPE_CESU8_CLOB, "x", 1, 0, TROBIX_NOT_OK, -10404, {}, "", false,
       false},
      // A CESU8_CLOB piece goes to the LOB's writer as a UTF-8 one does (the
      // writer reads it as CESU-8); empty, it adds nothing as every LOB piece.
      {"cesu8 clob, empty", TypeCode_NCLOB, TROBIX_HOSTTYPE_CESU8_CLOB, "", 0, 0, TROBIX_NO_DATA_FOUND, 0, {}, "",
       false, false},
      {"null cesu8 clob", TypeCode_NCLOB, TROBIX_HOSTTYPE_CESU8_CLOB, "", -1, 0, TROBIX_NOT_OK, -10322, {}, "",
       false, false},
      {"utf16 on text", TypeCode_STRING, TROBIX_HOSTTYPE_UTF16_LE, "x\0", 2, 0, TROBIX_NOT_OK, -10404, {}, "",
       false, false},
      {"utf16 on int", TypeCode_INT, TROBIX_HOSTTYPE_UTF16_LE, "x\0", 2, 0, TROBIX_NOT_OK, -10301, {}, "", false,
       true},
      // The UTF-16 CLOB types are LOB host types: their pieces take the UCS-2
      // append of their byte order, a NULL is refused as every LOB's.
      {"utf16 be clob", TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF16_BE_CLOB, std::string("\x00x", 2), 2, 0, TROBIX_OK, 0,
       {0x1D, 0x01, 'x'}, "", false, false},
      {"utf16 le clob pair", TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF16_LE_CLOB, smile_le, 4, 0, TROBIX_OK, 0,
       {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, "", false, false},
      {"empty utf16 clob", TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF16_LE_CLOB, "", 0, 0, TROBIX_NO_DATA_FOUND, 0, {}, "",
       false, false},
      {"null utf16 clob", TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF16_BE_CLOB, "", -1, 0, TROBIX_NOT_OK, -10322, {}, "",
       false, false},
      {"ucs4 on text", TypeCode_STRING, TROBIX_HOSTTYPE_UCS4_LE, std::string("x\0\0\0", 4), 4, 0, TROBIX_NOT_OK,
       -10301, {}, "", false, true},
      {"stream", TypeCode_BLOB, TROBIX_HOSTTYPE_STREAM, "x", 1, 0, TROBIX_NOT_OK, -10301, {}, "", false, true},
      {"text on int", TypeCode_INT, TROBIX_HOSTTYPE_ASCII, "42", 2, 0, TROBIX_NOT_OK, -10404, {}, "", false, true},
      {"binary on int", TypeCode_INT, TROBIX_HOSTTYPE_BINARY, "\x01", 1, 0, TROBIX_NOT_OK, -10404, {}, "", false,
       true},
      {"int with no data", TypeCode_INT, TROBIX_HOSTTYPE_INT4, "", 0, 0, TROBIX_NOT_OK, -10305, {}, "", false,
       true},
      {"not bound", TypeCode_STRING, TROBIX_HOSTTYPE_PARAMETER_NOTSET, "x", 1, 0, TROBIX_NOT_OK, -10304, {}, "",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The part and the error list belong to the fixture, so what the last case left there has to
    // go first.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    PieceTranslator t = translatorFor(c.column);
    Parameter p;
    p.m_hosttype = c.hosttype;
    // Indicator and offset are copied because putData takes the address of the one and a reference
    // to the other, and the case is const.
    TROBIX_Length indicator = c.indicator;
    TROBIX_Length offset = c.offset;
    bool nullordefault = false;
    bool integral = false;
    std::vector<unsigned char> piece(c.piece.begin(), c.piece.end());
    // An empty piece is passed with a null pointer, so the empty text rows also show that missing
    // data is accepted when there is nothing to read. An INT4 value for an INT column is refused
    // with -10305 for the same input.
    void* data = piece.empty() ? nullptr : piece.data();
    EXPECT_EQ(c.rc, t.putData(m_datapart, data, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr,
                              true));
    EXPECT_EQ(c.error, errorCode());
    // A refusal records exactly one error; neither success nor TROBIX_NO_DATA_FOUND records any.
    EXPECT_EQ(c.error == 0 ? 0u : 1u, m_item.error.getTotalErrorCount());
    EXPECT_EQ(c.appended, row());
    EXPECT_EQ(std::string(c.call), t.called);
    if (*c.call != '\0') {
      // The append must get the caller's own pointer and the indicator's unchanged value, not a
      // copy of the data or a shifted position.
      EXPECT_EQ(data, static_cast<const void*>(t.calledData));
      EXPECT_EQ(c.indicator, t.calledIndicator);
      // Only character and binary columns open a value for expansion.
      EXPECT_EQ(c.hosttype == TROBIX_HOSTTYPE_BINARY || c.hosttype == TROBIX_HOSTTYPE_UTF8, t.calledDataAtExecute);
    }
    EXPECT_EQ(c.nullordefault, nullordefault);
    EXPECT_EQ(c.integral, integral);
  }
}

TEST_F(PutDataTest, MissingIndicatorOrDataIsRefused) {
  PieceTranslator t = translatorFor(TypeCode_STRING);
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_ASCII;
  TROBIX_Length offset = 0;
  bool nullordefault = false, integral = false;
  char text[] = "abc";
  // With no indicator the call is refused although there is data: nothing says how long the piece
  // is or whether it is NULL.
  EXPECT_EQ(TROBIX_NOT_OK,
            t.putData(m_datapart, text, nullptr, p, offset, nullordefault, integral, m_item, 0, nullptr, true));
  EXPECT_EQ(-10305, errorCode());
  EXPECT_STREQ("Parameter (3) contains null pointer", m_item.firstMessage());
  m_item.error.clear();
  // A length of 3 with no data gives the same error, while the table above accepts a null pointer
  // with length 0 for a text column.
  TROBIX_Length indicator = 3;
  EXPECT_EQ(TROBIX_NOT_OK,
            t.putData(m_datapart, nullptr, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr, true));
  EXPECT_EQ(-10305, errorCode());
  // Covers both refusals, as the write position was not reset in between.
  EXPECT_EQ(0u, m_datapart.m_rowOffset);
}

TEST_F(PutDataTest, MessagesNameTheParameterAndTypes) {
  PieceTranslator t = translatorFor(TypeCode_BLOB);
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_BLOB;
  TROBIX_Length indicator = -1, offset = 0;
  bool nullordefault = false, integral = false;
  // The return code is left unchecked, as the table above has it for the same input; this test is
  // about the text.
  t.putData(m_datapart, nullptr, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr, true);
  EXPECT_STREQ("Could not insert LOB. Parameter/column (3) has a NULL/DEFAULT value", m_item.firstMessage());
  EXPECT_STREQ("HY010", m_item.error.getSQLState(0));
  m_item.error.clear();
  // A second translator is needed because a NULL for a LOB column is refused by a rule of its own;
  // the message on concatenation takes a column that is no LOB.
  PieceTranslator s = translatorFor(TypeCode_STRING);
  p.m_hosttype = TROBIX_HOSTTYPE_ASCII;
  // An offset other than 0 says that pieces came before. The indicator is still -1 from above, and
  // a NULL cannot follow them.
  offset = 5;
  s.putData(m_datapart, nullptr, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr, true);
  EXPECT_STREQ("Attempt to concatenate to a NULL or DEFAULT value for parameter (3)", m_item.firstMessage());
  m_item.error.clear();
  p.m_hosttype = TROBIX_HOSTTYPE_UCS4_BE;
  // Indicator and offset go back to 0, so that neither the NULL rule nor the one on concatenation
  // applies and the host type is what gets refused.
  indicator = 0;
  offset = 0;
  s.putData(m_datapart, nullptr, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr, true);
  EXPECT_STREQ("Invalid host type (UCS4 BE) for parameter (3)", m_item.firstMessage());
}

TEST_F(PutDataTest, PieceThatDoesNotFitLeavesThePartAsItWas) {
  // Room for 8 bytes: seven characters with their 2-byte header need 9 and do not fit.
  PartBuffer small(8);
  ParametersPart part(small.raw());
  PieceTranslator t = translatorFor(TypeCode_STRING);
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_ASCII;
  TROBIX_Length offset = 0;
  bool nullordefault = false, integral = false;
  char fits[] = "abcdef";  // 2 + 6 bytes: exactly the room
  char toolong[] = "abcdefg";
  TROBIX_Length indicator = 7;
  // A full buffer is a return code and not an error: no message is recorded and the write position
  // stays, so no half-written value is left in the part.
  EXPECT_EQ(TROBIX_BUFFER_FULL,
            t.putData(part, toolong, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr, true));
  EXPECT_EQ(0u, part.m_rowOffset);
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
  indicator = 6;
  // The same part is used again and is filled to its last byte, which works only if the failed
  // attempt took up no room.
  EXPECT_EQ(TROBIX_OK, t.putData(part, fits, &indicator, p, offset, nullordefault, integral, m_item, 0, nullptr, true));
  EXPECT_EQ(8u, part.m_rowOffset);
}

// The base appends write a STRING value whose header grows with the CESU-8 length.
TEST_F(PutDataTest, BaseAppendWritesOneStringValuePerPiece) {
  struct Case {
    std::size_t units;  // 'a' characters in the piece
    Bytes header;
  };
  // One length byte serves up to 245 (0xF5). From 246 on the marker 0xF6 announces a two-byte
  // length, low byte first, so 246 is F6 F6 00; from 65536 on the marker 0xF7 announces four
  // bytes, 00 00 01 00. The rows stand on both sides of each change.
  const Case cases[] = {
      {245, {0x1D, 0xF5}},
      {246, {0x1D, 0xF6, 0xF6, 0x00}},
      {65535, {0x1D, 0xF6, 0xFF, 0xFF}},
      {65536, {0x1D, 0xF7, 0x00, 0x00, 0x01, 0x00}},
  };
  PieceTranslator t = translatorFor(TypeCode_STRING);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    m_datapart.m_rowOffset = 0;
    const std::string piece(c.units, 'a');
    TROBIX_Length indicator = static_cast<TROBIX_Length>(c.units);
    TROBIX_Length offset = 0;
    // isDataAtExecute is for overriding appends; the base writes a closed value.
    ASSERT_EQ(TROBIX_OK, t.appendAsciiInput(m_datapart, m_item, reinterpret_cast<const unsigned char*>(piece.data()),
                                            &indicator, 0, false, false, offset, nullptr, true));
    Bytes expected = c.header;
    // The letter a stays one byte in CESU-8, so the number of units is also the length in the
    // header.
    expected.insert(expected.end(), c.units, 'a');
    EXPECT_EQ(expected, row());
    EXPECT_EQ(0, offset);
  }
}

TEST_F(PutDataTest, BaseAppendMeasuresThePiece) {
  struct Case {
    const char* name;
    int encoding;  // 1 ascii, 3 ucs2 le, 9 ucs4 le, 8 ucs4 be
    std::string piece;
    // False passes a null pointer instead of the indicator, which leaves terminate and datalength
    // to give the length.
    bool hasIndicator;
    TROBIX_Length indicator;
    TROBIX_Length datalength;
    bool terminate;
    bool force7bit;
    TROBIX_Retcode rc;
    int error;
    Bytes appended;
  };
  // With -3 the text ends at the first zero byte or at datalength, whichever comes first: ABC out
  // of seven bytes, AB when datalength is 2. The indicators -4 and -2 give no length and are
  // refused with -10307. Byte E9 grows to C3 A9, so two characters make a length of 3. A
  // terminated UCS-2 text with datalength 0 is not limited by it and ends at the zero unit,
  // leaving out the c. A UCS-4 piece of 3 bytes is no whole unit and gives -10427.
  const Case cases[] = {
      {"nts within datalength", 1, std::string("ABC\0DEF", 7), true, -3, 8, false, false, TROBIX_OK, 0,
       {0x1D, 3, 'A', 'B', 'C'}},
      {"nts without a terminator in datalength", 1, "ABCD", true, -3, 2, false, false, TROBIX_OK, 0,
       {0x1D, 2, 'A', 'B'}},
      {"no total", 1, "ABC", true, -4, 3, false, false, TROBIX_NOT_OK, -10307, {}},
      {"data at execute indicator", 1, "ABC", true, -2, 3, false, false, TROBIX_NOT_OK, -10307, {}},
      {"non-ascii with force7bit", 1, "A\xE9", true, 2, 0, false, true, TROBIX_NOT_OK, -10419, {}},
      {"non-ascii without force7bit", 1, "A\xE9", true, 2, 0, false, false, TROBIX_OK, 0, {0x1D, 3, 'A', 0xC3, 0xA9}},
      {"ucs2 terminate, no zero unit", 3, std::string("a\0b\0c\0", 6), false, 0, 6, true, false, TROBIX_OK, 0,
       {0x1D, 3, 'a', 'b', 'c'}},
      {"ucs2 terminated", 3, std::string("a\0b\0\0\0c\0", 8), false, 0, 0, true, false, TROBIX_OK, 0,
       {0x1D, 2, 'a', 'b'}},
      {"ucs2 without indicator or terminate", 3, std::string("a\0b\0", 4), false, 0, 4, false, false, TROBIX_OK, 0,
       {0x1D, 2, 'a', 'b'}},
      {"ucs4 le supplementary", 9, std::string("\x00\xF6\x01\x00", 4), true, 4, 0, false, false, TROBIX_OK, 0,
       {0x1D, 6, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
      {"ucs4 be cut", 8, std::string("\x00\x00\x00", 3), true, 3, 0, false, false, TROBIX_NOT_OK, -10427, {}},
  };
  // The recorder does not come into play: the appends called here are not overridden for the
  // parameters part and run inherited code.
  PieceTranslator t = translatorFor(TypeCode_STRING);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(c.piece.data());
    TROBIX_Length indicator = c.indicator;
    const TROBIX_Length* ind = c.hasIndicator ? &indicator : nullptr;
    TROBIX_Length offset = 0;
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    switch (c.encoding) {
      case 1:
        rc = t.appendAsciiInput(m_datapart, m_item, data, ind, c.datalength, c.terminate, c.force7bit, offset,
                                nullptr, false);
        break;
      case 3:
        rc = t.appendUCS2LEInput(m_datapart, m_item, data, ind, c.datalength, c.terminate, offset, nullptr, false);
        break;
      case 9: rc = t.appendUCS4LEInput(m_datapart, m_item, data, ind, c.datalength, c.terminate, offset, nullptr); break;
      // Stands for encoding 8. The UCS-4 appends take no isDataAtExecute argument.
      default:
        rc = t.appendUCS4BEInput(m_datapart, m_item, data, ind, c.datalength, c.terminate, offset, nullptr);
        break;
    }
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.error, errorCode());
    EXPECT_EQ(c.appended, row());
  }
}

// A real translator on the whole-value road writes what the one-shot input
// writes for the same value.
TEST_F(PutDataTest, WholeValueRoadWritesWhatTheOneShotInputWrites) {
  struct Case {
    const char* name;
    std::uint8_t column;
    TROBIX_HostType hosttype;
    Bytes value;
    TROBIX_Length indicator;
  };
  // Copies the object's bytes as they lie in memory, in the byte order of the machine, which is
  // how an application would hand them over.
  auto raw = [](const void* p, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
  };
  const int i4 = -123456;
  const short i2 = 300;
  const std::uint64_t u8 = 0x0102030405060708ull;
  const double d = 2.5;
  const float f = -0.75f;
  SQL_DATE_STRUCT date{2026, 12, 12};
  // The last field counts nanoseconds, so the time is 13:04:05.6.
  SQL_TIMESTAMP_STRUCT ts{2026, 12, 12, 13, 4, 5, 600000000};
  // The braces clear all 16 bytes of val; the two set below are the lowest, least significant
  // first, so 0x3039 gives the 12345.
  SQL_NUMERIC_STRUCT num{};
  num.precision = 5;
  num.scale = 2;
  num.sign = 1;
  num.val[0] = 0x39;
  num.val[1] = 0x30;  // 12345 -> 123.45
  // For most rows the indicator is the size of the value: the 19 bytes of the numeric are
  // precision, scale and sign with one byte each and 16 for val. For packed data it holds no
  // length but the declaration, 256 times the precision plus the scale on a base of 0x40000000.
  // The three packed bytes hold five digits and a sign nibble.
  const Case cases[] = {
      {"int4 into INT", TypeCode_INT, TROBIX_HOSTTYPE_INT4, raw(&i4, 4), 4},
      {"int2 into BIGINT", TypeCode_BIGINT, TROBIX_HOSTTYPE_INT2, raw(&i2, 2), 2},
      {"uint8 into DECIMAL", TypeCode_DECIMAL, TROBIX_HOSTTYPE_UINT8, raw(&u8, 8), 8},
      {"double into DOUBLE", TypeCode_DOUBLE, TROBIX_HOSTTYPE_DOUBLE, raw(&d, 8), 8},
      {"float into REAL", TypeCode_REAL, TROBIX_HOSTTYPE_FLOAT, raw(&f, 4), 4},
      {"ascii into INT", TypeCode_INT, TROBIX_HOSTTYPE_ASCII, {' ', '4', '2'}, 3},
      {"ucs2 into DOUBLE", TypeCode_DOUBLE, TROBIX_HOSTTYPE_UCS2_BE, {0, '1', 0, '.', 0, '5'}, 6},
      {"numeric into DECIMAL", TypeCode_DECIMAL, TROBIX_HOSTTYPE_ODBCNUMERIC, raw(&num, sizeof num), 19},
      {"date into LONGDATE", TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCDATE, raw(&date, sizeof date), 6},
      {"timestamp into LONGDATE", TypeCode_LONGDATE, TROBIX_HOSTTYPE_ODBCTIMESTAMP, raw(&ts, sizeof ts), 16},
      {"boolean from int1", TypeCode_BOOLEAN, TROBIX_HOSTTYPE_INT1, {1}, 1},
      // Packed DECIMAL(5, 2) holding -123.45, its declaration in the indicator.
      {"packed into DECIMAL", TypeCode_DECIMAL, TROBIX_HOSTTYPE_DECIMAL, {0x12, 0x34, 0x5D},
       0x40000000 + 256 * 5 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_item.error.clear();
    // A DECIMAL(38,0) takes the integer, which a DECIMAL(10,0) refuses.
    const std::int16_t precision = c.column == TypeCode_DECIMAL ? 38 : 10;
    // The factory makes the class that belongs to the column here, where the other tests use a
    // recorder or the bare base, since the bytes written are the point.
    Translator* t = makeTranslator(3, 3, parameterEntry(c.column, 1, precision), NameBytes(), m_item, m_item.error);
    ASSERT_NE(nullptr, t);
    // Both roads read this one copy, the first through the Parameter, the second through the
    // pointer given to putData.
    std::vector<unsigned char> value(c.value);
    TROBIX_Length indicator = c.indicator;
    Parameter p;
    p.m_hosttype = c.hosttype;
    p.m_data = value.data();
    p.m_lengthindicator = &indicator;
    p.m_byteslength = static_cast<TROBIX_Length>(value.size());

    m_datapart.m_rowOffset = 0;
    // The one-shot input runs first, and its return code and bytes serve as the expected result.
    const TROBIX_Retcode whole = t->translateInput(m_datapart, p, m_item, 0, 0, 64);
    const Bytes expected = row();
    const std::size_t errors = m_item.error.getTotalErrorCount();

    // Going back to the start makes row() show just what the second road writes. The error list is
    // not cleared.
    m_datapart.m_rowOffset = 0;
    TROBIX_Length offset = 0;
    bool nullordefault = false, integral = false;
    EXPECT_EQ(whole, t->putData(m_datapart, value.data(), &indicator, p, offset, nullordefault, integral, m_item,
                                64, nullptr, true));
    // Equal return codes would also hold if both roads failed, and equal rows if both wrote
    // nothing, so success and a non-empty row are asked for as well.
    EXPECT_EQ(TROBIX_OK, whole);
    EXPECT_EQ(expected, row());
    EXPECT_FALSE(expected.empty());
    // The list still holds the errors of the first road, so the total is twice that count when
    // both record the same number.
    EXPECT_EQ(2 * errors, m_item.error.getTotalErrorCount());
    EXPECT_TRUE(integral);
    EXPECT_FALSE(nullordefault);
    // The factory took the memory from the item's allocator, so it has to go back there.
    Translator::destroy(t, m_item.getAllocator());
  }
}

TEST_F(PutDataTest, WriteLOBRequestPiecesGoToTheirAppend) {
  struct Case {
    TROBIX_HostType hosttype;
    TROBIX_Length indicator;
    TROBIX_Retcode rc;
    int error;
    const char* call;
    bool force7bit;
  };
  // The host type picks the append. BLOB and BINARY share one, QIV_ASCII takes the ASCII append
  // with force7bit set, and CESU8_CLOB takes the UTF-8 one, while plain CESU8 is refused with
  // -10404 as INT4 is. A length of 0 gives TROBIX_NO_DATA_FOUND and reaches no append. NULL (-1)
  // and DEFAULT (-5) are refused with -10322, a host type that was not set with -10304.
  const Case cases[] = {
      {TROBIX_HOSTTYPE_BLOB, 2, TROBIX_OK, 0, "lob binary", false},
      {TROBIX_HOSTTYPE_BINARY, 2, TROBIX_OK, 0, "lob binary", false},
      {TROBIX_HOSTTYPE_ASCII_CLOB, 2, TROBIX_OK, 0, "lob ascii", false},
      {TROBIX_HOSTTYPE_QIV_ASCII, 2, TROBIX_OK, 0, "lob ascii", true},
      {TROBIX_HOSTTYPE_UTF8_CLOB, 2, TROBIX_OK, 0, "lob utf8", false},
      {TROBIX_HOSTTYPE_UCS2_BE, 2, TROBIX_OK, 0, "lob ucs2be", false},
      {TROBIX_HOSTTYPE_UCS2_LE_CLOB, 2, TROBIX_OK, 0, "lob ucs2le", false},
      {TROBIX_HOSTTYPE_BLOB, 0, TROBIX_NO_DATA_FOUND, 0, "", false},
      {TROBIX_HOSTTYPE_UTF8, 0, TROBIX_NO_DATA_FOUND, 0, "", false},
      {TROBIX_HOSTTYPE_BLOB, -1, TROBIX_NOT_OK, -10322, "", false},
      {TROBIX_HOSTTYPE_ASCII, -5, TROBIX_NOT_OK, -10322, "", false},
      {TROBIX_HOSTTYPE_INT4, 4, TROBIX_NOT_OK, -10404, "", false},
      {TROBIX_HOSTTYPE_CESU8_CLOB, 2, TROBIX_OK, 0, "lob utf8", false},
      {TROBIX_HOSTTYPE_UTF16_BE_CLOB, 2, TROBIX_OK, 0, "lob ucs2be", false},
      {TROBIX_HOSTTYPE_UTF16_LE_CLOB, 2, TROBIX_OK, 0, "lob ucs2le", false},
      {TROBIX_HOSTTYPE_UTF16_LE_CLOB, -1, TROBIX_NOT_OK, -10322, "", false},
      {TROBIX_HOSTTYPE_CESU8, 2, TROBIX_NOT_OK, -10404, "", false},
      {TROBIX_HOSTTYPE_PARAMETER_NOTSET, 2, TROBIX_NOT_OK, -10304, "", false},
  };
  PartBuffer buffer(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    SCOPED_TRACE(c.indicator);
    m_item.error.clear();
    // Each case gets a new translator, since a record left by an earlier append would be taken for
    // one of this case.
    PieceTranslator t = translatorFor(TypeCode_BLOB);
    Parameter p;
    p.m_hosttype = c.hosttype;
    // Four bytes, as many as the largest indicator in the table.
    unsigned char piece[4] = {'a', 'b', 0, 0};
    TROBIX_Length indicator = c.indicator;
    TROBIX_Length offset = 0;
    // This overload has no nullordefault and integral flags: NULL and DEFAULT are refused here,
    // and so is INT4, a type that comes as a whole value.
    EXPECT_EQ(c.rc, t.putData(part, piece, &indicator, p, offset, m_item, nullptr));
    EXPECT_EQ(c.error, errorCode());
    EXPECT_EQ(std::string(c.call), t.called);
    EXPECT_EQ(c.force7bit, t.calledForce7bit);
  }
  // The recorder writes nothing, so bytes in the buffer would have come from putData itself.
  EXPECT_EQ(Bytes(), buffer.data());
}

TEST_F(PutDataTest, BaseWriteLOBRequestAppendsAndStreamsFail) {
  // BaseOnlyTranslator stands here instead of the recorder, so the calls end in the base class,
  // which refuses them.
  testsupport::BaseOnlyTranslator t(3, 3, parameterEntry(TypeCode_INT), NameBytes(), m_item);
  PartBuffer buffer(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_UCS2_LE_CLOB;
  unsigned char piece[2] = {'a', 0};
  TROBIX_Length indicator = 2, offset = 0;
  EXPECT_EQ(TROBIX_NOT_OK, t.putData(part, piece, &indicator, p, offset, m_item, nullptr));
  // The host type is UCS2_LE_CLOB, yet the message names the encoding without the CLOB.
  EXPECT_STREQ("Conversion not supported for parameter/column (3), source type UCS2 (LE) and target type INT",
               m_item.firstMessage());
  EXPECT_EQ(Bytes(), buffer.data());

  m_item.error.clear();
  PartBuffer stream(64, PartKind_StreamData);
  StreamDataPart streampart(stream.raw());
  const KuvoStreamHandle handle;
  // A value to recognise: it must still be 17 after the failed call, which shows that the output
  // argument is left alone.
  int kuvo_rc = 17;
  EXPECT_EQ(TROBIX_NOT_OK, t.putKuvoStream(streampart, p, m_item, handle, 100));
  EXPECT_EQ(TROBIX_NOT_OK, t.getKuvoStream(streampart, p, m_item, handle, kuvo_rc));
  EXPECT_EQ(17, kuvo_rc);
  // One error comes from each stream call. The test stops if the count differs, as the next check
  // reads the second entry.
  ASSERT_EQ(2u, m_item.error.getTotalErrorCount());
  EXPECT_STREQ("Conversion not supported for parameter/column (3), source type KUVO STREAM and target type INT",
               m_item.error.getErrorText(1));
  EXPECT_EQ(Bytes(), stream.data());
}

TEST_F(PutDataTest, BaseCreateWriteLOBRecordsIntoTheGivenErrorList) {
  testsupport::BaseOnlyTranslator t(3, 3, parameterEntry(TypeCode_BLOB), NameBytes(), m_item);
  // The item and the error list are separate arguments of createWriteLOB; passing the list of
  // another item shows which of the two receives the error.
  FakeTranslatorItem other;
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_BLOB;
  // Starts as true, so the check for false shows that the call sets it.
  bool bufferfull = true;
  EXPECT_EQ(nullptr, t.createWriteLOB(m_datapart, p, m_item, other.error, 0, 0, bufferfull));
  EXPECT_FALSE(bufferfull);
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
  // Stops the test when nothing was recorded, since the checks below read entry 0.
  ASSERT_EQ(1u, other.error.getTotalErrorCount());
  EXPECT_EQ(-10404, other.error.getErrorCode(0));
  // Even BLOB into BLOB is refused, as the base class makes no LOB writer.
  EXPECT_STREQ("Conversion not supported for parameter/column (3), source type BLOB and target type BLOB",
               other.error.getErrorText(0));
  EXPECT_EQ(0u, m_datapart.m_rowOffset);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX

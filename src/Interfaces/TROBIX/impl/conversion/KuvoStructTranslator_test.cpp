/*
 * Checks that a Kuvo structure bound as UCS-2 behaves like a binary value in both directions.
 * Input goes through translateInput into a real parameters part, whose bytes are compared with the
 * expected field. Output is read from a fixed row image, once by direct calls to the translator
 * and once through getData with a bound host variable. The fixture holds one translator built as a
 * column and one built as a parameter, and both share the item that collects errors.
 */
#include "Interfaces/TROBIX/impl/conversion/KuvoStructTranslator.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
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
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// A structure image of odd length as a row carries it.
const unsigned char kImage[] = {0x03, 0x41, 0x00, 0x42};

// Hands out the same image for whatever column is asked, length prefix included, so getData sees
// what a row would hold.
class Row : public ResultColumnSource {
 public:
  const unsigned char* getColumnData(int) override { return kImage; }
};

class KuvoStructTest : public ::testing::Test {
 protected:
  // The parameters-part bytes of one image bound with `hosttype`.
  Bytes send(TROBIX_HostType hosttype, const Bytes& image, bool terminate) {
    // Room for the longest field sent here: type code, length byte and five image bytes make
    // seven.
    PartBuffer buffer(64);
    ParametersPart part(buffer.raw());
    // The copy gives the binding a writable buffer, since `image` is const.
    std::vector<unsigned char> bound(image);
    TROBIX_Length length = static_cast<TROBIX_Length>(bound.size());
    Parameter p;
    p.m_hosttype = hosttype;
    p.m_data = bound.data();
    // The indicator points at a local variable, which must outlive the translateInput call below.
    p.m_lengthindicator = &length;
    p.m_byteslength = length;
    p.m_terminate = terminate;
    EXPECT_EQ(TROBIX_OK, m_parameter.translateInput(part, p, m_item, 0, 0, 64)) << m_item.firstMessage();
    const unsigned char* start = part.getWriteData();
    // The bytes from the start of the write area up to the row offset are the finished field, type
    // code and length byte included.
    return Bytes(start, start + part.m_rowOffset);
  }

  // Declared before the translators because members are built in declaration order and both
  // constructors take the item.
  FakeTranslatorItem m_item;
  KuvoStructTranslator m_column{1, columnEntry(TypeCode_KUVOSTRUCT), ColumnNames(), m_item};
  KuvoStructTranslator m_parameter{1, 1, parameterEntry(TypeCode_KUVOSTRUCT), NameBytes(), m_item};
};

TEST_F(KuvoStructTest, UCS2BindingsSendTheImageUnchanged) {
  // The odd length and the uneven byte pairs make a swap, a dropped last byte or an added
  // terminator show up in the comparison.
  const Bytes image = {0x41, 0x00, 0x42, 0x00, 0xFF};
  const Bytes expected = {
      0x31,                          // type code 49
      0x05,                          // length
      0x41, 0x00, 0x42, 0x00, 0xFF,  // the image, not swapped, nothing added
  };
  // Asks for a terminator, which must not appear: the length byte stays 5.
  EXPECT_EQ(expected, send(TROBIX_HOSTTYPE_UCS2_LE, image, true));
  EXPECT_EQ(expected, send(TROBIX_HOSTTYPE_UCS2_BE, image, false));
  EXPECT_EQ(expected, send(TROBIX_HOSTTYPE_BINARY, image, false));
}

// Whole and piecewise (bound columns and output parameters), either byte
// order: three bytes copied, three reported, no terminator.
TEST_F(KuvoStructTest, UCS2OutputCopiesTheOddImage) {
  for (TROBIX_HostType hosttype : {TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_UCS2_BE}) {
    SCOPED_TRACE(hosttype);
    const bool little = hosttype == TROBIX_HOSTTYPE_UCS2_LE;
    // The 0x7F filler shows where copying stopped; a terminator would overwrite the fourth byte.
    unsigned char whole[6] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, m_column.translateUCS2Output(kImage, reinterpret_cast<char*>(whole), little, sizeof whole,
                                                      &indicator, true, m_item));
    EXPECT_EQ(3, indicator);
    EXPECT_EQ(Bytes({0x41, 0x00, 0x42, 0x7F, 0x7F, 0x7F}), Bytes(whole, whole + 6));

    unsigned char bound[6] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    Parameter p;
    p.m_hosttype = hosttype;
    p.m_terminate = true;
    // Positions in the value count from 1, and both offsets start afresh for each host type
    // because getData takes them by reference.
    TROBIX_Length offset = 1;
    TROBIX_Length dataoffset = 0;
    Row row;
    indicator = 0;
    EXPECT_EQ(TROBIX_OK, m_column.getData(&row, bound, &indicator, sizeof bound, p, offset, dataoffset, m_item,
                                          nullptr))
        << m_item.firstMessage();
    EXPECT_EQ(3, indicator);
    EXPECT_EQ(Bytes({0x41, 0x00, 0x42, 0x7F, 0x7F, 0x7F}), Bytes(bound, bound + 6));
  }
  // Checked after the loop, so an error recorded for either byte order fails the test.
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount()) << m_item.firstMessage();
}

TEST_F(KuvoStructTest, UCS2OutputTruncatesAsBinary) {
  char two[2];
  TROBIX_Length indicator = 0;
  // Two of three bytes fit, and the indicator still reports the full three.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_column.translateUCS2Output(kImage, two, true, 2, &indicator, false, m_item));
  EXPECT_EQ(3, indicator);
  TROBIX_Length offset = 1;
  // A non-zero `dataoffset` asks for writing inside the host buffer, which the piecewise read
  // refuses with an error instead of a truncation.
  TROBIX_Length dataoffset = 1;
  EXPECT_EQ(TROBIX_NOT_OK, m_column.appendUCS2Output(kImage, two, false, 2, &indicator, false, m_item, dataoffset,
                                                     offset, nullptr));
  EXPECT_EQ(-10808, m_item.error.getErrorCode(0));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX

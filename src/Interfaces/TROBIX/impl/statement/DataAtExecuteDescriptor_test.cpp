// The rules of a data-at-execute sequence's state, on a connection of the
// fake runtime: the order values are asked for in, which positions may be
// asked for, a refused row, and a request waiting while values come.
#include "Interfaces/TROBIX/impl/statement/DataAtExecuteDescriptor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

class DataAtExecuteDescriptorTest : public testsupport::ConnectionFixture {
 protected:
  DataAtExecuteDescriptorTest()
      : descriptor(*connection),
        error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator()) {}

  // The positions served one after another, each by next(0).
  std::vector<int> servedInOrder() {
    std::vector<int> served;
    while (descriptor.next(0, error, *connection) == TROBIX_OK) served.push_back(descriptor.index());
    return served;
  }

  DataAtExecuteDescriptor descriptor;
  Error error;
};

TEST_F(DataAtExecuteDescriptorTest, PlainValuesAreAskedForBeforeTheFirstLOB) {
  descriptor.addParameter(2);
  descriptor.addLOBParameter(3);
  descriptor.addParameter(5);
  descriptor.addLOBParameter(7);
  ASSERT_EQ(TROBIX_OK, descriptor.next(0, error, *connection));
  EXPECT_EQ(2, descriptor.index());
  ASSERT_EQ(TROBIX_OK, descriptor.next(0, error, *connection));
  EXPECT_EQ(5, descriptor.index());
  EXPECT_TRUE(descriptor.isLastIntegral());
  EXPECT_EQ(3, descriptor.nextindex());
  ASSERT_EQ(TROBIX_OK, descriptor.next(0, error, *connection));
  EXPECT_TRUE(descriptor.isFirstLOB());
  EXPECT_EQ((std::vector<int>{7}), servedInOrder());
  EXPECT_TRUE(descriptor.isLast());
  EXPECT_EQ(0, error.getTotalErrorCount());
}

TEST_F(DataAtExecuteDescriptorTest, APositionAskedForMustBeTheNextOne) {
  struct Case {
    int served;  // positions served by next(0) first
    int requested;
    TROBIX_Retcode rc;
    int code;  // the error code the caller reads, 0 for none
  };
  const Case cases[] = {
      {0, 2, TROBIX_OK, 0},
      {0, 4, TROBIX_NOT_OK, -10314},  // further on
      {0, 3, TROBIX_NOT_OK, -10300},  // no entry
      {0, -1, TROBIX_NOT_OK, -10300},
      {1, 2, TROBIX_NOT_OK, -10313},  // served already
      {1, 4, TROBIX_OK, 0},
      {2, 4, TROBIX_NO_DATA_FOUND, 0},  // after the last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "served " << c.served << " requested " << c.requested);
    descriptor.clear();
    error.clear();
    descriptor.addParameter(2);
    descriptor.addParameter(4);
    for (int i = 0; i < c.served; ++i) ASSERT_EQ(TROBIX_OK, descriptor.next(0, error, *connection));
    EXPECT_EQ(c.rc, descriptor.next(c.requested, error, *connection));
    if (c.code == 0) {
      EXPECT_EQ(0, error.getTotalErrorCount());
      if (c.rc == TROBIX_OK) {
        EXPECT_EQ(c.requested, descriptor.index());
      }
    } else {
      EXPECT_EQ(c.code, error.getErrorCode());
    }
  }
}

TEST_F(DataAtExecuteDescriptorTest, ARefusedRowDropsItsPiecesUntilItsLastValue) {
  descriptor.refuseRow();
  // The next row registers its values anew: the refusal stands until the
  // refused row's last value was served.
  descriptor.clear(3, 1);
  EXPECT_TRUE(descriptor.dropPieceOfRefusedRow());
  descriptor.endRefusedRow();
  EXPECT_FALSE(descriptor.dropPieceOfRefusedRow());
}

TEST_F(DataAtExecuteDescriptorTest, EndForgetsTheRefusalAndTheGatheredErrors) {
  descriptor.addParameter(1);
  descriptor.refuseRow();
  descriptor.collected.setRuntimeError(*connection, TROBIX_ERR_INVALID_PARAMETERINDEX_I, 9);
  descriptor.clear();
  EXPECT_NE(0, descriptor.collected.getTotalErrorCount());
  descriptor.end();
  EXPECT_FALSE(descriptor.isRowRefused());
  EXPECT_EQ(0, descriptor.collected.getTotalErrorCount());
  EXPECT_TRUE(descriptor.empty());
}

TEST_F(DataAtExecuteDescriptorTest, APieceContinuesItsValueOnlyWhenNothingWasWrittenBehindIt) {
  descriptor.addParameter(3);
  descriptor.addParameter(4);
  ASSERT_EQ(TROBIX_OK, descriptor.next(0, error, *connection));
  // The open row's bytes stand for what the pieces wrote.
  descriptor.datapart.m_rowOffset = 5;
  EXPECT_FALSE(descriptor.beginPiece(3));  // the value's first piece
  descriptor.endPiece();
  EXPECT_TRUE(descriptor.beginPiece(3));  // the same piece tried again
  descriptor.datapart.m_rowOffset = 9;
  descriptor.endPiece();
  EXPECT_TRUE(descriptor.beginPiece(3));
  descriptor.datapart.m_rowOffset = 12;  // written behind the last piece
  EXPECT_FALSE(descriptor.beginPiece(3));
  descriptor.endPiece();
  EXPECT_FALSE(descriptor.beginPiece(4));

  // The row, begun 8 bytes in, moves to the front of a new request.
  EXPECT_FALSE(descriptor.beginPiece(3));
  descriptor.endPiece();
  descriptor.inputcursor = 6;
  descriptor.firstrecord = 2;
  descriptor.rowstart = 8;
  descriptor.datapart.m_rowOffset = 4;
  descriptor.rowMovedToNewRequest(8);
  EXPECT_EQ(6, descriptor.firstrecord);
  EXPECT_EQ(0u, descriptor.rowstart);
  EXPECT_TRUE(descriptor.beginPiece(3));

  // The next entry starts a value of its own.
  descriptor.endPiece();
  ASSERT_EQ(TROBIX_OK, descriptor.next(0, error, *connection));
  EXPECT_FALSE(descriptor.beginPiece(3));
}

TEST_F(DataAtExecuteDescriptorTest, AParkedRequestKeepsItsBufferViewsAndSession) {
  RequestPacket request(*connection);
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(request, error, 0));
  const void* buffer = request.GetRawPacket();
  P::RequestSegment segment = request.addSegment(P::MessageType_Execute, false, false, *connection, 0);
  ASSERT_TRUE(segment.isValid());
  P::ParametersPart part;
  ASSERT_EQ(P::PI_OK, segment.AddPart(P::PartKind_Parameters, part));
  // A complete row (INT 42) and the first bytes of an open one.
  const unsigned char bytes[] = {0x03, 0x2A, 0x00, 0x00, 0x00, 0x09, 0x02};
  ASSERT_EQ(P::PI_OK, part.addRawData(bytes, 5));
  ASSERT_EQ(P::PI_OK, part.commitCurrentRow());
  ASSERT_EQ(P::PI_OK, part.addRawData(bytes + 5, 2));
  const P::RequestSegment sentSegment = segment;
  const P::ParametersPart sentPart = part;
  // The same bytes, and the row cursor with them.
  const auto expectSameViews = [&](const P::RequestSegment& s, const P::ParametersPart& p) {
    EXPECT_EQ(sentSegment.GetRawSegment(), s.GetRawSegment());
    EXPECT_EQ(sentPart.GetRawPart(), p.GetRawPart());
    ASSERT_EQ(5u, p.getLength());
    EXPECT_EQ(2u, p.m_rowOffset);
    EXPECT_EQ(0, std::memcmp(bytes, p.getReadData(), sizeof bytes));
  };

  descriptor.park(request, segment, part, 42);
  EXPECT_FALSE(request.isValid());
  EXPECT_EQ(buffer, descriptor.requestpacket.GetRawPacket());
  EXPECT_EQ(42u, descriptor.session());
  expectSameViews(descriptor.requestsegment, descriptor.datapart);

  RequestPacket resumed(*connection);
  P::RequestSegment resumedSegment;
  P::ParametersPart resumedPart;
  ClientConnectionID session = 0;
  descriptor.unpark(resumed, resumedSegment, resumedPart, session);
  EXPECT_EQ(buffer, resumed.GetRawPacket());
  EXPECT_FALSE(descriptor.requestpacket.isValid());
  EXPECT_EQ(42u, session);
  expectSameViews(resumedSegment, resumedPart);

  // Taken to be sent: the views leave with the buffer, the session stays.
  descriptor.park(resumed, resumedSegment, resumedPart, session);
  RequestPacket taken(*connection);
  P::RequestSegment takenSegment;
  P::ParametersPart takenPart;
  descriptor.takeRequest(taken, takenSegment, takenPart);
  EXPECT_EQ(buffer, taken.GetRawPacket());
  expectSameViews(takenSegment, takenPart);
  EXPECT_FALSE(descriptor.requestsegment.isValid());
  EXPECT_FALSE(descriptor.datapart.isValid());
  EXPECT_EQ(42u, descriptor.session());
  // The buffer is freed once, by the packet that holds it last.
}

}  // namespace
}  // namespace TROBIX

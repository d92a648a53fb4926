#include "Interfaces/TROBIX/impl/statement/ItabTransfer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using Events = std::vector<std::string>;

// Readers, writers and results that only note what is done to them.
class NotedReader final : public ItabReader {
 public:
  NotedReader(PreparedStatement& statement, Events& events, const char* name)
      : ItabReader(statement), m_events(events), m_name(name) {}
  ~NotedReader() override { m_events.push_back(m_name + " deleted"); }
  TROBIX_Retcode read(const BdxShmDescriptor_v0_0&, std::uint32_t) override { return TROBIX_NOT_OK; }
  TROBIX_Retcode read(std::uint32_t) override { return TROBIX_NOT_OK; }
  BdxChunkHeader_v0_0* getResultMetadata() override { return nullptr; }
  void close() override { m_events.push_back(m_name + " closed"); }
  ItabReplyReader::State state() const override { return ItabReplyReader::INITIAL; }
  const ResultSetID& resultSetID() const override { return m_id; }
  std::uint64_t fetchedSize() const override { return 0; }

 private:
  Events& m_events;
  const std::string m_name;
  const ResultSetID m_id;
};

class NotedWriter final : public ItabWriter {
 public:
  NotedWriter(PreparedStatement& statement, Events& events, const char* name)
      : ItabWriter(statement), m_events(events), m_name(name) {}
  ~NotedWriter() override { m_events.push_back(m_name + " deleted"); }
  TROBIX_Retcode write(const BdxShmDescriptor_v0_0&, const BdxChunkHeader_v0_0&) override { return TROBIX_NOT_OK; }
  TROBIX_Retcode write(const BdxShmDescriptor_v0_0&) override { return TROBIX_NOT_OK; }
  TROBIX_Retcode write() override { return TROBIX_NOT_OK; }
  void close() override { m_events.push_back(m_name + " closed"); }

 private:
  Events& m_events;
  const std::string m_name;
};

class NotedResult final : public ResultSetShm {
 public:
  NotedResult(PreparedStatement& statement, Events& events)
      : ResultSetShm(statement, ResultSetID(), nullptr), m_events(events) {}
  ~NotedResult() override { m_events.push_back("result deleted"); }

 private:
  Events& m_events;
};

class ItabTransferTest : public testsupport::ConnectionFixture {
 protected:
  ItabTransferTest() : statement(newFrom<PreparedStatement>(connection->allocator, *connection)) {}
  ~ItabTransferTest() override { deleteFrom(connection->allocator, statement); }

  ItabReader* reader(const char* name) { return newFrom<NotedReader>(allocator, *statement, events, name); }
  ItabWriter* writer(const char* name) { return newFrom<NotedWriter>(allocator, *statement, events, name); }
  ResultSetShm* result() { return newFrom<NotedResult>(allocator, *statement, events); }

  PreparedStatement* statement;
  Events events;
};

// A replaced reader's cursor ends before anything goes; the result over it
// goes before the reader it reads through. A writer is never closed.
TEST_F(ItabTransferTest, AReplacedReaderIsClosedThenGoesAfterItsResult) {
  const long before = allocator.liveBlocks();
  ItabTransfer transfer(allocator);
  transfer.replaceReader(reader("first"));
  transfer.setResultSetShm(result());
  // Only a new reader makes room for a result: one over another is a fault.
  ResultSetShm* stray = result();
  EXPECT_THROW(transfer.setResultSetShm(stray), Diagnose::AssertError);
  deleteFrom(allocator, stray);
  events.clear();
  transfer.replaceWriter(writer("writer"));
  transfer.replaceReader(reader("second"));
  EXPECT_EQ((Events{"first closed", "result deleted", "first deleted"}), events);
  EXPECT_EQ(nullptr, transfer.resultSetShm());
  events.clear();
  transfer.replaceWriter(writer("next writer"));
  EXPECT_EQ((Events{"writer deleted"}), events);
  events.clear();
  transfer.destroy();
  EXPECT_EQ((Events{"second closed", "second deleted", "next writer deleted"}), events);
  EXPECT_EQ(nullptr, transfer.reader());
  EXPECT_EQ(nullptr, transfer.writer());
  EXPECT_EQ(before, allocator.liveBlocks());
}

// At the statement's end the reader is closed (its cursor ends unless its
// last chunk went out), then the result goes, then the reader it reads
// through, then the writer and the parameter block.
TEST_F(ItabTransferTest, DestroyClosesTheReaderFirst) {
  const long before = allocator.liveBlocks();
  ItabTransfer transfer(allocator);
  BdxItabDescriptor_v0_0 table{};
  (void)transfer.rebuildModifyBlock(table);  // only the block's life is looked at
  transfer.replaceWriter(writer("writer"));
  transfer.replaceReader(reader("reader"));
  transfer.setResultSetShm(result());
  transfer.destroy();
  EXPECT_EQ((Events{"reader closed", "result deleted", "reader deleted", "writer deleted"}), events);
  EXPECT_EQ(before, allocator.liveBlocks());
  events.clear();
  transfer.destroy();  // twice: nothing more
  EXPECT_TRUE(events.empty());
}

// The parameter block is made once and kept across writers; each rebuild
// deletes the writer pointing into it first and describes the new table.
TEST_F(ItabTransferTest, TheModifyBlockOutlivesEveryWriter) {
  ItabTransfer transfer(allocator);
  BdxItabDescriptor_v0_0 first{};
  BdxItabDescriptor_v0_0 second{};
  ExecuteModifyParamData_v0_0& block = transfer.rebuildModifyBlock(first);
  EXPECT_EQ(&first, block.itab_descr);
  transfer.replaceWriter(writer("writer"));
  ExecuteModifyParamData_v0_0& again = transfer.rebuildModifyBlock(second);
  EXPECT_EQ(&block, &again);
  EXPECT_EQ((Events{"writer deleted"}), events);
  EXPECT_EQ(nullptr, transfer.writer());
  EXPECT_EQ(0, again.version.major);
  EXPECT_EQ(0, again.version.minor);
  EXPECT_EQ(&second, again.itab_descr);
  EXPECT_EQ(nullptr, again.shm_descr);
  transfer.destroy();
}

// The read block points at the caller's table and at a private copy of the
// area: a change the caller makes afterwards does not reach the reader,
// which the rebuild closed and deleted first.
TEST_F(ItabTransferTest, TheShmReadBlockDescribesACopyOfTheArea) {
  ItabTransfer transfer(allocator);
  transfer.replaceReader(reader("reader"));
  unsigned char area[16] = {};
  TROBIX_ShmDescriptor shm{1000, area, 4, sizeof area, 7};
  BdxItabDescriptor_v0_0 table{};
  const ExecuteReadParamData_v0_0& block = transfer.rebuildShmRead(shm, table);
  EXPECT_EQ((Events{"reader closed", "reader deleted"}), events);
  EXPECT_EQ(nullptr, transfer.reader());
  EXPECT_EQ(0, block.version.major);
  EXPECT_EQ(0, block.version.minor);
  EXPECT_EQ(&table, block.itab_descr);
  ASSERT_NE(nullptr, block.shm_descr);
  EXPECT_NE(&shm, block.shm_descr);
  shm.shmOffset = 8;
  EXPECT_EQ(1000, block.shm_descr->shmId);
  EXPECT_EQ(area, block.shm_descr->shmPtr);
  EXPECT_EQ(4u, block.shm_descr->shmOffset);
  EXPECT_EQ(sizeof area, block.shm_descr->shmSize);
  // The copy's instance id is the one a segment id above 999 calls for.
  EXPECT_EQ(99, block.shm_descr->shmInstanceId);
}

}  // namespace
}  // namespace TROBIX

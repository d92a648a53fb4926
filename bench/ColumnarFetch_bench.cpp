// Fetching in the three row layouts, in process: `next` alone and `next`
// with five getObject calls over rows of (INT, DECIMAL(18,2), DOUBLE,
// VARCHAR(40), TIMESTAMP) from chunks of 10,000 rows that a scripted host
// hands out for ever (chunk turnover is part of the steady state), in the
// classic layout (the reference), columnar and row-slot. Reports the
// allocations per row through the result set's allocator and the heap.
// Besides: one column reader step per storage class over distinct,
// half-NULL and half-SAME cells, and configuring a buffer over an image
// with stored and with computed offsets. Last, 1,000,000 such rows from the
// loopback server in its own process, in each layout: client CPU per row.
//
//   ColumnarFetch_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "ClientCpu.hpp"
#include "ColumnarWriter.hpp"
#include "ImageLayouts.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "ServerProcess.hpp"
#include "UnifiedTable/DataBuffer.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/HeapAllocationCount.hpp"
#include "testsupport/ScriptedCursorHost.hpp"
#include "testsupport/TestTranslator.hpp"

namespace {

using namespace TROBIX;
namespace P = Communication::Protocol;
// TROBIX has a ReplyPacket of its own, and the using directive above makes its names visible here,
// so the protocol's class gets a separate name.
typedef Communication::Protocol::ReplyPacket ProtocolReply;

// Rows in one chunk and cells in one column image. The number has to fit the two count bytes
// written in canned and the two mantissa bytes written in appendRow, so it must stay below 65,536.
constexpr int kRows = 10000;
// Indexed by the layout argument of the benchmarks; the order is the one canned and ServerSession
// use for 0, 1 and 2.
const char* const kLayoutNames[] = {"classic", "columnar", "row-slot"};

// One classic row: INT, DECIMAL(18,2), DOUBLE, VARCHAR(40), LONGDATE.
void appendRow(std::vector<std::uint8_t>& out, int r) {
  // A row takes 78 bytes: 5 for the INT with its leading byte, 16 for the decimal, 8 for the
  // double, 41 for the text with its length byte and 8 for the timestamp. The multi-byte integers
  // are written low byte first.
  out.push_back(1);
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(r >> (8 * b)));
  std::uint8_t decimal[16] = {};
  // Only the two lowest mantissa bytes are filled, which is enough for r up to 9,999. With the
  // exponent of -2 below, r = 1234 is stored as D2 04 and reads as 12.34.
  decimal[0] = static_cast<std::uint8_t>(r);
  decimal[1] = static_cast<std::uint8_t>(r >> 8);
  decimal[14] = 0x3C;  // exponent -2
  decimal[15] = 0x30;
  out.insert(out.end(), decimal, decimal + 16);
  const double d = r * 0.25;
  std::uint8_t bits[8];
  std::memcpy(bits, &d, 8);
  out.insert(out.end(), bits, bits + 8);
  const char text[] = "a value of forty characters or so ......";
  // The literal has exactly 40 characters. Its terminating NUL is left out, since the length byte
  // in front already tells where the value ends.
  out.push_back(40);
  out.insert(out.end(), text, text + 40);
  // One tick more per row, so that no two rows of a chunk carry the same timestamp.
  const std::uint64_t ticks = 638000000000000000ull + static_cast<std::uint64_t>(r);
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(ticks >> (8 * b)));
}

// Type code, length and fraction of the columns, in the order appendRow writes the fields. The
// rewriting of the rows, the field offsets and the translators all rely on this order, so a change
// here needs the same change in appendRow.
const std::vector<TestServer::ColumnType> kTypes = {
    {P::TypeCode_INT, 10, 0}, {P::TypeCode_DECIMAL, 18, 2}, {P::TypeCode_DOUBLE, 15, 0},
    {P::TypeCode_VARCHAR1, 40, 0}, {P::TypeCode_LONGDATE, 27, 0}};

// A part of 10,000 rows in `layout` (0 classic, 1 columnar, 2 row-slot),
// rewritten by the loopback server's writers.
std::vector<std::uint8_t> canned(int layout) {
  // The rows are first written in the classic form, 780,000 bytes in all, behind a part header
  // filled in by hand; rewriteRows then turns them into the wanted layout within the same buffer.
  std::vector<std::uint8_t> data;
  for (int r = 0; r < kRows; ++r) appendRow(data, r);
  // 16 bytes of header, then twice the classic size plus 4,096 bytes, which leaves the rewriting
  // room to grow the rows. The buffer must not be reallocated while the view below points into it.
  std::vector<std::uint8_t> part(16 + 2 * data.size() + 4096, 0);
  part[0] = P::PartKind_ResultSet;
  // The row count as two bytes, low byte first: 10,000 is 0x2710 and is stored as 10 27.
  part[2] = static_cast<std::uint8_t>(kRows);
  part[3] = static_cast<std::uint8_t>(kRows >> 8);
  // The header tells the bytes in use (at offset 8) apart from the bytes available after the
  // header (at offset 12); only the second includes the spare room.
  const std::uint32_t length = static_cast<std::uint32_t>(data.size());
  const std::uint32_t size = static_cast<std::uint32_t>(part.size() - 16);
  std::memcpy(&part[8], &length, 4);
  std::memcpy(&part[12], &size, 4);
  std::memcpy(&part[16], data.data(), data.size());
  P::ResultSetPart view(reinterpret_cast<P::RawPart*>(part.data()));
  const TestServer::RowLayout layouts[] = {TestServer::RowLayout::Classic, TestServer::RowLayout::Columnar,
                                           TestServer::RowLayout::RowSlot};
  TestServer::rewriteRows(view, layouts[layout], kTypes, TestServer::ImageOptions(), false);
  // Cuts off the spare room, so that the caller gets the header and the rewritten rows only. The
  // buffer size in the header still counts that room, which is why EndlessHost sets it again.
  part.resize(16 + view.getLength());
  return part;
}

// Answers every FetchNext with the same 10,000 rows.
class EndlessHost : public TROBIX::testsupport::ScriptedCursorHost {
 public:
  // Builds the whole reply packet once, so that a fetch later costs neither building nor copying.
  // The packet holds 32 bytes of packet header, 24 of segment header and the part padded to a
  // multiple of 8; a part of 78 bytes, for example, would take 80.
  explicit EndlessHost(const std::vector<std::uint8_t>& part) : ScriptedCursorHost(0) {
    const std::size_t padded = (part.size() + 7) / 8 * 8;
    m_reply.assign(32 + 24 + padded, 0);
    ProtocolReply packet(reinterpret_cast<P::RawPacket*>(m_reply.data()), static_cast<unsigned>(m_reply.size()));
    packet.Init(1, 0);
    P::ReplySegment segment = packet.AddSegment(true);
    P::Part p = segment.AddPart(static_cast<P::PartKindEnum>(part[0]));
    // Copies the part together with its 16-byte header over the header that AddPart has just made.
    // That brings in the buffer size from canned, larger than this packet, so it has to be
    // corrected before ClosePart.
    std::memcpy(p.GetRawPart(), part.data(), part.size());
    p.setBufferSize(static_cast<unsigned>(padded - 16));
    segment.ClosePart(p);
  }
  TROBIX_Retcode executeFetch(const FetchRequest&, ProtocolReply& reply, Error&) override {
    // Hands out a view of the stored packet, whatever the request asks for. m_reply therefore has
    // to outlive the chunks that read from it.
    reply = ProtocolReply(reinterpret_cast<P::RawPacket*>(m_reply.data()));
    return TROBIX_OK;
  }

 private:
  std::vector<std::uint8_t> m_reply;
};

// A result set on a scripted host, without any connection. The order of the members matters: host
// is built from first, and rs comes last so that it is destroyed first, while the allocator, the
// translators' item, the canned part and the host it refers to still exist.
struct Fixture {
  explicit Fixture(int layout) : first(canned(layout)), host(first) {
    auto* collection = new (allocator.allocate(sizeof(Conversion::TranslatorCollection)))
        Conversion::TranslatorCollection(allocator, false);
    // Only the row-slot layout has field offsets of its own; the columnar layout is given the
    // classic ones.
    const std::vector<std::uint16_t> offsets =
        TestServer::fieldOffsetsOf(layout == 2 ? TestServer::RowLayout::RowSlot : TestServer::RowLayout::Classic, kTypes);
    // Translators are numbered from 1, as the column indexes given to getObject are, and follow
    // the order of kTypes.
    for (std::size_t c = 0; c < kTypes.size(); ++c) {
      P::RawResultSetMetaData entry = TROBIX::testsupport::columnEntry(
          static_cast<std::uint8_t>(kTypes[c].code), kTypes[c].length, kTypes[c].fraction);
      entry.m_fieldOffset = offsets[c];
      collection->append(Conversion::makeTranslator(static_cast<unsigned>(c + 1), entry, {}, item, item.error));
    }
    const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 1};
    FetchInfo* info = new (allocator.allocate(sizeof(FetchInfo)))
        FetchInfo(host, counters, ResultSetID(id, 1), collection, false, allocator);
    // The first chunk reads directly from `first`, so the host is not asked for rows until these
    // 10,000 are used up.
    FetchChunk* chunk = new (allocator.allocate(sizeof(FetchChunk)))
        FetchChunk(allocator, FetchChunk::TYPE_FIRST, 1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(first.data())),
                   1, 0, -1, nullptr, &counters, info, TROBIX_Statement::FORWARD_ONLY);
    ResultSet::Settings settings;
    settings.fetchsize = kRows;
    rs.reset(new ResultSet(host, counters, allocator, info, chunk, settings, false, false));
  }

  viz::testing::BlockCountingAllocator allocator;
  TROBIX::testsupport::FakeTranslatorItem item{allocator};
  std::vector<std::uint8_t> first;
  EndlessHost host;
  FetchCounters counters;
  std::unique_ptr<ResultSet> rs;
};

// Expects one row per iteration, so the iterations serve as the row count. The two start values
// are taken after the fixture is built, which keeps its allocations out of the figures.
void report(benchmark::State& state, Fixture& f, long allocations, long heap) {
  const double rows = static_cast<double>(state.iterations());
  state.counters["alloc/row"] = benchmark::Counter(static_cast<double>(f.allocator.allocations() - allocations) / rows);
  // The same count scaled to 10,000 rows: 3 allocations per chunk show up as 0.0003 per row, but
  // as 3 here.
  state.counters["alloc/chunk"] =
      benchmark::Counter(static_cast<double>(f.allocator.allocations() - allocations) / rows * kRows);
  // The leading :: is needed because TROBIX has a testsupport namespace too, and the unqualified
  // name would be ambiguous.
  state.counters["heap/row"] = benchmark::Counter(static_cast<double>(::testsupport::heapAllocations() - heap) / rows);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kLayoutNames[state.range(0)]);
}

void BM_Next(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const long allocations = f.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  // The host has no last row, so the cursor is never reopened; about every 10,000th call also pays
  // for changing the chunk.
  for (auto _ : state) benchmark::DoNotOptimize(f.rs->next());
  report(state, f, allocations, heap);
}
BENCHMARK(BM_Next)->Arg(0)->Arg(1)->Arg(2);

void BM_NextAndFiveValues(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::int32_t i = 0;
  char decimal[32];
  double d = 0;
  // Room for the 40 characters and a terminator.
  char text[48];
  SQL_TIMESTAMP_STRUCT ts;
  TROBIX_Length indicator = 0;
  const long allocations = f.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  for (auto _ : state) {
    f.rs->next();
    f.rs->getObject(1, &i, 4, TROBIX_HOSTTYPE_INT4, &indicator, false);
    f.rs->getObject(2, decimal, sizeof decimal, TROBIX_HOSTTYPE_ASCII, &indicator, true);
    f.rs->getObject(3, &d, 8, TROBIX_HOSTTYPE_DOUBLE, &indicator, false);
    f.rs->getObject(4, text, sizeof text, TROBIX_HOSTTYPE_UTF8, &indicator, true);
    f.rs->getObject(5, &ts, sizeof ts, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &indicator, false);
    benchmark::DoNotOptimize(ts);
  }
  report(state, f, allocations, heap);
}
BENCHMARK(BM_NextAndFiveValues)->Arg(0)->Arg(1)->Arg(2);

// One column of 10,000 cells: storage class (0 fixed INT, 1 external, 2 in
// place) and pattern (0 distinct, 1 half NULL, 2 half SAME).
std::vector<unsigned char> oneColumnImage(int storage, int pattern, bool storeOffsets) {
  std::vector<std::vector<TestServer::ImageCell>> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    TestServer::ImageCell& cell = rows[static_cast<std::size_t>(r)].emplace_back();
    // Only odd rows become NULL or SAME. Row 0 is thus stored in every pattern, and each SAME cell
    // directly follows a stored value that it can repeat.
    cell.kind = pattern == 1 && r % 2 == 1   ? TestServer::ImageCell::Null
                : pattern == 2 && r % 2 == 1 ? TestServer::ImageCell::Same
                                             : TestServer::ImageCell::Stored;
    if (storage == 0) {
      // Two bytes hold every row number below 10,000, so all the INT values differ.
      cell.bytes = {static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8), 0, 0};
    } else {
      // Lengths run from 12 to 31 bytes and the letter changes from row to row: row 21 holds 13
      // times 'v'. The pairs repeat after 260 rows, but neighbouring cells always differ.
      cell.bytes.assign(12 + r % 20, static_cast<unsigned char>('a' + r % 26));
    }
  }
  TestServer::ImageOptions options;
  options.storeOffsets = storeOffsets;
  const std::uint8_t classes[] = {73, 86, 83};
  return TestServer::writeColumnarImage({{classes[storage], static_cast<std::uint8_t>(storage)}}, rows, options);
}

// Holds an image at an address that is a multiple of 16, which the data of a vector of bytes does
// not promise.
struct AlignedCopy {
  // aligned_alloc wants a size that is a multiple of the alignment. The rounding goes to the next
  // multiple above, so 100 and 96 bytes both take 112, and an empty image still gets 16.
  explicit AlignedCopy(const std::vector<unsigned char>& b)
      : size(b.size()), data(static_cast<unsigned char*>(std::aligned_alloc(16, (b.size() / 16 + 1) * 16))) {
    std::memcpy(data, b.data(), b.size());
  }
  ~AlignedCopy() { std::free(data); }
  std::size_t size;
  unsigned char* data;
};

void BM_ReaderStep(benchmark::State& state) {
  // First index the storage class, second the pattern, as in the arguments of oneColumnImage.
  static const char* const kNames[3][3] = {{"fixed distinct", "fixed half NULL", "fixed half SAME"},
                                           {"external distinct", "external half NULL", "external half SAME"},
                                           {"in place distinct", "in place half NULL", "in place half SAME"}};
  // Declared before the buffer, which is configured over these bytes, so that the image is freed
  // after it.
  AlignedCopy image(oneColumnImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true));
  viz::allocator& alloc = viz::allocator::global_allocator();
  UnifiedTable::DataBufferHandle buffer;
  new (buffer, alloc, sizeof(UnifiedTable::DataBuffer)) UnifiedTable::DataBuffer(alloc);
  buffer->reconfigure(image.data, image.size, false);
  UnifiedTable::DataBuffer::ColumnReader reader = buffer->getColumnBeginIterator(0);
  int row = 0;
  for (auto _ : state) {
    // The step comes before the read, also on a new reader, so 10,000 steps cover the column once.
    ++reader;
    benchmark::DoNotOptimize(reader.getPtr());
    // A reader is good for one pass only. Getting a new one falls into the timed loop, but is
    // spread over 10,000 steps.
    if (++row == kRows) {
      reader = buffer->getColumnBeginIterator(0);
      row = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kNames[state.range(0)][state.range(1)]);
}
BENCHMARK(BM_ReaderStep)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

void BM_Reconfigure(benchmark::State& state) {
  // Argument 0 means stored offsets and 1 computed ones, the reverse of the flag passed on.
  const bool stored = state.range(0) == 0;
  AlignedCopy image(oneColumnImage(1, 0, stored));
  viz::allocator& alloc = viz::allocator::global_allocator();
  for (auto _ : state) {
    // A new buffer in each iteration, so that no state of an earlier configuration is reused; the
    // time therefore includes making and releasing the buffer.
    UnifiedTable::DataBufferHandle buffer;
    new (buffer, alloc, sizeof(UnifiedTable::DataBuffer)) UnifiedTable::DataBuffer(alloc);
    buffer->reconfigure(image.data, image.size, false);
    benchmark::DoNotOptimize(buffer->getBlock().getFixedSize());
  }
  state.SetLabel(stored ? "offsets stored" : "offsets computed");
}
BENCHMARK(BM_Reconfigure)->Arg(0)->Arg(1);

// ---- From the server ----

constexpr int kServerRows = 1000000;

// The server process and its table, made once for all layouts.
ServerProcess& server() {
  // Started by the first call, so a run that selects only the in-process benchmarks starts no
  // server.
  static ServerProcess process;
  return process;
}

// A connection announcing `layout` (0 none, 1 columnar, 2 row-slot).
struct ServerSession {
  // Leaves `ready` false when connecting or creating the statement fails; callers must test it
  // before they call run, which uses the statement unchecked.
  explicit ServerSession(int layout) {
    const std::string host = "127.0.0.1:" + std::to_string(server().port());
    TROBIX::ConnectProperties properties(allocator);
    properties.put("AUTOCOMMIT", "1");
    // At most one of the two properties is "1"; with layout 0 both are "0" and the rows are
    // expected in the classic form.
    properties.put("COLUMNARRESULT", layout == 1 ? "1" : "0");
    properties.put("ROWSLOTIMAGERESULT", layout == 2 ? "1" : "0");
    if (connection == nullptr || connection->connect(host.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                                     TROBIX_StringEncodingType::Ascii, properties, nullptr) != TROBIX_OK)
      return;
    statement = createStatement(*connection);
    ready = statement != nullptr;
  }
  ~ServerSession() {
    // The statement belongs to the connection and has to be released before it.
    if (statement != nullptr) releaseStatement(*connection, statement);
    environment.releaseConnection(connection);
  }
  bool run(const char* sql) {
    return statement->execute(sql, static_cast<TROBIX_Length>(std::strlen(sql)), TROBIX_StringEncodingType::UTF8,
                              true) == TROBIX_OK;
  }

  // The allocator comes first because the connection draws from it: members are initialised in
  // this order and destroyed in reverse.
  viz::testing::BlockCountingAllocator allocator;
  TROBIX::Environment environment{TROBIX::GetClientRuntime()};
  TROBIX::Connection* connection = environment.getConnection(allocator);
  TROBIX::Statement* statement = nullptr;
  bool ready = false;
};

bool tableReady() {
  // Runs once per process and keeps the outcome, so a failure is not tried again. The row limit in
  // the INSERT text has to equal kServerRows, against which BM_ServerRows checks its count.
  static const bool ready = [] {
    ServerSession s(0);
    return s.ready &&
           s.run("CREATE TABLE F (I INTEGER, D DECIMAL(18,2), DB DOUBLE, VC VARCHAR(40), TS TIMESTAMP)") &&
           s.run("INSERT INTO F WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 1000000) "
                 "SELECT X, X / 100.0, X * 0.25, 'a value of forty characters or so ......', "
                 "'2024-02-29 13:14:15.5' FROM N");
  }();
  return ready;
}

void BM_ServerRows(benchmark::State& state) {
  const int layout = static_cast<int>(state.range(0));
  ServerSession s(layout);
  if (!tableReady() || !s.ready) {
    state.SkipWithError("server or table not ready");
    return;
  }
  std::int32_t i = 0;
  char decimal[32];
  double d = 0;
  char text[48];
  SQL_TIMESTAMP_STRUCT ts;
  TROBIX_Length indicator = 0;
  double cpu = 0;
  long rows = 0;
  bool failed = false;
  // Taken after connecting and filling the table, so neither is counted; executing the SELECT is.
  const long allocations = s.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  for (auto _ : state) {
    // The clock covers this thread only, so the server's work and the time spent waiting for it
    // stay out.
    const double c0 = benchsupport::threadCpuMicros();
    failed |= !s.run("SELECT * FROM F");
    auto* rs = dynamic_cast<ResultSet*>(s.statement->getResultSet());
    if (rs == nullptr) break;
    // Any other return code ends the loop, an error just like the end of the rows; the row count
    // checked below tells the two apart.
    while (rs->next() == TROBIX_OK) {
      rs->getObject(1, &i, 4, TROBIX_HOSTTYPE_INT4, &indicator, false);
      rs->getObject(2, decimal, sizeof decimal, TROBIX_HOSTTYPE_ASCII, &indicator, true);
      rs->getObject(3, &d, 8, TROBIX_HOSTTYPE_DOUBLE, &indicator, false);
      rs->getObject(4, text, sizeof text, TROBIX_HOSTTYPE_UTF8, &indicator, true);
      rs->getObject(5, &ts, sizeof ts, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &indicator, false);
      ++rows;
    }
    // Rows that arrive in the classic form although another layout was announced would be reported
    // under the wrong name, so the run counts as failed.
    if (layout != 0 && rs->getRecordFormat() == ResultSet::ROW_WISE) failed = true;
    cpu += benchsupport::threadCpuMicros() - c0;
  }
  if (failed || rows != kServerRows * static_cast<long>(state.iterations())) state.SkipWithError("rows missing");
  // Microseconds to nanoseconds per row: 250,000 us for 1,000,000 rows give 250. The test for zero
  // avoids a division by zero when no row was read.
  state.counters["cpu_ns/row"] = benchmark::Counter(rows == 0 ? 0 : cpu * 1000 / static_cast<double>(rows));
  state.counters["alloc/row"] =
      benchmark::Counter(rows == 0 ? 0 : static_cast<double>(s.allocator.allocations() - allocations) / rows);
  state.counters["heap/row"] =
      benchmark::Counter(rows == 0 ? 0 : static_cast<double>(::testsupport::heapAllocations() - heap) / rows);
  // One iteration reads the whole table, so rows are counted here instead of iterations.
  state.SetItemsProcessed(rows);
  state.SetLabel(kLayoutNames[layout]);
}
BENCHMARK(BM_ServerRows)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

/*
 * Turns an input into either one Part built here or a reply packet that must first pass validate,
 * and hands the resulting parts to readPart. That function lays the typed readers over the same
 * bytes one after another, without regard to the part's kind. What they hand out is folded into a
 * Sink, whose sum exerciseParts returns. No answer is compared with an expected value, so a fault
 * shows only as a crash, a hang or a sanitizer report.
 */
#pragma once
// Drives every part reader over untrusted bytes, for the libFuzzer target
// (PartReaders_fuzz.cc) and for the deterministic mutation test that runs
// in every build (PartReaders_test.cpp).
//
// Input layout: byte 0 chooses the road (even: one part, odd: a whole reply
// packet), byte 1 the part kind, bytes 2-5 the argument count (as a 32-bit
// value; counts below 32767 go into the 16-bit field), the rest is the data.
// The data is copied into a buffer of exactly its size, so that a sanitizer
// sees any read beyond it. Nothing here may crash, hang or over-read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PacketTrace.hpp"

namespace Communication {
namespace Protocol {
namespace fuzz {

// Folds bytes into a value the compiler must keep, so that every byte a
// reader hands out is really read.
struct Sink {
  std::uint64_t sum = 0;
  // Folds the bytes in order: from a sum of 0, the bytes 1, 2 give 1 and then 33, while 2, 1 give
  // 63. With n zero, p is not dereferenced. Overflow wraps, as the sum is unsigned.
  void add(const void* p, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) sum = sum * 31 + b[i];
  }
  void add(std::uint64_t v) { sum = sum * 131 + v; }
};

// Asks each option for its value through getters of several types, whatever type it declares, so a
// getter also meets values of another type. The loop reads before it first calls nextOption, so
// the getters run once even on a part without options.
inline void readOptions(OptionsPartBase& part, Sink& sink) {
  unsigned length = 0;
  part.rewind();
  do {
    sink.add(static_cast<std::uint64_t>(part.getOptionKey()));
    sink.add(static_cast<std::uint64_t>(part.getOptionIntValue()));
    sink.add(static_cast<std::uint64_t>(part.getOptionLongValue()));
    sink.add(part.getOptionBoolValue());
    sink.add(static_cast<std::uint64_t>(part.getOptionType()));
    // The double is folded through its bytes, because converting a NaN or an out-of-range value to
    // an integer is undefined.
    const double d = part.getOptionDoubleValue();
    sink.add(&d, sizeof d);
    const unsigned char* text = part.getOptionStringValue(length);
    if (text) sink.add(text, length);
  } while (part.nextOption() == PI_OK);
}

// Each block sets up its own readers over raw; only length is shared between blocks. It counts
// only right after a getter has handed out a pointer or answered PI_OK, since the next call may
// overwrite it.
inline void readPart(const Part& raw, Sink& sink) {
  unsigned length = 0;
  {
    ConnectOptionsPart part(raw);
    readOptions(part, sink);
    // Preset because the result of getConnectionID is not looked at: id is folded whether or not
    // the getter wrote to it.
    int id = 0;
    part.getConnectionID(id);
    sink.add(static_cast<std::uint64_t>(id));
    sink.add(static_cast<std::uint64_t>(part.getDataFormat()));
    sink.add(static_cast<std::uint64_t>(part.getEngineDataFormat()));
    sink.add(static_cast<std::uint64_t>(part.getEndiannes()));
    const char* locale = part.getClientLocale(length);
    if (locale) sink.add(locale, length);
    DataTypeCodeSet set;
    if (part.getColumnWiseResultSetSupport(set)) sink.add(set.data(), DataTypeCodeSet::kBytes);
    sink.add(part.getBooleanOption(ConnectOption_SplitBatchCommands));
    part.getAssociatedConnectionID(id);
    sink.add(static_cast<std::uint64_t>(id));
    const char* user = part.getOSUser(length);
    if (user) sink.add(user, length);
    sink.add(static_cast<std::uint64_t>(part.getClientDistributionMode()));
    if (part.getRowSlotImageResultSupport(set)) sink.add(set.data(), DataTypeCodeSet::kBytes);
    if (part.getRowSlotImageParameterSupport(set)) sink.add(set.data(), DataTypeCodeSet::kBytes);
  }
  {
    TransactionFlagPart part(raw);
    sink.add(part.isCommitted() + part.isRolledBack() + static_cast<unsigned>(part.getNewIsolationLevel()));
    StatementContextPart context(raw);
    const unsigned char* info = context.getStatementSequenceInfo(length);
    if (info) sink.add(info, length);
    CommandInfoPart command(raw);
    const unsigned char* source = nullptr;
    int line = 0;
    // source and length are used only after PI_OK; line merely receives its value and is not
    // folded.
    if (command.getCommandInfo(source, length, line) == PI_OK) sink.add(source, length);
    sink.add(static_cast<std::uint64_t>(context.getServerProcessingTime()));
    const unsigned char* schema = context.getSchemaName(length);
    if (schema) sink.add(schema, length);
    long value = 0;
    ProfilePart profile(raw);
    if (profile.getProfileElement(ProfileElement_SendTime, value) == PI_OK) sink.add(static_cast<std::uint64_t>(value));
    FetchOptionsPart fetch(raw);
    if (fetch.getFetchPosition(value) == PI_OK) sink.add(static_cast<std::uint64_t>(value));
  }
  {
    TopologyInformationPart part(raw);
    // Two nested walks: the inner one takes the options of one line until nextOption stops, the
    // outer one moves to the next line. Both read before they advance, so an empty part is still
    // asked once.
    do {
      sink.add(static_cast<std::uint64_t>(part.getOptionsInLine()));
      do {
        // Packs key and type into one value: key 2 with type 3 folds as 515.
        sink.add(static_cast<std::uint64_t>(part.getOptionKey()) << 8 | part.getOptionType());
        sink.add(static_cast<std::uint64_t>(part.getOptionLongValue()) + part.getOptionBoolValue());
        const double d = part.getOptionDoubleValue();
        sink.add(&d, sizeof d);
        sink.add(static_cast<std::uint64_t>(part.getOptionIntValue()));
        const unsigned char* text = part.getOptionStringValue(length);
        if (text) sink.add(text, length);
      } while (part.nextOption() == PI_OK);
    } while (part.nextLine() == PI_OK);
  }
  {
    ClientInfoPart part(raw);
    // Here the advance comes before the first read. Its PI_OK is the only guard for the name,
    // which is folded without a null test, whereas a value may be null.
    while (part.nextClientInfo() == PI_OK) {
      const char* name = part.getClientInfoName(length);
      sink.add(name, length);
      const char* value = part.getClientInfoValue(length);
      if (value) sink.add(value, length);
    }
  }
  {
    StatementIDPart ids(raw);
    unsigned char id[8];
    // getStatementID does not take an index, so the loop moves it by hand and ends at the first
    // index the reader refuses. Without the step it would read the same ID forever.
    while (ids.getStatementID(id) == PI_OK) {
      sink.add(id, 8);
      ids.setIndex(ids.getIndex() + 1);
    }
    TableLocationPart volumes(raw);
    int volume = 0;
    while (volumes.getVolumeID(volume) == PI_OK) volumes.setIndex(volumes.getIndex() + 1);
    int fetchSize = 0;
    FetchSizePart(raw).getFetchSize(fetchSize);
    // The reader is a temporary that is gone after this statement, so the pointer it returns has
    // to lead into the part's bytes, not into the reader.
    const unsigned char* transaction = TransactionIDPart(raw).getTransactionID(length);
    if (transaction) sink.add(transaction, length);
    const unsigned char* text = CommandPart(raw).getCommand(length);
    if (text) sink.add(text, length);
    // Free space after the data: its address and size only, nothing is in it.
    unsigned free = 0;
    const unsigned char* space = OutputParametersPart(raw).GetBufferPointer(free);
    // Folds the offset from the part's data rather than the address, so the sum does not depend on
    // where the buffer was allocated. The subtraction needs both pointers to lie in the same
    // buffer.
    if (space) sink.add(static_cast<std::uint64_t>(space - raw.getReadData()) + free);
  }
  {
    ErrorPart part(raw);
    // The verdict is folded but does not stop the walk: the iterator must also come to an end on a
    // part that is not well formed.
    sink.add(part.isWellFormed());
    for (ErrorPart::ConstIterator it = part.begin(); it.isValid(); ++it) {
      sink.add(it.getErrorText(), it.getErrorTextLength());
      // The SQL state is read as five bytes, with no terminator expected.
      sink.add(it.getSQLState(), 5);
      sink.add(static_cast<std::uint64_t>(it.getErrorCode()) ^ it.getErrorPosition());
      sink.add(static_cast<std::uint64_t>(it.getErrorLevel()) + it.isMalformed());
    }
  }
  {
    ParameterMetadataPart parameters(raw);
    RawParameterMetaData parameter;
    // No count bounds this loop; it relies on the reader refusing the first index past the end.
    // The column and partition loops below end the same way.
    for (int i = 0; parameters.getParameterMetaData(i, parameter) == PI_OK; ++i) {
      const unsigned char* name = nullptr;
      if (parameters.getParameterName(i, name, length) == PI_OK) sink.add(name, length);
    }
    ResultSetMetaDataPart columns(raw);
    RawResultSetMetaData column;
    for (int i = 0; columns.getColumnMetaData(i, column) == PI_OK; ++i) {
      const unsigned char* name = nullptr;
      // Each name is asked for separately, so one that is refused does not keep the others from
      // being read.
      if (columns.getTableName(i, name, length) == PI_OK) sink.add(name, length);
      if (columns.getColumnDisplayName(i, name, length) == PI_OK) sink.add(name, length);
      if (columns.getSchemaName(i, name, length) == PI_OK) sink.add(name, length);
      if (columns.getColumnName(i, name, length) == PI_OK) sink.add(name, length);
    }
    PartitionInformationPart partitions(raw);
    PartitionAssignmentInfo assignment;
    PartitionParameterInfo info;
    for (unsigned i = 0; partitions.getParameterInfo(i, info) == PI_OK; ++i) sink.add(info.parameterFunction);
    for (unsigned i = 0; partitions.getPartitionAssignment(i, assignment) == PI_OK; ++i) sink.add(assignment.volumeid);
  }
  {
    // The three variables are shared by the LOB readers below. Each fold follows a PI_OK from the
    // call just before it, so a value left by an earlier reader is not taken for a new one.
    unsigned char locator[8];
    long position = 0;
    unsigned chunkRead = 0;
    ReadLOBRequestPart read(raw);
    if (read.getLocatorID(locator) == PI_OK) sink.add(locator, sizeof locator);
    if (read.getReadOffset(position) == PI_OK) sink.add(static_cast<std::uint64_t>(position));
    if (read.getChunkReadLength(chunkRead) == PI_OK) sink.add(chunkRead);
    ReadLOBReplyPart reply(raw);
    do {
      unsigned char options = 0;
      if (reply.getLocatorID(locator) == PI_OK) sink.add(locator, sizeof locator);
      if (reply.getOptions(options) == PI_OK) sink.add(options);
      if (reply.getChunkReadLength(chunkRead) == PI_OK) sink.add(chunkRead);
      const unsigned char* chunk = reply.GetLOBData(length);
      if (chunk) sink.add(chunk, length);
    } while (reply.nextLOB() == PI_OK);
    WriteLOBRequestPart request(raw);
    do {
      unsigned chunkLength = 0;
      const unsigned char* chunk = request.GetLOBDataPointer();
      // Address and length come from separate calls, and the chunk is read only when both succeed.
      // Folding the full chunkLength exposes a length that runs past the buffer.
      if (chunk && request.getChunkLength(chunkLength) == PI_OK) sink.add(chunk, chunkLength);
    } while (request.nextLOB() == PI_OK);
    FindLOBRequestPart find(raw);
    if (find.getLocatorID(locator) == PI_OK) sink.add(locator, sizeof locator);
    if (find.getFindOffset(position) == PI_OK) sink.add(static_cast<std::uint64_t>(position));
    if (find.getPatternLength(chunkRead) == PI_OK) sink.add(chunkRead);
    char pattern[256];
    // getPattern is not told the size of the array, and all 256 bytes are folded whatever
    // getPatternLength answered, so it has to fill the whole array.
    if (find.getPattern(pattern) == PI_OK) sink.add(pattern, sizeof pattern);
    FindLOBReplyPart found(raw);
    long offset = 0;
    do {
      found.getOffset(offset);
    } while (found.nextOffset() == PI_OK);
  }
  {
    BdxRequestMetadata request(raw);
    TransportTypeEnum transport;
    if (request.getTransportType(transport) == PI_OK) sink.add(static_cast<std::uint64_t>(transport));
    VersionId version;
    if (request.getProtocolVersionId(version) == PI_OK) sink.add(&version, sizeof version);
    unsigned long metadataLength = 0;
    if (request.getSerializedMetadataLength(metadataLength) == PI_OK) {
      const unsigned char* metadata = request.getSerializedMetadataPtr(0, metadataLength);
      if (metadata) sink.add(metadata, metadataLength);
      // The length comes from the untrusted part and sizes the vector, so the limit keeps a huge
      // value from causing a huge allocation: 4095 is copied, 4096 is not. The pointer read above
      // allocates nothing and needs no limit.
      if (metadataLength < 4096) {
        std::vector<unsigned char> copy(metadataLength);
        if (request.readSerializedMetadata(copy.data(), metadataLength, 0) == PI_OK) sink.add(copy.data(), copy.size());
      }
    }
    BdxReplyMetadata reply(raw);
    if (reply.getProtocolVersionId(version) == PI_OK) sink.add(&version, sizeof version);
    // The limit is tested only after PI_OK, as metadataLength may otherwise still hold the request
    // reader's value.
    if (reply.getSerializedMetadataLength(metadataLength) == PI_OK && metadataLength < 4096) {
      std::vector<unsigned char> copy(metadataLength);
      if (reply.readSerializedMetadata(copy.data(), metadataLength, 0) == PI_OK) sink.add(copy.data(), copy.size());
    }
    unsigned long chunkLength = 0;
    sink.add(ChunkPartItab(raw).getChunkLength());
    const unsigned char* chunk = ChunkPartItab(raw).getChunkData(chunkLength);
    if (chunk) sink.add(chunk, chunkLength);
    const unsigned char* mask = KuvoStreamPart(raw).getMask(length);
    if (mask) sink.add(mask, length);
  }
  std::ostringstream trace;
  // Formatting the part is what exercises the trace code; of the text, only its size is folded.
  trace_part(trace, 1, raw, false);
  sink.add(trace.str().size());
}

// Returns the folded sum, or 0 when the input is too short or the packet is refused. A sum could
// also wrap to 0, so 0 alone does not prove that nothing was read.
inline std::uint64_t exerciseParts(const std::uint8_t* input, std::size_t size) {
  Sink sink;
  if (size < 6) return 0;
  if ((input[0] & 1) == 0) {
    // One part of the chosen kind and count around the data.
    const std::size_t dataSize = size - 6;
    // Header and data share this one allocation. The part works on its memory, so the buffer must
    // outlive it.
    std::vector<unsigned char> buffer(kPartHeaderSize + dataSize);
    Part part(reinterpret_cast<RawPart*>(buffer.data()));
    part.Init(static_cast<PartKindEnum>(input[1]), 0, static_cast<unsigned>(buffer.size()));
    std::int32_t count;
    // Copied bytewise because input + 2 need not be aligned. The host's byte order applies: 2A 00
    // 00 00 is 42 on a little-endian machine.
    std::memcpy(&count, input + 2, sizeof count);
    // The value -1 in the 16-bit field sends readers to the 32-bit one: 3 is stored as (3, 0),
    // 32767 as (-1, 32767). A negative count such as -5 becomes (-1, -5), so readers meet negative
    // counts too.
    if (count >= 0 && count < 32767)
      part.setArgumentCountFields(static_cast<std::int16_t>(count), 0);
    else
      part.setArgumentCountFields(-1, count);
    if (dataSize) std::memcpy(buffer.data() + kPartHeaderSize, input + 6, dataSize);
    // The stated length matches the data on this road; part headers with false lengths can come
    // only from the packet road.
    part.setLength(static_cast<int>(dataSize));
    readPart(part, sink);
  } else {
    // A whole reply: validated first, then walked as the reply reader does.
    std::vector<unsigned char> buffer(input + 1, input + size);
    // validate needs a full packet header to look at, so shorter inputs stop here.
    if (buffer.size() < kPacketHeaderSize) return 0;
    ReplyPacket packet(reinterpret_cast<RawPacket*>(buffer.data()));
    if (!packet.validate(static_cast<unsigned>(buffer.size()))) return 0;
    std::ostringstream trace;
    trace << packet;
    sink.add(trace.str().size());
    ReplySegment segment = packet.GetFirstSegment();
    // The walk is bounded twice: by the segment count from the packet header and by the validity
    // of the segment GetNextSegment returns.
    for (unsigned s = 0; s < packet.getNumberOfSegments() && segment.isValid(); ++s) {
      for (const Part& part : segment) readPart(part, sink);
      segment = packet.GetNextSegment(segment);
    }
  }
  return sink.sum;
}

}  // namespace fuzz
}  // namespace Protocol
}  // namespace Communication

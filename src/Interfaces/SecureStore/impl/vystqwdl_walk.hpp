#pragma once
// Reading the data file: a buffered reader, the walk over its records from
// offset 0, and a record's payload with its hash checked. Callers hold the
// engine's mutex.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

struct Decoded;
struct Secret;

// Reads a data file through one buffer: a walk costs a system call per
// 64 KiB instead of two per record. Made anew for every walk, so it never
// serves bytes from before a write of the same operation. `fd` must stay
// open while the reader is in use.
class DataReader {
 public:
  explicit DataReader(int fd) : m_fd(fd) {}
  int fd() const { return m_fd; }
  // Up to n bytes at off; the count read, -1 on an error.
  long read(off_t off, void* out, std::size_t n);

 private:
  static const std::size_t kChunk = 65536;
  int m_fd;
  std::vector<unsigned char> m_buffer;
  off_t m_base = 0;
  std::size_t m_length = 0;
};

// A record met by a walk: where it starts, its length and its data header.
struct RecordInfo {
  off_t start;
  std::uint32_t length;
  unsigned char dataHeader[VYSTQWDL_DATA_HEADER_SIZE];
  std::size_t payloadLength() const { return length - VYSTQWDL_RECORD_OVERHEAD; }
};

enum class Step { Continue, Stop };

struct WalkEnd {
  off_t end = 0;          // where the next record would start
  bool torn = false;      // a cut-short last record (only looked for by writers)
  off_t tornStart = 0;
};

// The walk behind walk(): `visit(context, record, result)` is called for
// each complete record.
vyst_qwdl_rc walkRecords(DataReader& in, off_t fileSize, void* context,
                         Step (*visit)(void* context, const RecordInfo& record, vyst_qwdl_rc& result), WalkEnd& end);

// Walks the records from offset 0 and calls `visit(record, result)` for each
// with a header that checks out; when it returns Step::Stop the walk ends
// with `result`. A writer (fileSize >= 0) also finds a record cut short at
// the end of the file; a reader (fileSize -1) ignores what it does not
// reach, as the format asks. FILE_CORRUPTION for a damaged record header.
template <class Visit>
vyst_qwdl_rc walk(DataReader& in, off_t fileSize, Visit visit, WalkEnd& end) {
  return walkRecords(
      in, fileSize, &visit,
      [](void* context, const RecordInfo& record, vyst_qwdl_rc& result) {
        return (*static_cast<Visit*>(context))(record, result);
      },
      end);
}

// Reads a record's payload and checks its hash.
vyst_qwdl_rc readPayload(DataReader& in, const RecordInfo& r, Secret& payload);

// A live record, read and decoded with the store key (see decodePayload).
vyst_qwdl_rc readLiveRecord(DataReader& in, const RecordInfo& r, const unsigned char* storeKey,
                            const unsigned char* migration, const unsigned char* newKey, Decoded& out);

}  // namespace impl
}  // namespace vystqwdl

/*
 * Steps through the data file record by record and fetches payloads on demand. walkRecords checks
 * each record header before trusting its length, then passes the data header to the visitor. A
 * visitor that wants the content calls readLiveRecord, which reads the payload, checks its hash
 * through readPayload and only then decodes it. All reads go through one DataReader, whose buffer
 * serves neighbouring requests.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_walk.hpp"

#include <algorithm>
#include <cstring>

#include "Interfaces/SecureStore/impl/vystqwdl_files.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_format.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_payload.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_record.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_secret.hpp"

namespace vystqwdl {
namespace impl {

long DataReader::read(off_t off, void* out, std::size_t n) {
  // Refills when the range is not wholly buffered. With bytes 0 to 65535 loaded, 20 bytes at 65530
  // would end at 65550, so a new chunk is read from 65530 on.
  if (off < m_base || off + static_cast<off_t>(n) > m_base + static_cast<off_t>(m_length)) {
    // A request larger than the buffer goes straight to the file and leaves the buffered range as
    // it is.
    if (n > kChunk) return readAt(m_fd, off, out, n);
    m_buffer.resize(kChunk);
    const long got = readAt(m_fd, off, m_buffer.data(), kChunk);
    if (got < 0) return got;
    m_base = off;
    m_length = static_cast<std::size_t>(got);
  }
  const std::size_t from = static_cast<std::size_t>(off - m_base);
  // Near the end of the file the buffer holds less than was asked for; the shorter count tells the
  // caller so.
  const std::size_t count = std::min(n, m_length - from);
  // An empty payload comes with no buffer to copy into.
  if (count != 0) std::memcpy(out, m_buffer.data() + from, count);
  return static_cast<long>(count);
}

vyst_qwdl_rc walkRecords(DataReader& in, off_t fileSize, void* context,
                         Step (*visit)(void* context, const RecordInfo& record, vyst_qwdl_rc& result), WalkEnd& end) {
  off_t pos = 0;
  for (;;) {
    unsigned char header[VYSTQWDL_RECORD_HEADER_SIZE];
    const long got = in.read(pos, header, sizeof(header));
    if (got < 0) return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Premature end of file when reading data header");
    // Fewer bytes than a header end the walk normally. Leftover bytes count as a torn record only
    // for a writer; a reader just stops here.
    if (static_cast<std::size_t>(got) < sizeof(header)) {
      if (got > 0 && fileSize >= 0) {
        end.torn = true;
        end.tornStart = pos;
      }
      end.end = pos;
      return VYST_QWDL_RC_OK;
    }
    RecordInfo r;
    r.start = pos;
    r.length = getBE32(header + 12);
    // Checked before the length is used, because without the preamble those four bytes mean
    // nothing.
    if (std::memcmp(header, kDataPreamble, 12) != 0) {
      return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                           "Record at file position %lu does not start with preamble; maybe file is no VystQwdl file",
                           static_cast<unsigned long>(pos));
    }
    // Also bounds the buffer that readPayload allocates from this length.
    if (r.length > VYSTQWDL_MAX_RECORD_LENGTH) {
      return VYSTQWDL_FAIL(
          VYST_QWDL_RC_FILE_CORRUPTION,
          "Record length read at file position %lu (%lu) exceeds the maximum expected record length (%lu)",
          static_cast<unsigned long>(pos), static_cast<unsigned long>(r.length),
          static_cast<unsigned long>(VYSTQWDL_MAX_RECORD_LENGTH));
    }
    // Keeps the unsigned subtraction in payloadLength() from wrapping around, and makes sure the
    // walk moves forward with every record.
    if (r.length < VYSTQWDL_RECORD_OVERHEAD) {
      return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                           "Record length read at file position %lu (%lu) is below the minimum record length (%lu)",
                           static_cast<unsigned long>(pos), static_cast<unsigned long>(r.length),
                           static_cast<unsigned long>(VYSTQWDL_RECORD_OVERHEAD));
    }
    if (header[16] != 1) {
      return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                           "Record type indicator %d read from header at file position %lu not supported",
                           static_cast<int>(header[16]), static_cast<unsigned long>(pos));
    }
    const long dh = in.read(pos + static_cast<off_t>(VYSTQWDL_RECORD_HEADER_SIZE), r.dataHeader, sizeof(r.dataHeader));
    if (dh != static_cast<long>(sizeof(r.dataHeader))) {
      // A writer takes a short data header as a torn last record. For a reader it is corruption,
      // which getRecord may answer with another attempt.
      if (dh >= 0 && fileSize >= 0) {
        end.torn = true;
        end.tornStart = pos;
        end.end = pos;
        return VYST_QWDL_RC_OK;
      }
      return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Premature end of file when reading data header");
    }
    // With a file of 500 bytes, a record at 400 with length 200 would end at 600, so it is torn
    // and both tornStart and end are 400.
    if (fileSize >= 0 && pos + static_cast<off_t>(r.length) > fileSize) {
      end.torn = true;
      end.tornStart = pos;
      end.end = pos;
      return VYST_QWDL_RC_OK;
    }
    vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
    if (visit(context, r, rc) == Step::Stop) {
      // After a stop, end is the start of the record the visitor stopped at, not of the one behind
      // it.
      end.end = pos;
      return rc;
    }
    pos += static_cast<off_t>(r.length);
  }
}

vyst_qwdl_rc readPayload(DataReader& in, const RecordInfo& r, Secret& payload) {
  const std::size_t n = r.payloadLength();
  payload.clear();
  payload.bytes.resize(n);
  const long got = in.read(r.start + static_cast<off_t>(VYSTQWDL_RECORD_OVERHEAD), payload.bytes.data(), n);
  // Covers both a read error and a file that ends inside the payload.
  if (got != static_cast<long>(n)) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Premature end of file when reading %d bytes of payload data",
                         static_cast<int>(n));
  }
  unsigned char mac[20];
  // Recomputed over the same bytes as in buildRecord, then compared with the hash stored in the
  // data header.
  recordHmac(r.dataHeader, payload.bytes.data(), n, mac);
  if (std::memcmp(mac, r.dataHeader + kHashed, 20) != 0) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Checksum over data header and payload incorrect");
  }
  dump("Payload", n);
  return VYST_QWDL_RC_OK;
}

vyst_qwdl_rc readLiveRecord(DataReader& in, const RecordInfo& r, const unsigned char* storeKey,
                            const unsigned char* migration, const unsigned char* newKey, Decoded& out) {
  // Holds the payload as stored; its destructor wipes the bytes on every return path.
  Secret payload;
  vyst_qwdl_rc rc = readPayload(in, r, payload);
  if (rc != VYST_QWDL_RC_OK) return rc;
  return decodePayload(r.dataHeader, payload.bytes.data(), payload.bytes.size(), storeKey, migration, newKey, out);
}

}  // namespace impl
}  // namespace vystqwdl

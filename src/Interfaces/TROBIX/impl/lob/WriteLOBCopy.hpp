#pragma once
// TROBIX::WriteLOBCopy: a LOB parameter whose value is another
// LOB, bound through its handle. The first transfer reads the whole source
// into a buffer of the writer's own; from then on it is a WriteLOB over
// that buffer, always closing the value with its last byte. Source and
// target must have the same data host type.
//
// The source handle is the one the LOBData pair names; one its item no
// longer holds fails the read. Only its position moves. Owned like any
// WriteLOB.

#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class LOB;
struct LOBData;

class WriteLOBCopy : public WriteLOB {
 public:
  // The buffer comes from citem's allocator, which must outlive the writer.
  WriteLOBCopy(std::uint32_t column, std::int64_t row, Communication::Protocol::DataTypeCodeEnum typecode,
               TROBIX_HostType hosttype, const LOBData* lobdata, std::int64_t transactioncount,
               Conversion::TranslatorItem& citem);
  ~WriteLOBCopy() override;

  TROBIX_Retcode transferStream(Communication::Protocol::ParametersPart& part, Conversion::TranslatorItem& citem,
                                bool closeatend) override;
  TROBIX_Retcode transferStream(Communication::Protocol::WriteLOBRequestPart& part, Conversion::TranslatorItem& citem,
                                bool closeonend, bool fordataoflob) override;

  // Reads the whole source once. Anything but a complete read fails with
  // TROBIX_ERR_LOB_INVALID_I, now and on every later transfer: an
  // incomplete copy must not reach the server as the whole value.
  TROBIX_Retcode readFully(Conversion::TranslatorItem& citem);
  bool isRead() const { return m_read; }

 private:
  // TROBIX_OK when the source may be copied and is read.
  TROBIX_Retcode prepare(Conversion::TranslatorItem& citem);
  // The handle the pair names; null when its item holds none.
  LOB* source() const;

  const LOBData* const m_lobdata;
  bool m_read = false;
  // The one read failed: every later transfer fails too.
  bool m_failed = false;
  void* m_copy = nullptr;
  TROBIX_Length m_copylength = 0;
  viz::allocator& m_allocator;
};

}  // namespace TROBIX

#pragma once
// TROBIX::Conversion::KuvoStreamTranslator: the translator of a Kuvo stream
// parameter (wire type 48) of a procedure, bound with host type
// TROBIX_HOSTTYPE_STREAM and an SQLStreamDesc. At execute it sends an image
// of the application's table handle, not the rows:
//
//   30                 type code 48
//   L or F6 + 2 bytes  length prefix of L = 20 + 8 * colCount
//   image              nilPointer (8), rowSize (2), colCount (2),
//                      rowCount (4), KuvoTabId (4), colCount descriptors
//                      of 8 bytes, as the application's memory holds them
//
// While the procedure runs, the server's stream requests are served
// through the application's callbacks: putKuvoStream fills an answer's
// stream data part by the read callback, getKuvoStream hands a reply's rows
// to the write callback. Every other conversion is the base's (error 8).
//
// The row size taken at execute is the translator's only state; the
// statement that executes it is the only one serving its requests.

#include <atomic>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {
namespace Conversion {

class KuvoStreamTranslator : public Translator {
 public:
  KuvoStreamTranslator(unsigned int index, unsigned int outputindex,
                       const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                       TranslatorItem& citem)
      : Translator(index, outputindex, entry, name, citem), m_streamrowsize(0) {}

  // Writes the handle's image as one complete field and keeps its row
  // size. Refused (TROBIX_NOT_OK, nothing written): no descriptor (74), no
  // table handle (81), no callback (84), a field open in the part or more
  // descriptors than the handle holds (18). TROBIX_BUFFER_FULL, the part
  // unchanged, without room.
  TROBIX_Retcode translateKuvoStreamInput(ParametersPart& datapart, TranslatorItem& citem, void* data,
                                          const TROBIX_Length* lengthindicator,
                                          TROBIX_Length datalength) const override;
  // The row size rounded up to the next multiple of 8 above it (16 gives 24).
  unsigned int getAlignedStreamRowSize() const override;
  // Serves one read request: the read callback fills the empty `datapart`,
  // offered its free space less `reserved_size`; the part's row count,
  // length and, at the end of data, its last-packet attribute are set.
  // Errors: 74, 81, 76 (no read callback), 83 (no room offered, or the
  // callback wrote more than offered or a negative length), 78 (callback
  // error).
  TROBIX_Retcode putKuvoStream(Communication::Protocol::StreamDataPart& datapart, const Parameter& parameter,
                               TranslatorItem& citem, const KuvoStreamHandle& streamhandle,
                               std::size_t reserved_size) const override;
  // Serves one write request: hands the rows of `datapart` to the write
  // callback (not called for no rows: `kuvo_rc` 100). Errors: 74, 81, 77 (no
  // write callback), 79 (the callback returned anything but 0).
  TROBIX_Retcode getKuvoStream(Communication::Protocol::StreamDataPart& datapart, const Parameter& parameter,
                               TranslatorItem& citem, const KuvoStreamHandle& streamhandle,
                               int& kuvo_rc) const override;
  // The whole field, length prefix included, to the SQL trace.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  // Bytes of one row of the stream's table, from the handle at execute.
  mutable std::atomic<std::uint32_t> m_streamrowsize;

 private:
  // The bound descriptor when it has the callback the request needs and a
  // table handle; null, with error 74, 76 or 77, or 81 recorded, otherwise.
  const SQLStreamDesc* servingDescriptor(const Parameter& parameter, TranslatorItem& citem, bool reading) const;
};

}  // namespace Conversion
}  // namespace TROBIX

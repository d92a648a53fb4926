// Values of the current row of a columnar or row-slot chunk: locating the
// cell, the checks the image must pass, and the conversion.
#include <algorithm>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

}  // namespace

TROBIX_Retcode ResultSet::convertImageValue(const Conversion::Translator& translator, std::int32_t column,
                                            TROBIX_HostType hosttype, void* buffer, TROBIX_Length bufferlength,
                                            TROBIX_Length* indicator, bool terminate, TROBIX_Length readoffset,
                                            TROBIX_Length rowoffset, Conversion::TranslatorItem& citem,
                                            Error& error, TROBIX_Length* delivered) {
  const bool columnar = m_currentchunk->isColumnar();
  m_recordFormat = columnar ? DIRECT_RECORD_COLUMN_WISE : DIRECT_RECORD_ROW_WISE;
  // LOB values are read through round trips of the classic layout only.
  if (translator.isLOBType()) {
    error.setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, static_cast<int>(translator.getIndex()),
                            translator.getDataTypeName(), "LOB TYPE");
    return TROBIX_NOT_OK;
  }
  const P::DataTypeCodeEnum type = translator.getDataType();
  const unsigned char* data = nullptr;
  std::uint64_t size = 0;
  // A big-endian cell brought to host order.
  unsigned char swapped[16];
  if (columnar) {
    HeapColumnarData& holder = m_currentchunk->getColumnarData();
    const std::size_t index = static_cast<std::size_t>(column - 1);
    if (holder.isCorrupt() || index >= holder.getColumnCount()) {
      error.setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
      return TROBIX_NOT_OK;
    }
    const UnifiedTable::DataBuffer::ColumnReader& reader = holder.getColumn(index);
    data = reader.getPtr();
    size = reader.getSize();
    // 0 for the variable-length types and for those without a columnar
    // converter (they answer "conversion not supported", whatever the cell
    // holds).
    const std::uint32_t fixed = Conversion::columnarCellSize(type);
    if (data != nullptr && fixed != 0 && size != fixed) {
      // A shorter cell would be read past its end, a longer one read in part:
      // the image does not hold the type, in either byte order.
      error.setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
      return TROBIX_NOT_OK;
    }
    // The whole cell is turned before conversion, whatever the host type: a
    // converter reads the number in host order, and turning only a 4-byte
    // result afterwards leaves wider or converted results (INT8, DOUBLE,
    // decimal text) built from the wrong bytes.
    if (data != nullptr && fixed > 1 && holder.getNeedsConvertEndianess()) {
      std::reverse_copy(data, data + fixed, swapped);
      data = swapped;
    }
  } else {
    switch (m_currentchunk->getRowSlotData().getData(static_cast<std::uint64_t>(column - 1), data, size, translator)) {
      case HeapRowSlotData::LOOKUP_VALUE:
        break;
      case HeapRowSlotData::LOOKUP_NULL:
        data = nullptr;
        break;
      case HeapRowSlotData::LOOKUP_NOT_CARRIED:
        error.setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS,
                                static_cast<int>(translator.getIndex()), translator.getDataTypeName(),
                                hosttype_tostr(hosttype));
        return TROBIX_NOT_OK;
      default:
        error.setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
        return TROBIX_NOT_OK;
    }
  }
  if (data == nullptr) {
    *indicator = -1;
    terminateNull(TROBIX_OK, hosttype, buffer, bufferlength, indicator, terminate);
    return TROBIX_OK;
  }
  const TROBIX_Retcode rc = convertValue(translator, column, data, static_cast<std::size_t>(size), hosttype, buffer,
                                         bufferlength, indicator, terminate, readoffset, rowoffset, citem, error,
                                         m_recordFormat, delivered);
  // A type without converter in this layout: no value becomes NULL silently.
  if (rc == TROBIX_NOT_OK && !error) {
    error.setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, static_cast<int>(translator.getIndex()),
                            translator.getDataTypeName(), hosttype_tostr(hosttype));
  }
  return rc;
}

}  // namespace TROBIX

/*
 * Serves stream parameters whose rows come from, or go to, callbacks of the application. On input
 * the translator writes the table description from the bound descriptor as a bytes field and
 * remembers its row size. Later requests are served from the same descriptor: one method lets
 * ReadProc fill a stream data part, the other hands a received part to WriteProc. Both first pass
 * through one check of the descriptor, and both report callback failures as runtime errors on the
 * item. The row size is the only state kept here, and it means something only after the input
 * translation has run.
 */
#include "Interfaces/TROBIX/impl/conversion/KuvoStreamTranslator.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/LengthPrefixedValue.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

constexpr std::uint8_t kStreamTypeCode = 48;
// The 8-byte pointer and the fixed fields up to the first column descriptor.
constexpr unsigned kImageHeaderSize = 20;
constexpr unsigned kColumnDescriptorSize = 8;
constexpr unsigned kMaxColumnDescriptors = 256;
// The results a callback may return; other values count as errors.
constexpr int kCallbackOK = 0;
constexpr int kCallbackNoMoreData = 100;
constexpr int kCallbackError = -2;

// The field is copied straight out of the application's struct, so its layout in memory is the
// layout sent. These checks stop the build when padding or pointer size moves a member.
static_assert(offsetof(KuvoTabStruct, hKuvoTab) == 8, "the image starts with the 8-byte nil pointer");
static_assert(offsetof(KuvoTabStruct, hKuvoTab) + offsetof(QivTypeKuvoTabHandle, colDesc) == kImageHeaderSize,
              "the descriptors follow the 20-byte head of the image");
static_assert(sizeof(QivTypeKuvoColDesc) == kColumnDescriptorSize, "a descriptor is 8 bytes");
// Lets the table id be read through the KuvoTab view whichever view the application filled.
static_assert(offsetof(StreamStruct, hStream) + offsetof(QivTypeStreamHandle, KuvoTabId) ==
                  offsetof(KuvoTabStruct, hKuvoTab) + offsetof(QivTypeKuvoTabHandle, KuvoTabId),
              "both views name the table at one place");

// The stream descriptor the parameter binds (through its pointer when bound
// by address); null when there is none.
const SQLStreamDesc* descriptorOf(const Parameter& parameter) {
  return reinterpret_cast<const SQLStreamDesc*>(impl::rowData(parameter, 0, 0));
}

// Null when the SQL trace is off, so callers test the pointer and skip the formatting.
TraceOStream* sqlTrace(TranslatorItem& citem) {
  return sqlTraceOn(citem) ? get_tracestream(&citem, static_cast<int>(kTraceSql)) : nullptr;
}

// `unknown` has to bring its own opening parenthesis, as only the closing one is added here:
// "UNKNOWN ERROR(" with 7 prints as "UNKNOWN ERROR(7)".
void traceCallbackResult(TranslatorItem& citem, int rc, const char* unknown) {
  if (TraceOStream* os = sqlTrace(citem)) {
    *os << "CALLBACK RETURNED: ";
    if (rc == kCallbackOK) {
      *os << "OK";
    } else if (rc == kCallbackNoMoreData) {
      *os << "NO MORE DATA";
    } else if (rc == kCallbackError) {
      *os << "ERROR";
    } else {
      *os << unknown << rc << ")";
    }
    *os << viz::endl;
  }
}

}  // namespace

TROBIX_Retcode KuvoStreamTranslator::translateKuvoStreamInput(ParametersPart& datapart, TranslatorItem& citem,
                                                              void* data, const TROBIX_Length*,
                                                              TROBIX_Length) const {
  TROBIX_TRACE_METHOD(&citem, "KuvoStreamTranslator::translateKuvoStreamInput");
  const SQLStreamDesc* desc = static_cast<const SQLStreamDesc*>(data);
  if (desc == nullptr) {
    // Clears the size of an earlier handle. The store is atomic because this const method changes
    // a member; relaxed order suffices for a lone number that guards no other data.
    m_streamrowsize.store(0, std::memory_order_relaxed);
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_STREAMHANDLE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (desc->StreamParam == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_STREAMPARAM_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // One callback is enough at this point. Whether it is the one a request needs is decided in
  // servingDescriptor().
  if (desc->ReadProc == nullptr && desc->WriteProc == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STREAM_NO_FUNCTION_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const QivTypeKuvoTabHandle& handle = desc->StreamParam->KuvoTab.hKuvoTab;
  m_streamrowsize.store(handle.rowSize, std::memory_order_relaxed);
  // More descriptors than the handle holds would send the memory behind
  // the application's handle.
  if (datapart.m_fieldsize != 0 || handle.colCount > kMaxColumnDescriptors) {
    // Reached for a field still open in the part as well as for too many columns. Exactly 256
    // descriptors are still accepted.
    return traceReturn(failOpenField(citem, TROBIX_HOSTTYPE_STREAM), TROBIX_TRACE_FRAME);
  }
  // Only the descriptors in use are sent: three columns give 20 + 3 * 8 = 44 bytes.
  const TROBIX_Length length = kImageHeaderSize + kColumnDescriptorSize * handle.colCount;
  return traceReturn(impl::writeBytesField(datapart, kStreamTypeCode,
                                           reinterpret_cast<const unsigned char*>(desc->StreamParam), length),
                     TROBIX_TRACE_FRAME);
}

// Checks what a request needs before a callback runs: the descriptor, then the callback for the
// direction, then StreamParam. A non-null result may be called and dereferenced without further
// tests; on null the error is already recorded.
const SQLStreamDesc* KuvoStreamTranslator::servingDescriptor(const Parameter& parameter, TranslatorItem& citem,
                                                        bool reading) const {
  const SQLStreamDesc* desc = descriptorOf(parameter);
  // Stands when there is no descriptor at all; the branches below replace it.
  ErrorCode error = TROBIX_ERR_NULL_STREAMHANDLE_I;
  if (desc != nullptr) {
    if (reading ? desc->ReadProc == nullptr : desc->WriteProc == nullptr) {
      error = reading ? TROBIX_ERR_STREAMHANDLE_NOTINPUT_I : TROBIX_ERR_STREAMHANDLE_NOTOUTPUT_I;
    } else if (desc->StreamParam == nullptr) {
      error = TROBIX_ERR_NULL_STREAMPARAM_I;
    } else {
      return desc;
    }
  }
  citem.getError().setRuntimeError(citem, error, static_cast<int>(m_index));
  return nullptr;
}

unsigned int KuvoStreamTranslator::getAlignedStreamRowSize() const {
  // Gives the next multiple of 8 above the row size, so an exact multiple moves up too: 20 becomes
  // 24, 24 becomes 32, and 0 becomes 8.
  return (m_streamrowsize.load(std::memory_order_relaxed) + 8) & ~7u;
}

// The callback writes directly into the part's free space. Row count, length and the last-packet
// mark are set only after all checks, so a failed call leaves them as they were. `reserved_size`
// is the room to be kept free.
TROBIX_Retcode KuvoStreamTranslator::putKuvoStream(Communication::Protocol::StreamDataPart& datapart,
                                                   const Parameter& parameter, TranslatorItem& citem,
                                                   const KuvoStreamHandle& streamhandle,
                                                   std::size_t reserved_size) const {
  TROBIX_TRACE_METHOD(&citem, "KuvoStreamTranslator::putKuvoStream");
  const SQLStreamDesc* desc = servingDescriptor(parameter, citem, true);
  if (desc == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  const int tableid = desc->StreamParam->KuvoTab.hKuvoTab.KuvoTabId;
  // The room offered, computed wide and clamped into the callback's int.
  const long long room = static_cast<long long>(datapart.getRemainingBytes()) -
                         static_cast<long long>(reserved_size > 0x7FFFFFFFu ? 0x7FFFFFFFu : reserved_size);
  // With 1000 bytes left and 1200 reserved this is -200, which the next test turns into an
  // overflow error.
  const int remaining_bytes = room < std::numeric_limits<int>::min()   ? std::numeric_limits<int>::min()
                              : room > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                       : static_cast<int>(room);
  // A callback is never handed a negative size: the reservation left no
  // room, and whatever it would write overflows.
  if (remaining_bytes < 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STREAM_OVERFLOW_III, tableid, remaining_bytes, 0);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  int streamlength = 0;
  // Goes in as the number of rows asked for and comes back as the number delivered.
  int rowsread = streamhandle.getRequestedRows();
  const int rc = desc->ReadProc(desc->StreamParam, datapart.getWriteData(), remaining_bytes, &streamlength,
                                &rowsread, streamhandle.getMask());
  if (TraceOStream* os = sqlTrace(citem)) {
    *os << "STREAM LENGTH: " << streamlength << viz::endl << "STREAM ROWS: " << rowsread << viz::endl;
  }
  traceCallbackResult(citem, rc, "UNKNOWN ERROR(");
  // A negative length is no length: the rows it would describe are lost.
  if (streamlength > remaining_bytes || streamlength < 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STREAM_OVERFLOW_III, tableid, remaining_bytes, streamlength);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // "No more data" is a success here: the callback may deliver its last rows together with it.
  if (rc != kCallbackOK && rc != kCallbackNoMoreData) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STREAM_ERROR_INPUT_II, static_cast<int>(m_index), rc);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (rc == kCallbackNoMoreData) datapart.setAttributes(Communication::Protocol::PartAttr_LastPacket);
  datapart.setArgumentCount(rowsread);
  // Adds to the length the part already has, so earlier content stays counted.
  datapart.setLength(static_cast<int>(datapart.getLength()) + streamlength);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// `kuvo_rc` is set only once the descriptor has passed; when that check fails it keeps the
// caller's value.
TROBIX_Retcode KuvoStreamTranslator::getKuvoStream(Communication::Protocol::StreamDataPart& datapart,
                                                   const Parameter& parameter, TranslatorItem& citem,
                                                   const KuvoStreamHandle& streamhandle, int& kuvo_rc) const {
  TROBIX_TRACE_METHOD(&citem, "KuvoStreamTranslator::getKuvoStream");
  const SQLStreamDesc* desc = servingDescriptor(parameter, citem, false);
  if (desc == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  unsigned bufferlength = 0;
  const unsigned char* data = datapart.getStreamData(bufferlength);
  // Read as signed because RESET arrives as -2.
  const int numberofrows = datapart.getSignedArgumentCount();
  if (TraceOStream* os = sqlTrace(citem)) {
    *os << "STREAM ROWS   : " << numberofrows << viz::endl << "STREAM LENGTH : " << bufferlength << viz::endl;
  }
  // A RESET goes to the callback too, with -2 as its row count. Zero and other negative counts
  // skip the call.
  if (numberofrows > 0 || numberofrows == KuvoStreamHandle::RESET) {
    const int length = bufferlength > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bufferlength);
    kuvo_rc = desc->WriteProc(desc->StreamParam, data, numberofrows, length, streamhandle.getMask());
    traceCallbackResult(citem, kuvo_rc, "UNKNOWN RESULT(");
    // Stricter than on reading: 100 is an error here as well. The callback's own value still
    // reaches the caller through `kuvo_rc`.
    if (kuvo_rc != kCallbackOK) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_STREAM_ERROR_OUTPUT_I, static_cast<int>(m_index));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  if (TraceOStream* os = sqlTrace(citem)) *os << "NO CALL TO WRITE PROC: (NO MORE DATA)" << viz::endl;
  // Tells the caller that the stream has ended, though the method itself succeeds.
  kuvo_rc = kCallbackNoMoreData;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

void KuvoStreamTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  // The size to trace is derived from the field's own bytes, so `readdata` must point at the start
  // of a field.
  traceSourceData(citem, readdata, impl::fieldTraceSize(readdata));
}

}  // namespace Conversion
}  // namespace TROBIX

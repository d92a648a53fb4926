/*
 * Moves LOB values between host variables and the wire in two ways: through a LOB handle that the
 * application reads or writes later, or in pieces straight from or into a buffer. For output,
 * createReadLOB builds a reader from the column's descriptor, and lobHandleOutput or pieceOutput
 * then works with that reader. For input, createWriteLOB puts a descriptor into the request and
 * returns the writer that pieceInput later feeds, while translateLOBInput gives the host variable
 * a handle to write through. The public translate and append methods mostly fix a host type, an
 * encoding and a trace name. Between piece calls the position lives in the caller's offset and in
 * the reader or writer, not in the translator, whose methods are const.
 */
#include "Interfaces/TROBIX/impl/lob/LOBTranslator.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBOwner.hpp"
#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOBCopy.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/RawExecuteLOBDescriptor.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using namespace Conversion;

namespace P = Communication::Protocol;
typedef TROBIX_StringEncodingType E;

namespace {

// With this indicator an input LOB gets no handle: translateLOBInput leaves the host variable's
// lobdata null.
constexpr TROBIX_Length kIndicatorNull = -1;
// Handled like the null indicator where handles for input are made: no handle is created.
constexpr TROBIX_Length kIndicatorDefault = -5;
// Read on output only, as a request by the caller: the new handle is to be made a kept-alive one
// before its key is handed out.
constexpr TROBIX_Length kIndicatorKeepAlive = -7;
// Says that the bound data is a LOBData naming an existing LOB, not bytes. createWriteLOB then
// builds a WriteLOBCopy, and translateLOBInput must leave the variable untouched, or the source
// handle would be lost.
constexpr TROBIX_Length kIndicatorLOBCopy = -8;

// Objects of `T` placed in memory from `allocator`; null when it has none.
template <class T, class... Args>
T* placeNoThrow(viz::allocator& allocator, Args&&... args) {
  // Two kinds of failure leave this function: no memory gives null, while an exception from the
  // constructor of T goes on to the caller. The callers here catch viz::bad_alloc and turn it into
  // null, so that both end in one error path; another exception passes through them.
  void* memory = allocator.allocateNoThrow(sizeof(T));
  if (memory == nullptr) return nullptr;
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    // The object never came to life, so only its raw memory is given back, without a destructor
    // call; the exception then goes on unchanged.
    allocator.deallocate(memory);
    throw;
  }
}

}  // namespace

// The type code that a LOB parameter is announced with. The column's own type decides first, and
// the host type matters only when that is no LOB or text type listed here. A TEXT column bound
// from a binary host type is thus still announced as NCLOB.
P::DataTypeCodeEnum LOBTranslator::getLOBTypeCode(TROBIX_HostType hosttype) const {
  switch (datatype.getByte()) {
    case P::TypeCode_NLOCATOR:
    case P::TypeCode_TEXT:
    case P::TypeCode_BINTEXT:
      return P::TypeCode_NCLOB;
    case P::TypeCode_CLOB:
    case P::TypeCode_NCLOB:
    case P::TypeCode_BLOB:
      // These three are announced as they are; the other types above are all folded into NCLOB.
      return static_cast<P::DataTypeCodeEnum>(datatype.getByte());
    default:
      break;
  }
  // Compared as a plain integer, because the cases and the range below include values written as
  // numbers.
  const int type = static_cast<int>(hosttype);
  // Host types that carry bytes rather than text (and every value past the
  // text types) announce a BLOB; the servers' parameter checks rely on it.
  switch (type) {
    case TROBIX_HOSTTYPE_PARAMETER_NOTSET:
    case TROBIX_HOSTTYPE_BINARY:
    case 3:
    case TROBIX_HOSTTYPE_GUID:
    case TROBIX_HOSTTYPE_BLOB:
    case TROBIX_HOSTTYPE_STREAM:
    case TROBIX_HOSTTYPE_QIV_ASCII:
      return P::TypeCode_BLOB;
    default:
      // The cases above are taken out first, so the range covers only what they leave. Type 3 lies
      // within 2 to 42 but has already returned BLOB; type 43 is past the range and gives BLOB as
      // well.
      return type >= 2 && type <= 42 ? P::TypeCode_CLOB : P::TypeCode_BLOB;
  }
}

// ---- Output ----

bool LOBTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  // Only the null check of the descriptor is applied to the bytes; no reader is built and no LOB
  // content is touched.
  return P::NullCheckRawExecuteLOBDescriptor(readdata).isNull();
}

// Builds the reader for one LOB column of a row, from the descriptor found in the reply. A null
// result has more than one meaning: without a value at the column's place no error is added, while
// a failed allocation is listed in the item's error. The caller has to look at the error list to
// tell them apart.
ReadLOB* LOBTranslator::createReadLOB(ResultColumnSource& part, std::int32_t clientconnectionid,
                                      TranslatorItem& citem, std::int64_t row) const {
  TROBIX_TRACE_METHOD(&citem, "LOBTranslator::createReadLOB");
  traceArgument(TROBIX_TRACE_FRAME, "row", row);
  // The value is looked up by m_outputindex, its place in the output, while the reader is given
  // m_index as its column number. The two must not be swapped.
  const unsigned char* value = part.getColumnData(static_cast<int>(m_outputindex));
  // No value at the column's place: nothing to read, and nothing to report
  // that the caller's own lookup would not.
  if (value == nullptr) return traceReturn(static_cast<ReadLOB*>(nullptr), TROBIX_TRACE_FRAME);
  Error& error = citem.getError();
  // Taken before the reader is built, so that errors its constructor adds can be told from older
  // ones. With 2 errors listed before and 2 after, the reader is kept even though the list is not
  // empty.
  const std::size_t before = error.getTotalErrorCount();
  ReadLOB* readlob = nullptr;
  try {
    // The reader comes from the item's allocator, and the same allocator must be used to destroy
    // it, as is done below.
    readlob = placeNoThrow<ReadLOB>(citem.getAllocator(), static_cast<int>(m_index), row,
                                    static_cast<P::DataTypeCodeEnum>(datatype.getByte()), value, clientconnectionid,
                                    true, citem);
  } catch (const viz::bad_alloc&) {
    readlob = nullptr;
  }
  // Reached both when there was no memory for the object and when its constructor ran out of
  // memory.
  if (readlob == nullptr) {
    error.addMemoryAllocationFailed(1);
    return traceReturn(static_cast<ReadLOB*>(nullptr), TROBIX_TRACE_FRAME);
  }
  // An error the descriptor left; a warning does not count, nor does an
  // error recorded before (a bound fill goes on after a failed column). A
  // broken one goes back for the caller to end its reply's session.
  if (error.getTotalErrorCount() > before && static_cast<bool>(error) && !readlob->isBroken())
    viz::destroy(readlob, citem.getAllocator());
  return traceReturn(readlob, TROBIX_TRACE_FRAME);
}

// Gives the host variable a handle to read the LOB through, moving no content. The handle is
// created, registered with the item's read host and only then named in the variable by its key.
// The four public LOB output methods end here and differ in host type and trace name.
TROBIX_Retcode LOBTranslator::lobHandleOutput(LOBData& lob, TROBIX_HostType hosttype, TROBIX_Length* lengthindicator,
                                              TranslatorItem& citem, TROBIX_Length dataoffset, ReadLOB* readlob,
                                              const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  LOBOwner* item = citem.getLOBItem();
  // Either a missing item or an item without a read host means that no handle can be served; both
  // go to failLOBOutput.
  ReadLOBHost* host = item == nullptr ? nullptr : item->getGetvalHost();
  if (host == nullptr) return traceReturn(failLOBOutput(lob, citem, hosttype, tracename), TROBIX_TRACE_FRAME);
  // Set before the handle exists, so the failure paths below leave a variable that names its item
  // but has a null lobdata.
  lob.connectionitem = item;
  // Rows count from 1. With a reader its own row is taken; without one it comes from the
  // zero-based offset, so dataoffset 0 is row 1 and dataoffset 4 is row 5.
  const std::int64_t row = readlob != nullptr ? readlob->getRow() : dataoffset + 1;
  // Without a reader the handle starts with a default LocatorID.
  const LocatorID locator = readlob != nullptr ? readlob->getLocatorID() : LocatorID();
  LOB* handle = nullptr;
  try {
    // Memory comes from the allocator of the item's connection, not from citem's, since the handle
    // is registered with that item's host and outlives this call.
    handle = placeNoThrow<LOB>(item->lobAllocator(), static_cast<std::int32_t>(m_index), row, hosttype, true,
                               locator, *item);
  } catch (const viz::bad_alloc&) {
    handle = nullptr;
  }
  if (handle == nullptr) {
    // Clears whatever the variable held, so that the application cannot take an old key for the
    // handle of this row.
    lob.lobdata = nullptr;
    citem.getError().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  try {
    // Once this succeeds the host knows the handle, and this function no longer destroys it on a
    // later failure.
    host->addLOB(handle);
  } catch (const viz::bad_alloc&) {
    // The host did not take the handle, so it is still owned here and has to be disposed of: first
    // invalidated, then destroyed. The variable is cleared as well, as its key would name a handle
    // that is gone.
    handle->invalidate();
    handle->destroy();
    lob.lobdata = nullptr;
    citem.getError().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The variable holds the key, not the handle's address. It must be set after addLOB, since a key
  // of an unregistered handle would be of no use to the host.
  lob.lobdata = handle->getKey();
  // The indicator is read as an input here, although this is an output call: the caller sets it to
  // -7 beforehand. A null indicator simply means an ordinary handle.
  if (lengthindicator != nullptr && *lengthindicator == kIndicatorKeepAlive) {
    // setKeepAlive may replace both the handle and the item through these pointers. It works on
    // local copies, so that a refused move leaves the variable naming the original handle, which
    // stays registered.
    LOB* moved = handle;
    LOBOwner* moveditem = item;
    const TROBIX_Retcode rc = host->setKeepAlive(true, &moveditem, &moved, true);
    // The caller's variable names the moved handle only once the move took.
    if (rc == TROBIX_OK) {
      lob.lobdata = moved->getKey();
      lob.connectionitem = moveditem;
    }
    return traceReturn(rc, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// The column's bytes are not looked at: what the handle needs comes from the reader, or from the
// row offset when there is none.
TROBIX_Retcode LOBTranslator::translateBinaryLOBOutput(const unsigned char*, LOBData& lob,
                                                       TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                       TROBIX_Length dataoffset, ReadLOB* readlob) const {
  return lobHandleOutput(lob, TROBIX_HOSTTYPE_BLOB, lengthindicator, citem, dataoffset, readlob,
                         "LOBTranslator::translateBinaryLOBOutput");
}

TROBIX_Retcode LOBTranslator::translateAsciiLOBOutput(const unsigned char*, LOBData& lob,
                                                      TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                      TROBIX_Length dataoffset, ReadLOB* readlob) const {
  return lobHandleOutput(lob, TROBIX_HOSTTYPE_ASCII_LOB, lengthindicator, citem, dataoffset, readlob,
                         "LOBTranslator::translateAsciiLOBOutput");
}

// The byte order is settled here once, by the choice of host type; the handle carries it from then
// on.
TROBIX_Retcode LOBTranslator::translateUCS2LOBOutput(const unsigned char*, LOBData& lob, bool littleendian,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                     TROBIX_Length dataoffset, ReadLOB* readlob) const {
  return lobHandleOutput(lob, littleendian ? TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB : TROBIX_HOSTTYPE_UCS2_LOB,
                         lengthindicator, citem, dataoffset, readlob, "LOBTranslator::translateUCS2LOBOutput");
}

TROBIX_Retcode LOBTranslator::translateUTF8LOBOutput(const unsigned char*, LOBData& lob,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                     TROBIX_Length dataoffset, ReadLOB* readlob) const {
  return lobHandleOutput(lob, TROBIX_HOSTTYPE_UTF8_LOB, lengthindicator, citem, dataoffset, readlob,
                         "LOBTranslator::translateUTF8LOBOutput");
}

// Reads the next piece of a LOB into the caller's buffer. The caller keeps offset between calls: 0
// leaves the reader where it stands, and another value is where it continues. If a piece is
// truncated, offset becomes the reader's position, and passing it back unchanged delivers the
// piece that follows.
TROBIX_Retcode LOBTranslator::pieceOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                          TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                          TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob,
                                          E::Encoding encoding, bool terminate, bool ascii7bit,
                                          const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  traceArgument(TROBIX_TRACE_FRAME, "offset", offset);
  traceArgument(TROBIX_TRACE_FRAME, "dataoffset", dataoffset);
  // Without a reader there is nothing to go on from. The offset is set to 1, as for other failed
  // reads, so a later call made with it names a position instead of continuing where a reader
  // stands.
  if (readlob == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB);
    offset = 1;
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Must come before the transfer, which reads from the position set here. It is skipped for 0,
  // which is not a position.
  if (offset != 0) readlob->continueAt(offset);
  const TROBIX_Retcode rc =
      encoding == E::Unknown
          ? readlob->transferBinaryStream(readdata, data, datalength, lengthindicator, dataoffset, citem)
          : readlob->transferStream(readdata, data, datalength, lengthindicator, dataoffset, encoding, terminate,
                                    ascii7bit, citem);
  // These four results leave the reader at a valid place, so its position is saved even when no
  // more data came or the buffer was too small. Without that, a loop over a truncated value would
  // read the same piece again.
  switch (rc) {
    case TROBIX_OK:
    case TROBIX_DATA_TRUNC:
    case TROBIX_NEED_DATA:
    case TROBIX_NO_DATA_FOUND:
      offset = readlob->getReadOffset();
      break;
    // After other results the caller's offset goes back to 1, except in the case described next.
    default:
      // A text read refused inside a character a binary piece cut leaves
      // the binary read to go on there.
      offset = readlob->isInsideCharacter() ? readlob->getReadOffset() : 1;
      break;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// E::Unknown is what makes pieceOutput take the binary transfer, which has no terminator or 7-bit
// option; the two false arguments are therefore not used.
TROBIX_Retcode LOBTranslator::appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                 TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                 TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                                 ReadLOB* readlob) const {
  return pieceOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob, E::Unknown,
                     false, false, "LOBTranslator::appendBinaryOutput");
}

// The one piece method that passes ascii7bit on; the other text encodings give false. The trailing
// pointer is ignored.
TROBIX_Retcode LOBTranslator::appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                                TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                TROBIX_Length& offset, ReadLOB* readlob, unsigned int*) const {
  return pieceOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob, E::Ascii,
                     terminate, ascii7bit, "LOBTranslator::appendAsciiOutput");
}

TROBIX_Retcode LOBTranslator::appendUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                               TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                               TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                               ReadLOB* readlob) const {
  return pieceOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob, E::UTF8,
                     terminate, false, "LOBTranslator::appendUTF8Output");
}

TROBIX_Retcode LOBTranslator::appendUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                 TROBIX_Length* lengthindicator, bool terminate,
                                                 TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                 TROBIX_Length& offset, ReadLOB* readlob) const {
  return pieceOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob, E::UCS4LE,
                     terminate, false, "LOBTranslator::appendUCS4LEOutput");
}

TROBIX_Retcode LOBTranslator::appendUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                 TROBIX_Length* lengthindicator, bool terminate,
                                                 TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                 TROBIX_Length& offset, ReadLOB* readlob) const {
  return pieceOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob, E::UCS4BE,
                     terminate, false, "LOBTranslator::appendUCS4BEOutput");
}

// UCS2 has one method for both byte orders, unlike UCS4, which has a method for each; the flag
// picks the encoding.
TROBIX_Retcode LOBTranslator::appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                               TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                               bool terminate, TranslatorItem& citem, TROBIX_Length& dataoffset,
                                               TROBIX_Length& offset, ReadLOB* readlob) const {
  return pieceOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob,
                     littleendian ? E::UCS2Swapped : E::UCS2, terminate, false, "LOBTranslator::appendUCS2Output");
}

void LOBTranslator::traceReadData(const unsigned char*, TranslatorItem& citem) const {
  if (TraceOStream* os = get_tracestream(&citem, static_cast<int>(kTraceSql)))
    *os << "SOURCE DATA: ***NOT IMPLEMENTED***" << viz::endl;
}

// ---- Input ----

WriteLOB* LOBTranslator::createWriteLOB(ParametersPart& datapart, const Parameter& parameter, TranslatorItem& citem,
                                        Error& err, TROBIX_Length arrayoffset, TROBIX_Length rowsize,
                                        bool& bufferfull) const {
  TROBIX_TRACE_METHOD(&citem, "LOBTranslator::createWriteLOB");
  traceArgument(TROBIX_TRACE_FRAME, "rowoffset", arrayoffset);
  // Cleared first, so that on a null result true can only mean that the descriptor did not fit.
  bufferfull = false;
  // May be null, when the parameter has no indicator; it is tested before it is read.
  TROBIX_Length* indicator = Conversion::impl::rowIndicator(parameter, arrayoffset, rowsize);
  const std::uint32_t column = m_index;
  // Rows count from 1 while arrayoffset counts from 0, so the first row of an array is passed on
  // as row 1.
  const std::int64_t row = arrayoffset + 1;
  const P::DataTypeCodeEnum kind = getLOBTypeCode(parameter.m_hosttype);
  viz::allocator& allocator = citem.getAllocator();
  WriteLOB* writelob = nullptr;
  try {
    // The indicator decides how the row's data is read: with -8 it is a LOBData that names the
    // source LOB, otherwise it is the value's own bytes. Reading one as the other would give a
    // meaningless pointer or content.
    if (indicator != nullptr && *indicator == kIndicatorLOBCopy) {
      const LOBData* source = reinterpret_cast<const LOBData*>(Conversion::impl::rowData(parameter, arrayoffset, rowsize));
      writelob = placeNoThrow<WriteLOBCopy>(allocator, column, row, kind, parameter.m_hosttype, source,
                                            citem.getTransactionCount(), citem);
    } else {
      const unsigned char* data = Conversion::impl::rowData(parameter, arrayoffset, rowsize);
      // The writer gets the host type, length, indicator and terminator flag of the parameter now.
      // The host type is not given again later: the append methods hand over only data, indicator,
      // length and terminator flag.
      writelob = placeNoThrow<WriteLOB>(allocator, column, row, kind, parameter.m_hosttype, data,
                                        parameter.getBytesLength(), indicator, parameter.m_terminate,
                                        citem.getTransactionCount());
    }
  } catch (const viz::bad_alloc&) {
    writelob = nullptr;
  }
  // This error goes to err, the list given by the caller, whereas putExecuteDescriptor below is
  // handed citem.
  if (writelob == nullptr) {
    err.addMemoryAllocationFailed(1);
    return traceReturn(static_cast<WriteLOB*>(nullptr), TROBIX_TRACE_FRAME);
  }
  // The descriptor has to be in the request before any data of the LOB. A writer whose descriptor
  // was not accepted is of no use and is destroyed, with the allocator it came from.
  const TROBIX_Retcode rc = writelob->putExecuteDescriptor(datapart, citem);
  if (rc != TROBIX_OK) {
    // Lets the caller tell a full part from a real failure. Nothing is added to err here for
    // either.
    bufferfull = rc == TROBIX_BUFFER_FULL;
    viz::destroy(writelob, allocator);
  }
  return traceReturn(writelob, TROBIX_TRACE_FRAME);
}

// Nothing is written for a LOB by this method or the other plain translate inputs down to
// translateUTF8Input: they ignore their arguments and report success. The descriptor comes from
// createWriteLOB and the content from its writer.
TROBIX_Retcode LOBTranslator::translateBinaryInput(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                   const TROBIX_Length*, TROBIX_Length) const {
  return TROBIX_OK;
}
TROBIX_Retcode LOBTranslator::translateAsciiInput(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                  const TROBIX_Length*, TROBIX_Length, bool, bool) const {
  return TROBIX_OK;
}
TROBIX_Retcode LOBTranslator::translateUCS2BEInput(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                   const TROBIX_Length*, TROBIX_Length, bool) const {
  return TROBIX_OK;
}
TROBIX_Retcode LOBTranslator::translateUCS2LEInput(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                   const TROBIX_Length*, TROBIX_Length, bool) const {
  return TROBIX_OK;
}
TROBIX_Retcode LOBTranslator::translateUCS4LEInput(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                   const TROBIX_Length*, TROBIX_Length, bool) const {
  return TROBIX_OK;
}
TROBIX_Retcode LOBTranslator::translateUCS4BEInput(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                   const TROBIX_Length*, TROBIX_Length, bool) const {
  return TROBIX_OK;
}
TROBIX_Retcode LOBTranslator::translateUTF8Input(ParametersPart&, TranslatorItem&, const unsigned char*,
                                                 const TROBIX_Length*, TROBIX_Length, bool) const {
  return TROBIX_OK;
}

// Gives an input host variable the handle that the application will write the LOB through. The
// order of the tests matters: a copy returns before the write host is needed, whereas a null or
// default value still fails on an item that has none.
TROBIX_Retcode LOBTranslator::translateLOBInput(TranslatorItem& citem, TROBIX_HostType lobhosttype, LOBData& lob,
                                                const TROBIX_Length* lengthindicator,
                                                TROBIX_Length arrayoffset) const {
  TROBIX_TRACE_METHOD(&citem, "LOBTranslator::translateLOBInput");
  traceArgument(TROBIX_TRACE_FRAME, "arrayoffset", arrayoffset);
  // The copy writer reads the handle that is there.
  if (lengthindicator != nullptr && *lengthindicator == kIndicatorLOBCopy) {
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  LOBOwner* item = citem.getLOBItem();
  // A missing item and an item without a write host are treated alike, as LOBs that are not
  // supported.
  WriteLOBHost* host = item == nullptr ? nullptr : item->getPutvalHost();
  if (host == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_LOB_UNSUPPORTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Such a row has no content to write, so it gets no handle. The item is still stored, and
  // lobdata is cleared so that no key from an earlier execution remains.
  if (lengthindicator != nullptr && (*lengthindicator == kIndicatorNull || *lengthindicator == kIndicatorDefault)) {
    lob.lobdata = nullptr;
    lob.connectionitem = item;
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  LOB* handle = nullptr;
  try {
    // The row is one more than the array offset, as in createWriteLOB, so that handle and writer
    // of the same row agree: offset 2 is row 3 in both. An input handle has no locator yet and
    // gets a default one.
    handle = placeNoThrow<LOB>(item->lobAllocator(), static_cast<std::int32_t>(m_index), arrayoffset + 1,
                               lobhosttype, false, LocatorID(), *item);
  } catch (const viz::bad_alloc&) {
    handle = nullptr;
  }
  if (handle == nullptr) {
    citem.getError().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  try {
    // The cast makes the lookup of addLOB start in LOBHost, so an overload declared in
    // WriteLOBHost is not considered.
    static_cast<LOBHost*>(host)->addLOB(handle);
  } catch (const viz::bad_alloc&) {
    // As on output, a handle the host did not take is invalidated and destroyed here, and the
    // variable must not keep a key.
    handle->invalidate();
    handle->destroy();
    lob.lobdata = nullptr;
    citem.getError().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Only a registered handle is named in the variable; key and item are set together, since a
  // later call needs both.
  lob.lobdata = handle->getKey();
  lob.connectionitem = item;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// This and the LOB input methods after it ignore the parameters part: they set up a handle and put
// nothing into the request. They differ only in the host type the handle gets.
TROBIX_Retcode LOBTranslator::translateBinaryLOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                      const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_BLOB, lob, lengthindicator, arrayoffset);
}
TROBIX_Retcode LOBTranslator::translateAsciiLOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                     const TROBIX_Length* lengthindicator,
                                                     TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_ASCII_LOB, lob, lengthindicator, arrayoffset);
}
TROBIX_Retcode LOBTranslator::translateUCS2BELOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                      const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_UCS2_LOB, lob, lengthindicator, arrayoffset);
}
TROBIX_Retcode LOBTranslator::translateUCS2LELOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                      const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, lob, lengthindicator, arrayoffset);
}
TROBIX_Retcode LOBTranslator::translateUTF8LOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                    const TROBIX_Length* lengthindicator,
                                                    TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_UTF8_LOB, lob, lengthindicator, arrayoffset);
}
// CESU-8 and the two UTF-16 forms have host types of their own, so their handles are not taken for
// UTF-8 or UCS2 ones.
TROBIX_Retcode LOBTranslator::translateCESU8LOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                     const TROBIX_Length* lengthindicator,
                                                     TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_CESU8_CLOB, lob, lengthindicator, arrayoffset);
}
TROBIX_Retcode LOBTranslator::translateUTF16BELOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                       const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_UTF16_BE_CLOB, lob, lengthindicator, arrayoffset);
}
TROBIX_Retcode LOBTranslator::translateUTF16LELOBInput(ParametersPart&, TranslatorItem& citem, LOBData& lob,
                                                       const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length arrayoffset) const {
  return translateLOBInput(citem, TROBIX_HOSTTYPE_UTF16_LE_CLOB, lob, lengthindicator, arrayoffset);
}

namespace {

// The two overloads hide that transferStream takes different flags for each kind of part, so
// pieceInput can be written once. They have to be declared before that template: being in an
// unnamed namespace, they are found only by the lookup made where it is defined.
TROBIX_Retcode transferPiece(WriteLOB& writelob, P::ParametersPart& part, TranslatorItem& citem) {
  return writelob.transferStream(part, citem, false);
}
// The part of a write request, used for data sent after the execute; this transferStream takes one
// flag more.
TROBIX_Retcode transferPiece(WriteLOB& writelob, P::WriteLOBRequestPart& part, TranslatorItem& citem) {
  return writelob.transferStream(part, citem, false, false);
}

}  // namespace

// Hands one piece of data to the writer and lets it write into the part. The encoding is not an
// argument: the writer knows it from the host type given in createWriteLOB. A method called for
// another encoding would not convert differently, it would only trace another name.
template <class Part>
TROBIX_Retcode LOBTranslator::pieceInput(Part& datapart, TranslatorItem& citem, const unsigned char* data,
                                         const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                         bool terminate, TROBIX_Length& offset, WriteLOB* writelob,
                                         const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  traceArgument(TROBIX_TRACE_FRAME, "datalength", datalength);
  // The caller's offset is left as it was, unlike in pieceOutput, which sets it to 1.
  if (writelob == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The writer reads the indicator of the piece, never writes it.
  TROBIX_Retcode rc = writelob->setData(data, const_cast<TROBIX_Length*>(lengthindicator), datalength, terminate,
                                        citem);
  // setData comes first, because the transfer takes its bytes from the writer. If it refuses the
  // piece, nothing has been put into the part and the offset is unchanged.
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  rc = transferPiece(*writelob, datapart, citem);
  // The offset moves only when the piece was taken, in full or in part. After another result the
  // caller still has the value from before the call.
  if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) offset = writelob->getOffset();
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// Binary data has no terminator, so false is passed; the last flag is ignored.
TROBIX_Retcode LOBTranslator::appendBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, TROBIX_Length& offset, WriteLOB* writelob,
                                                bool) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, false, offset, writelob,
                    "LOBTranslator::appendBinaryInput");
}
// The unnamed flag after terminate is ignored: nothing about 7-bit text reaches the writer from
// here.
TROBIX_Retcode LOBTranslator::appendAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                               const unsigned char* data, const TROBIX_Length* lengthindicator,
                                               TROBIX_Length datalength, bool terminate, bool,
                                               TROBIX_Length& offset, WriteLOB* writelob, bool) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendAsciiInput");
}
// Makes the same call as the little-endian method below apart from the trace name; the byte order
// comes from the writer.
TROBIX_Retcode LOBTranslator::appendUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                WriteLOB* writelob, bool) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUCS2BEInput");
}
TROBIX_Retcode LOBTranslator::appendUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                WriteLOB* writelob, bool) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUCS2LEInput");
}
TROBIX_Retcode LOBTranslator::appendUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUCS4LEInput");
}
TROBIX_Retcode LOBTranslator::appendUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                              WriteLOB* writelob, bool) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUTF8Input");
}
// From here on the same methods exist for a write request. The type of datapart alone selects the
// other transferPiece; checks, order of calls and handling of offset are those of the execute
// variants.
TROBIX_Retcode LOBTranslator::appendBinaryInput(P::WriteLOBRequestPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, TROBIX_Length& offset,
                                                WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, false, offset, writelob,
                    "LOBTranslator::appendBinaryInput");
}
TROBIX_Retcode LOBTranslator::appendAsciiInput(P::WriteLOBRequestPart& datapart, TranslatorItem& citem,
                                               const unsigned char* data, const TROBIX_Length* lengthindicator,
                                               TROBIX_Length datalength, bool terminate, bool, TROBIX_Length& offset,
                                               WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendAsciiInput");
}
TROBIX_Retcode LOBTranslator::appendUCS2BEInput(P::WriteLOBRequestPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUCS2BEInput");
}
TROBIX_Retcode LOBTranslator::appendUCS2LEInput(P::WriteLOBRequestPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUCS2LEInput");
}
TROBIX_Retcode LOBTranslator::appendUCS4LEInput(P::WriteLOBRequestPart& datapart, TranslatorItem& citem,
                                                const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                                WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUCS4LEInput");
}
// Both instances of pieceInput are used only through methods in this source file, so the template
// needs no definition in a header. A method for a further kind of part would also need its own
// transferPiece.
TROBIX_Retcode LOBTranslator::appendUTF8Input(P::WriteLOBRequestPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                              WriteLOB* writelob) const {
  return pieceInput(datapart, citem, data, lengthindicator, datalength, terminate, offset, writelob,
                    "LOBTranslator::appendUTF8Input");
}

}  // namespace TROBIX

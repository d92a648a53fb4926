/*
 * Refuses conversions between a database type and the host types of an application, as the
 * fallback for whatever a translator subclass does not provide. The public conversions hold no
 * logic of their own: they pick a host type constant and a trace name and hand both to a shared
 * helper, which records a runtime error in the item and returns TROBIX_NOT_OK. Output, input and
 * piecewise reads have separate helpers because their errors carry different arguments. LOB output
 * goes through one more helper that first resets the caller's LOB descriptor. No state of the
 * translator changes here; the error lives in the TranslatorItem passed in, so a caller learns the
 * reason from that item.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

// The base versions of the conversions: each records the conversion error
// for its host type and converts nothing.

namespace TROBIX {
namespace Conversion {

namespace {
// The host type reaches the error as text and steers nothing else in the fail helpers, so a wrong
// constant in a caller would give a misleading message rather than a different conversion.
const char* hostName(TROBIX_HostType type) { return hosttype_tostr(type); }
}  // namespace

// Shared end of the refused output conversions. The error arguments run from source to target:
// column index, database type name, host type name. For m_index 3 and TROBIX_HOSTTYPE_INT4 they
// are 3, getDataTypeName() and the text for INT4. The order must stay as it is, since both names
// are strings and a swap would compile and reverse the message.
TROBIX_Retcode Translator::failOutput(TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const {
  // The trace gets the name passed by the caller, so an entry shows which conversion was asked for
  // and not this shared helper.
  TROBIX_TRACE_METHOD(&citem, tracename);
  // The cast fixes the first argument as an int whatever the type of m_index is; the two strings
  // follow it in the order the message expects.
  citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, static_cast<int>(m_index),
                                   getDataTypeName(), hostName(hosttype));
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

// Input counterpart of failOutput with the same error code but the two names exchanged, because
// data now flows from the host type to the database type. Merging the two helpers would need a
// flag to keep that direction right.
TROBIX_Retcode Translator::failInput(TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, static_cast<int>(m_index),
                                   hostName(hosttype), getDataTypeName());
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

// Used by the append methods. This error takes the index alone, so neither the database type nor
// the host type appears in it; the trace name is what tells one append method from another.
TROBIX_Retcode Translator::failPiecewiseRead(TranslatorItem& citem, const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  citem.getError().setRuntimeError(citem, TROBIX_ERR_NOPIECEWISE_DATA_READ_I, static_cast<int>(m_index));
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

// By default a value counts as not null, and neither the data pointer nor the item is looked at. A
// translator whose data can carry a null marker has to override this, or its nulls would be handed
// on as ordinary values.
bool Translator::isNull(const unsigned char*, TranslatorItem&) const { return false; }

// The destination and the length indicator are unnamed in these overloads, so a refused conversion
// cannot write to them. They keep what they held before the call, and the caller has to check the
// return code before reading either one. The trace string names the type because the overloads
// share one method name.
TROBIX_Retcode Translator::translateOutput(const unsigned char*, signed char&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_INT1, "Translator::translateOutput(char)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, short&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_INT2, "Translator::translateOutput(short)");
}
// The destination is a non-const reference, so overload choice goes by the exact type of the
// variable: an int lands here, a short in the overload above, and no promotion or narrowing takes
// place between them.
TROBIX_Retcode Translator::translateOutput(const unsigned char*, int&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_INT4, "Translator::translateOutput(int)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, std::int64_t&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_INT8, "Translator::translateOutput(int64_t)");
}
// Unsigned destinations have overloads and host types of their own, so a subclass can range-check
// them separately. Overriding the signed version does not cover the unsigned one: a read into
// unsigned char would still end here with UINT1 in the error.
TROBIX_Retcode Translator::translateOutput(const unsigned char*, unsigned char&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UINT1, "Translator::translateOutput(unsigned char)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, unsigned short&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UINT2, "Translator::translateOutput(unsigned short)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, unsigned int&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UINT4, "Translator::translateOutput(unsigned int)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, std::uint64_t&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UINT8, "Translator::translateOutput(uint64_t)");
}
// A subclass that declares just some translateOutput overloads hides the others for calls made
// through the subclass type, unless it adds a using-declaration. Calls through a Translator
// reference still see the whole set.
TROBIX_Retcode Translator::translateOutput(const unsigned char*, float&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_FLOAT, "Translator::translateOutput(float)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, double&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_DOUBLE, "Translator::translateOutput(double)");
}
// The ODBC structures are told apart by their C++ type, as the numbers are. The error names the
// ODBC host type, while the trace string names the structure.
TROBIX_Retcode Translator::translateOutput(const unsigned char*, SQL_DATE_STRUCT&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_ODBCDATE, "Translator::translateOutput(SQL_DATE_STRUCT)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, SQL_TIME_STRUCT&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_ODBCTIME, "Translator::translateOutput(SQL_TIME_STRUCT)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, SQL_TIMESTAMP_STRUCT&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_ODBCTIMESTAMP, "Translator::translateOutput(SQL_TIMESTAMP_STRUCT)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, SQL_NUMERIC_STRUCT&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_ODBCNUMERIC, "Translator::translateOutput(SQL_NUMERIC_STRUCT)");
}
TROBIX_Retcode Translator::translateOutput(const unsigned char*, GUID&, TROBIX_Length*, TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_GUID, "Translator::translateOutput(GUID)");
}
// From here on the destination is a raw buffer, so the C++ type no longer identifies the host type
// and the method name has to. The buffer and its length indicator stay untouched on failure.
TROBIX_Retcode Translator::translateBinaryOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*,
                                                 TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_BINARY, "Translator::translateBinaryOutput");
}

// Besides the length indicator, the trailing unsigned int pointer is ignored too, so a caller that
// passes one must set its variable beforehand if it reads it after a failure.
TROBIX_Retcode Translator::translateAsciiOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool, bool,
                                                TranslatorItem& citem, unsigned int*) const {
  return failOutput(citem, TROBIX_HOSTTYPE_ASCII, "Translator::translateAsciiOutput");
}

// One method serves both byte orders, and the flag matters here just for the error: true reports
// TROBIX_HOSTTYPE_UCS2_LE, false TROBIX_HOSTTYPE_UCS2_BE. UCS4 output has a separate method for
// each order instead.
TROBIX_Retcode Translator::translateUCS2Output(const unsigned char*, char*, bool littleendian, TROBIX_Length,
                                               TROBIX_Length*, bool, TranslatorItem& citem) const {
  return failOutput(citem, littleendian ? TROBIX_HOSTTYPE_UCS2_LE : TROBIX_HOSTTYPE_UCS2_BE,
                    "Translator::translateUCS2Output");
}

TROBIX_Retcode Translator::translateUTF8Output(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UTF8, "Translator::translateUTF8Output");
}
TROBIX_Retcode Translator::translateUCS4LEOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UCS4_LE, "Translator::translateUCS4LEOutput");
}
TROBIX_Retcode Translator::translateUCS4BEOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_UCS4_BE, "Translator::translateUCS4BEOutput");
}
// The IBM and Intel forms share the TROBIX_DecFloat pointer type, so the compiler cannot catch a
// call to the wrong one. The method name and the host type constant are all that separates them.
TROBIX_Retcode Translator::translateIBMDecFloatOutput(const unsigned char*, TROBIX_DecFloat*, TROBIX_Length, TROBIX_Length*,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_DECFLOAT_IBM, "Translator::translateIBMDecFloatOutput");
}
TROBIX_Retcode Translator::translateIntelDecFloatOutput(const unsigned char*, TROBIX_DecFloat*, TROBIX_Length, TROBIX_Length*,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_DECFLOAT_INTEL, "Translator::translateIntelDecFloatOutput");
}
TROBIX_Retcode Translator::translateDecimalOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_DECIMAL, "Translator::translateDecimalOutput");
}
TROBIX_Retcode Translator::translateQivTimestampOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_QIV_TIMESTAMP, "Translator::translateQivTimestampOutput");
}
// The 8_3 and 15_3 packed outputs have identical signatures, as a char buffer with a length. The
// precision shows in the method name and host type alone, so the constant must be changed along
// with the name when one is copied from the other.
TROBIX_Retcode Translator::translateQivPacked_8_3_Output(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_QIV_PACKED_8_3, "Translator::translateQivPacked_8_3_Output");
}
TROBIX_Retcode Translator::translateQivPacked_15_3_Output(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*,
                                TranslatorItem& citem) const {
  return failOutput(citem, TROBIX_HOSTTYPE_QIV_PACKED_15_3, "Translator::translateQivPacked_15_3_Output");
}
// Append methods refuse a piecewise read, and do so through failPiecewiseRead rather than
// failOutput: a type may well convert to this host type in one go and still not be readable in
// pieces. The two length references and the ReadLOB pointer are ignored, so the caller's values in
// them do not move on failure.
TROBIX_Retcode Translator::appendBinaryOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*,
                                              TranslatorItem& citem, TROBIX_Length&, TROBIX_Length&, ReadLOB*) const {
  return failPiecewiseRead(citem, "Translator::appendBinaryOutput");
}

TROBIX_Retcode Translator::appendAsciiOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool, bool,
                                             TranslatorItem& citem, TROBIX_Length&, TROBIX_Length&, ReadLOB*,
                                             unsigned int*) const {
  return failPiecewiseRead(citem, "Translator::appendAsciiOutput");
}

TROBIX_Retcode Translator::appendUTF8Output(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool,
                                TranslatorItem& citem, TROBIX_Length&, TROBIX_Length&, ReadLOB*) const {
  return failPiecewiseRead(citem, "Translator::appendUTF8Output");
}
TROBIX_Retcode Translator::appendUCS4LEOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool,
                                TranslatorItem& citem, TROBIX_Length&, TROBIX_Length&, ReadLOB*) const {
  return failPiecewiseRead(citem, "Translator::appendUCS4LEOutput");
}
TROBIX_Retcode Translator::appendUCS4BEOutput(const unsigned char*, char*, TROBIX_Length, TROBIX_Length*, bool,
                                TranslatorItem& citem, TROBIX_Length&, TROBIX_Length&, ReadLOB*) const {
  return failPiecewiseRead(citem, "Translator::appendUCS4BEOutput");
}
// The byte order flag is unnamed here, unlike in translateUCS2Output, because the piecewise error
// carries no host type that could depend on it.
TROBIX_Retcode Translator::appendUCS2Output(const unsigned char*, char*, bool, TROBIX_Length, TROBIX_Length*, bool,
                                            TranslatorItem& citem, TROBIX_Length&, TROBIX_Length&, ReadLOB*) const {
  return failPiecewiseRead(citem, "Translator::appendUCS2Output");
}

// Puts the caller's LOB descriptor into a defined state before reporting the error, so it does not
// keep a data pointer from an earlier fetch. Unlike the scalar outputs, which leave the
// destination alone, a refused LOB output therefore does change what the caller passed in.
TROBIX_Retcode Translator::failLOBOutput(LOBData& lob, TranslatorItem& citem, TROBIX_HostType hosttype,
                                         const char* tracename) const {
  // Cleared even though the call fails: code that tests lobdata finds null instead of a stale
  // pointer. Whatever it pointed to is not released here.
  lob.lobdata = nullptr;
  // The item comes from citem, so after a failure the descriptor refers to the item of this call
  // and not to that of a previous one.
  lob.connectionitem = citem.getLOBItem();
  return failOutput(citem, hosttype, tracename);
}

// The length indicator, unlike the descriptor, is not written. A caller cannot tell from it that
// the LOB was refused and has to use the return code.
TROBIX_Retcode Translator::translateBinaryLOBOutput(const unsigned char*, LOBData& lob, TROBIX_Length*,
                                                    TranslatorItem& citem, TROBIX_Length, ReadLOB*) const {
  return failLOBOutput(lob, citem, TROBIX_HOSTTYPE_BLOB, "Translator::translateBinaryLOBOutput");
}

TROBIX_Retcode Translator::translateAsciiLOBOutput(const unsigned char*, LOBData& lob, TROBIX_Length*,
                                                   TranslatorItem& citem, TROBIX_Length, ReadLOB*) const {
  return failLOBOutput(lob, citem, TROBIX_HOSTTYPE_ASCII_CLOB, "Translator::translateAsciiLOBOutput");
}

// Chooses between the two UCS2 CLOB host types by the flag, so little endian reports
// TROBIX_HOSTTYPE_UCS2_LE_CLOB. These differ from the constants of translateUCS2Output, which lets
// the message tell a LOB binding from a plain character buffer.
TROBIX_Retcode Translator::translateUCS2LOBOutput(const unsigned char*, LOBData& lob, bool littleendian,
                                                  TROBIX_Length*, TranslatorItem& citem, TROBIX_Length,
                                                  ReadLOB*) const {
  return failLOBOutput(lob, citem, littleendian ? TROBIX_HOSTTYPE_UCS2_LE_CLOB : TROBIX_HOSTTYPE_UCS2_BE_CLOB,
                       "Translator::translateUCS2LOBOutput");
}

TROBIX_Retcode Translator::translateUTF8LOBOutput(const unsigned char*, LOBData& lob, TROBIX_Length*,
                                                  TranslatorItem& citem, TROBIX_Length, ReadLOB*) const {
  return failLOBOutput(lob, citem, TROBIX_HOSTTYPE_UTF8_CLOB, "Translator::translateUTF8LOBOutput");
}

// Returns a pointer instead of a return code, so null is the sign of failure and the reason sits
// in the item's error. It records the error itself because failOutput needs a host type and none
// is given here; the fixed text "LOB TYPE" takes the place of the host name. No trace entry is
// made on this path.
ReadLOB* Translator::createReadLOB(ResultColumnSource&, std::int32_t, TranslatorItem& citem, std::int64_t) const {
  citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, static_cast<int>(m_index),
                                   getDataTypeName(), "LOB TYPE");
  return nullptr;
}

// The one input conversion here that takes its host type from the bound parameter instead of a
// constant, so the error names the type the application really bound. A subclass that overrides
// this decides how its default binding is handled.
TROBIX_Retcode Translator::translateDefaultInput(ParametersPart&, const Parameter& parameter,
                                                 TranslatorItem& citem) const {
  return failInput(citem, parameter.m_hosttype, "Translator::translateDefaultInput");
}

// ParametersPart is unnamed in the input methods, so a refused value adds nothing to the part.
// Values put there for earlier parameters remain, and the caller has to stop on the return code if
// it must not send a row with a gap.
TROBIX_Retcode Translator::translateBinaryInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                                const TROBIX_Length*, TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_BINARY, "Translator::translateBinaryInput");
}

TROBIX_Retcode Translator::translateAsciiInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                               const TROBIX_Length*, TROBIX_Length, bool, bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_ASCII, "Translator::translateAsciiInput");
}

// Input has one method for each UCS2 byte order, where output uses a flag. The constant must agree
// with the BE or LE in the name, since nothing else checks it.
TROBIX_Retcode Translator::translateUCS2BEInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                const TROBIX_Length*, TROBIX_Length, bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS2_BE, "Translator::translateUCS2BEInput");
}
TROBIX_Retcode Translator::translateUCS2LEInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                const TROBIX_Length*, TROBIX_Length, bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS2_LE, "Translator::translateUCS2LEInput");
}
TROBIX_Retcode Translator::translateUCS4LEInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                const TROBIX_Length*, TROBIX_Length, bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS4_LE, "Translator::translateUCS4LEInput");
}
TROBIX_Retcode Translator::translateUCS4BEInput(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                const TROBIX_Length*, TROBIX_Length, bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS4_BE, "Translator::translateUCS4BEInput");
}
TROBIX_Retcode Translator::translateUTF8Input(ParametersPart&, TranslatorItem& citem, const unsigned char*,
                                const TROBIX_Length*, TROBIX_Length, bool) const {
  return failInput(citem, TROBIX_HOSTTYPE_UTF8, "Translator::translateUTF8Input");
}
// Scalar inputs take const references, which also accept converted temporaries, so overload choice
// is looser than for output. A plain char is a type distinct from signed char and promotes to int:
// it lands in the int overload and reports INT4, not INT1. Callers need a signed char to get here.
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const signed char&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_INT1, "Translator::translateInput(char)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const short&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_INT2, "Translator::translateInput(short)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const int&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_INT4, "Translator::translateInput(int)");
}
// Where std::int64_t is long, an argument of type long long matches no overload exactly and the
// call is ambiguous. It then fails to compile instead of being narrowed without notice, and a cast
// to std::int64_t settles it.
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const std::int64_t&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_INT8, "Translator::translateInput(int64_t)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const unsigned char&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UINT1, "Translator::translateInput(unsigned char)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const unsigned short&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UINT2, "Translator::translateInput(unsigned short)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const unsigned int&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UINT4, "Translator::translateInput(unsigned int)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const std::uint64_t&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_UINT8, "Translator::translateInput(uint64_t)");
}
// A float argument has its own overload below and does not widen to this one, so a subclass that
// handles double alone still refuses float.
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const double&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_DOUBLE, "Translator::translateInput(double)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const float&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_FLOAT, "Translator::translateInput(float)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const SQL_DATE_STRUCT&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_ODBCDATE, "Translator::translateInput(SQL_DATE_STRUCT)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const SQL_TIME_STRUCT&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_ODBCTIME, "Translator::translateInput(SQL_TIME_STRUCT)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_ODBCTIMESTAMP, "Translator::translateInput(SQL_TIMESTAMP_STRUCT)");
}
// The extra unsigned int sits before the WriteLOB pointer and sets this overload apart from the
// others. An override that leaves it out declares a new function instead of replacing this one.
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const SQL_NUMERIC_STRUCT&, unsigned int, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_ODBCNUMERIC, "Translator::translateInput(SQL_NUMERIC_STRUCT)");
}
TROBIX_Retcode Translator::translateInput(ParametersPart&, TranslatorItem& citem, const GUID&, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_GUID, "Translator::translateInput(GUID)");
}
// Inputs from here on read from a pointer, so the host type again follows from the method name.
// Neither the data nor the length indicator is read before the refusal, so null pointers do no
// harm in this version; that does not hold for an override that converts.
TROBIX_Retcode Translator::translateDecimalInput(ParametersPart&, TranslatorItem& citem, const unsigned char*, const TROBIX_Length*,
                                TROBIX_Length, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_DECIMAL, "Translator::translateDecimalInput");
}
// As on output, both decimal float forms arrive as TROBIX_DecFloat pointers, and just the chosen
// method says how the bits are to be read.
TROBIX_Retcode Translator::translateIBMDecFloatInput(ParametersPart&, TranslatorItem& citem, const TROBIX_DecFloat*, const TROBIX_Length*,
                                TROBIX_Length, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_DECFLOAT_IBM, "Translator::translateIBMDecFloatInput");
}
TROBIX_Retcode Translator::translateIntelDecFloatInput(ParametersPart&, TranslatorItem& citem, const TROBIX_DecFloat*, const TROBIX_Length*,
                                TROBIX_Length, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_DECFLOAT_INTEL, "Translator::translateIntelDecFloatInput");
}
TROBIX_Retcode Translator::translateQivPacked_8_3_Input(ParametersPart&, TranslatorItem& citem, const unsigned char*, const TROBIX_Length*,
                                TROBIX_Length, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_QIV_PACKED_8_3, "Translator::translateQivPacked_8_3_Input");
}
TROBIX_Retcode Translator::translateQivPacked_15_3_Input(ParametersPart&, TranslatorItem& citem, const unsigned char*, const TROBIX_Length*,
                                TROBIX_Length, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_QIV_PACKED_15_3, "Translator::translateQivPacked_15_3_Input");
}
TROBIX_Retcode Translator::translateQivTimestampInput(ParametersPart&, TranslatorItem& citem, const unsigned char*, const TROBIX_Length*,
                                TROBIX_Length, WriteLOB*) const {
  return failInput(citem, TROBIX_HOSTTYPE_QIV_TIMESTAMP, "Translator::translateQivTimestampInput");
}
// LOB inputs call failInput directly and leave the descriptor as the caller filled it. Nothing is
// reset as failLOBOutput does, since here the descriptor is the source of the data and not its
// destination.
TROBIX_Retcode Translator::translateBinaryLOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_BLOB, "Translator::translateBinaryLOBInput");
}
TROBIX_Retcode Translator::translateAsciiLOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_ASCII_CLOB, "Translator::translateAsciiLOBInput");
}
TROBIX_Retcode Translator::translateUCS2BELOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS2_BE_CLOB, "Translator::translateUCS2BELOBInput");
}
TROBIX_Retcode Translator::translateUCS2LELOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_UCS2_LE_CLOB, "Translator::translateUCS2LELOBInput");
}
TROBIX_Retcode Translator::translateUTF8LOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_UTF8_CLOB, "Translator::translateUTF8LOBInput");
}
// CESU8 has its own host type apart from UTF8, as the two encode characters beyond the basic plane
// differently: U+10000 takes four bytes in UTF-8 but six in CESU-8, three for each surrogate.
// Overriding the UTF8 version therefore does not cover this one.
TROBIX_Retcode Translator::translateCESU8LOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_CESU8_CLOB, "Translator::translateCESU8LOBInput");
}
// UTF16 LOBs are kept apart from UCS2 ones, with a method for each byte order as well. The
// distinction matters for surrogate pairs, which UTF-16 counts as one character and UCS-2 does not
// know.
TROBIX_Retcode Translator::translateUTF16BELOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_UTF16_BE_CLOB, "Translator::translateUTF16BELOBInput");
}
TROBIX_Retcode Translator::translateUTF16LELOBInput(ParametersPart&, TranslatorItem& citem, LOBData&, const TROBIX_Length*,
                                TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_UTF16_LE_CLOB, "Translator::translateUTF16LELOBInput");
}
// The stream comes in as an untyped pointer and is not touched here, so a refused stream is
// neither read nor closed and stays with the caller.
TROBIX_Retcode Translator::translateKuvoStreamInput(ParametersPart&, TranslatorItem& citem, void*,
                                                    const TROBIX_Length*, TROBIX_Length) const {
  return failInput(citem, TROBIX_HOSTTYPE_STREAM, "Translator::translateKuvoStreamInput");
}

}  // namespace Conversion
}  // namespace TROBIX

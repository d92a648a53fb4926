#include "Interfaces/TROBIX/impl/resultset/PositionUnit.hpp"

#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "viz/base/new.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

void PositionUnit::noteText(TROBIX_HostType hosttype) {
  if (Conversion::GenericOutputConverter::isTextHostType(hosttype)) m_inBytes = false;
}

TROBIX_Retcode PositionUnit::align(TROBIX_Length& position, const Conversion::Translator& translator,
                                std::int32_t index, TROBIX_HostType hosttype, ValueBytes& bytes,
                                Conversion::TranslatorItem& item, Error& error, viz::allocator& allocator) {
  const bool toBytes = hosttype == TROBIX_HOSTTYPE_BINARY;
  // Only a character value counts its pieces in two units: BINARY cuts its
  // bytes anywhere, a text host type takes whole characters. A number or
  // date read as text is made anew, one byte a character; a binary value
  // counts bytes in either host type.
  if ((!toBytes && !Conversion::GenericOutputConverter::isTextHostType(hosttype)) ||
      Conversion::outputConverterOf(translator.getDataType(), Conversion::ConversionForm::Plain) !=
          Conversion::OutputConverterKind::String) {
    return TROBIX_OK;
  }
  // The value's bytes, wherever it came from: a change of host type within
  // a value is rare, and this spares every other read any work.
  unsigned char none = 0;
  TROBIX_Length size = 0;
  TROBIX_Retcode rc = bytes.read(&none, 0, size);
  if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) return rc;
  viz::vector<unsigned char> value(allocator);
  if (size > 0) {
    try {
      value.resize(static_cast<std::size_t>(size));
    } catch (const viz::bad_alloc&) {
      error.addMemoryAllocationFailed(1);
      return TROBIX_NOT_OK;
    }
    rc = bytes.read(value.data(), size, size);
    if (rc != TROBIX_OK) return rc == TROBIX_DATA_TRUNC ? TROBIX_NOT_OK : rc;
  }
  TROBIX_Length converted = 0;
  if (!Conversion::convertStringValuePosition(value.data(), size < 0 ? 0 : size, position, m_inBytes, converted)) {
    error.setRuntimeError(item, TROBIX_ERR_CONVERSION_FAILED_ISSS, index, translator.getDataTypeName(),
                          hosttype_tostr(hosttype), "the last piece, read as BINARY, ended inside a character");
    return TROBIX_NOT_OK;
  }
  position = converted;
  m_inBytes = toBytes;
  return TROBIX_OK;
}

}  // namespace TROBIX

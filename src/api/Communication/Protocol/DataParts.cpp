/*
 * Appends and reads part data through the inherited Part helpers. Writers return PI_BUFFER_FULL
 * rather than overrun the free space. GetBufferPointer and SetBytesWritten form a pair: the caller
 * fills the space itself, then reports the bytes.
 */
#include "api/Communication/Protocol/DataParts.hpp"

namespace Communication {
namespace Protocol {

PI_Retcode CommandPart::addCommand(const void* text, unsigned length) noexcept {
  if (!isValid() || length > getRemainingBytes()) return PI_BUFFER_FULL;
  return AddArgument(text, static_cast<int>(length));
}

const unsigned char* CommandPart::getCommand(unsigned& length) const noexcept {
  length = getLength();
  return getReadData();
}

PI_Retcode TransactionIDPart::addTransactionID(const unsigned char* id, unsigned length) noexcept {
  // Counted only after the field is written, so a refused id leaves the argument count alone.
  if (AddVariableFieldData(id, length) != PI_OK) return PI_BUFFER_FULL;
  incrementArgumentCount();
  return PI_OK;
}

const unsigned char* TransactionIDPart::getTransactionID(unsigned& length) const noexcept {
  unsigned offset = 0;
  const unsigned char* id = getNextVariableLengthString(offset, length);
  // A null result comes with length 0, whatever the caller's variable held before.
  if (id == nullptr) length = 0;
  return id;
}

unsigned char* OutputParametersPart::GetBufferPointer(unsigned& maximumLength) const noexcept {
  maximumLength = getRemainingBytes();
  return getWriteData();
}

PI_Retcode OutputParametersPart::SetBytesWritten(unsigned numberOfBytesWritten, unsigned numberOfExtraBufBytes) noexcept {
  // A plain unsigned difference would wrap when the extra exceeds the bytes
  // written; such a call never needs free space.
  if (!isValid()) return PI_BUFFER_FULL;
  if (numberOfBytesWritten > numberOfExtraBufBytes &&
      numberOfBytesWritten - numberOfExtraBufBytes > getRemainingBytes())
    return PI_BUFFER_FULL;
  // The full count is added, extra included: with 8 bytes free, 10 written and 2 extra pass the
  // check and add 10.
  setBufferLength(getLength() + numberOfBytesWritten);
  return PI_OK;
}

}  // namespace Protocol
}  // namespace Communication

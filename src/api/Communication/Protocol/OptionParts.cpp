/*
 * Appends typed key/value options to protocol parts and looks them up again by key. Writers pass
 * the result of an append through counted(), so the argument count follows the bytes, and a writer
 * of several options keeps what it wrote before a failure. Readers call findOption first and fetch
 * the value only on PI_OK, because the getOption calls take no key and work on the option just
 * found. addPrimarySessionInfo also has a direct path that lays six options into the buffer itself
 * and then updates length and count.
 */
#include "api/Communication/Protocol/OptionParts.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

namespace {

// A null text counts as length 0. The clamp comes before the narrowing to unsigned, so a huge
// size_t length cannot wrap round to a small one that would be accepted.
unsigned textLength(const char* text) noexcept {
  if (text == nullptr) return 0;
  const std::size_t n = std::strlen(text);
  // Longer texts are refused by the writer; keep them above its limit.
  return n > impl::kMaxOptionStringLength ? impl::kMaxOptionStringLength + 1 : static_cast<unsigned>(n);
}

}  // namespace

// Accepts the level as an INT and otherwise reads the option as a boolean, giving 1 or 0. A result
// of 0 can therefore mean absent as well as a stored zero.
int TransactionFlagPart::getNewIsolationLevel() noexcept {
  if (findOption(TransactionFlag_NewIsolationLevel) != PI_OK) return 0;
  return getOptionType() == TypeCode_INT ? getOptionIntValue() : (getOptionBoolValue() ? 1 : 0);
}

const unsigned char* StatementContextPart::getStatementSequenceInfo(unsigned& length) noexcept {
  // Cleared first so that the caller sees length 0 along with the null result when the key is
  // absent.
  length = 0;
  return findOption(StatementContext_StatementSequenceInfo) == PI_OK ? getOptionBinaryValue(length) : nullptr;
}

long StatementContextPart::getServerProcessingTime() noexcept {
  return findOption(StatementContext_ServerProcessingTime) == PI_OK ? getOptionLongValue() : 0;
}

// The text is stored without a terminator, so callers must use the returned length, which is 0
// when the key is absent.
const unsigned char* StatementContextPart::getSchemaName(unsigned& length) noexcept {
  length = 0;
  return findOption(StatementContext_SchemaName) == PI_OK ? getOptionStringValue(length) : nullptr;
}

namespace {

// One option as the writers append it: key, type and the value's bytes.
unsigned char* putIntOption(unsigned char* at, int key, int value) noexcept {
  at[0] = static_cast<unsigned char>(key);
  at[1] = static_cast<unsigned char>(TypeCode_INT);
  // The value starts after the key and type bytes and takes four bytes, hence the step of 6 to the
  // next option.
  impl::store<std::int32_t>(at + 2, value);
  return at + 6;
}

unsigned char* putStringOption(unsigned char* at, int key, const char* value, unsigned length) noexcept {
  at[0] = static_cast<unsigned char>(key);
  at[1] = static_cast<unsigned char>(TypeCode_STRING);
  // The cast keeps the value because callers have already checked the length with writableText;
  // this function checks neither length nor room.
  impl::store<std::int16_t>(at + 2, static_cast<std::int16_t>(length));
  // A null value is allowed with length 0, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (length != 0) std::memcpy(at + 4, value, length);
  return at + 4 + length;
}

// Accepts what putStringOption can write: a length within the option limit, and a null pointer
// only together with length 0.
bool writableText(const char* value, unsigned length) noexcept {
  return length <= impl::kMaxOptionStringLength && (value != nullptr || length == 0);
}

}  // namespace

PI_Retcode SessionContextPart::addPrimarySessionInfo(int primaryConnectionID, const char* primaryHostName,
                                                     unsigned primaryHostNameLength, int primaryPortNumber,
                                                     int anchorConnectionID, const char* anchorHostName,
                                                     unsigned anchorHostNameLength, int anchorPortNumber) noexcept {
  // Every request of a routing connection carries these six: when all of
  // them fit they go in one pass, with the same bytes the option writers
  // below would append one by one.
  constexpr unsigned kFixedBytes = 4 * 6 + 2 * 4;
  // An invalid part yields -1, which fails the test below and leaves the error to the option
  // writers.
  const std::int16_t count = isValid() ? impl::load<std::int16_t>(bytes() + impl::kArgumentCountOffset) : -1;
  // The count must still fit its small field after adding 6. The sum is done in 64 bits so that
  // large lengths cannot wrap; two names of 2 bytes need 32 + 2 + 2 = 36 bytes.
  if (count >= 0 && count <= impl::kMaxSmallArgumentCount - 6 && writableText(primaryHostName, primaryHostNameLength) &&
      writableText(anchorHostName, anchorHostNameLength) &&
      std::uint64_t{kFixedBytes} + primaryHostNameLength + anchorHostNameLength <= getRemainingBytes()) {
    unsigned char* at = getWriteData();
    at = putIntOption(at, SessionContext_PrimaryConnectionID, primaryConnectionID);
    at = putStringOption(at, SessionContext_PrimaryHostName, primaryHostName, primaryHostNameLength);
    at = putIntOption(at, SessionContext_PrimaryHostPortNumber, primaryPortNumber);
    at = putIntOption(at, SessionContext_AnchorConnectionID, anchorConnectionID);
    at = putStringOption(at, SessionContext_AnchorHostName, anchorHostName, anchorHostNameLength);
    (void)putIntOption(at, SessionContext_AnchorHostPortNumber, anchorPortNumber);
    // Length and count are changed together once the six options are in place, as nothing can fail
    // after the test above.
    setBufferLength(getLength() + kFixedBytes + primaryHostNameLength + anchorHostNameLength);
    impl::store<std::int16_t>(bytes() + impl::kArgumentCountOffset, static_cast<std::int16_t>(count + 6));
    return PI_OK;
  }
  // Reached when the six do not all qualify for the single pass. Going one by one keeps the
  // leading options that fit: with 14 bytes of room and a 2-byte host name, two options take 12
  // bytes and the third fails.
  PI_Retcode rc = counted(addIntOption(SessionContext_PrimaryConnectionID, primaryConnectionID));
  if (rc == PI_OK) rc = counted(addStringOption(SessionContext_PrimaryHostName, primaryHostName, primaryHostNameLength));
  if (rc == PI_OK) rc = counted(addIntOption(SessionContext_PrimaryHostPortNumber, primaryPortNumber));
  if (rc == PI_OK) rc = counted(addIntOption(SessionContext_AnchorConnectionID, anchorConnectionID));
  if (rc == PI_OK) rc = counted(addStringOption(SessionContext_AnchorHostName, anchorHostName, anchorHostNameLength));
  if (rc == PI_OK) rc = counted(addIntOption(SessionContext_AnchorHostPortNumber, anchorPortNumber));
  return rc;
}

PI_Retcode ClientContextPart::addClientContext(const char* clientVersion, const char* clientType,
                                               const char* clientApplicationProgram) noexcept {
  PI_Retcode rc = counted(addStringOption(ClientContextOption_ClientVersion, clientVersion, textLength(clientVersion)));
  if (rc == PI_OK) rc = counted(addStringOption(ClientContextOption_ClientType, clientType, textLength(clientType)));
  if (rc == PI_OK)
    rc = counted(addStringOption(ClientContextOption_ClientApplicationProgramm, clientApplicationProgram,
                                 textLength(clientApplicationProgram)));
  return rc;
}

PI_Retcode DBConnectInfoPart::addDatabaseName(const char* name, unsigned long length) noexcept {
  // Tested before the cast, since a 64-bit length such as 0x100000003 would otherwise be cut to 3
  // and pass as a short name.
  if (length > impl::kMaxOptionStringLength) return PI_NOT_OK;
  return counted(addStringOption(DBConnectInfo_DatabaseName, name, static_cast<unsigned>(length)));
}

PI_Retcode DBConnectInfoPart::addHost(const char* host, int length) noexcept {
  // A negative length would turn into a very large unsigned one. The upper limit is left to
  // addStringOption.
  if (length < 0) return PI_NOT_OK;
  return counted(addStringOption(DBConnectInfo_Host, host, static_cast<unsigned>(length)));
}

PI_Retcode ProfilePart::addProfileElements() noexcept {
  PI_Retcode rc = counted(addBigIntOption(ProfileElement_SendTime, -1));
  if (rc == PI_OK) rc = counted(addBigIntOption(ProfileElement_ReceiveTime, -1));
  return rc;
}

// Leaves value untouched when the key is not found, and reports every findOption failure as
// PI_NO_DATA_FOUND.
PI_Retcode ProfilePart::getProfileElement(ProfileElementEnum key, long& value) noexcept {
  const PI_Retcode rc = findOption(key);
  if (rc != PI_OK) return PI_NO_DATA_FOUND;
  value = getOptionLongValue();
  return PI_OK;
}

PI_Retcode FetchOptionsPart::getFetchPosition(long& position) noexcept {
  if (findOption(FetchOption_ResultSetPosition) != PI_OK) return PI_NO_DATA_FOUND;
  position = getOptionLongValue();
  return PI_OK;
}

// If the source text is refused, the line number stays in the part and stays counted.
PI_Retcode CommandInfoPart::addCommandInfo(const char* source, unsigned sourcLen, int lineNo) noexcept {
  PI_Retcode rc = counted(addIntOption(CommandInfo_LineNumber, lineNo));
  if (rc == PI_OK) rc = counted(addStringOption(CommandInfo_SourceModul, source, sourcLen));
  return rc;
}

// Source and length are reset up front, but lineNo is assigned as soon as its option is found. It
// may thus have changed even when the result is PI_NO_DATA_FOUND because the source is missing.
PI_Retcode CommandInfoPart::getCommandInfo(const unsigned char*& source, unsigned& length, int& lineNo) noexcept {
  source = nullptr;
  length = 0;
  if (findOption(CommandInfo_LineNumber) != PI_OK) return PI_NO_DATA_FOUND;
  lineNo = getOptionIntValue();
  if (findOption(CommandInfo_SourceModul) != PI_OK) return PI_NO_DATA_FOUND;
  source = getOptionStringValue(length);
  return source != nullptr ? PI_OK : PI_NO_DATA_FOUND;
}

}  // namespace Protocol
}  // namespace Communication

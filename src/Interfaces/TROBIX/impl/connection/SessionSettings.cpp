#include "Interfaces/TROBIX/impl/connection/SessionSettings.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

constexpr std::size_t kMaxSchemaBytes = 127;

bool isPlainIdentifierByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c >= 0x80;
}

// One plain identifier, or one double-quoted identifier whose inner quotes
// are doubled.
bool isOneIdentifier(const unsigned char* text, std::size_t length) {
  if (length == 0) return false;
  if (text[0] != '"') {
    if (text[0] >= '0' && text[0] <= '9') return false;
    for (std::size_t i = 0; i < length; ++i)
      if (!isPlainIdentifierByte(text[i])) return false;
    return true;
  }
  if (length < 3 || text[length - 1] != '"') return false;
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (text[i] == '\0') return false;
    if (text[i] != '"') continue;
    // An inner quote must be doubled; the pair stands for one quote.
    if (i + 2 >= length || text[i + 1] != '"') return false;
    ++i;
  }
  return true;
}

}  // namespace

bool isSendableSchemaText(const char* text, std::size_t length) {
  return length <= kMaxSchemaBytes &&
         isOneIdentifier(reinterpret_cast<const unsigned char*>(text), length);
}

SessionSettings::SessionSettings(viz::allocator& allocator) : m_currentschema(allocator) {}

void SessionSettings::reset() {
  m_autocommit.store(false, kRelaxed);
  m_ddlautocommit.store(true, kRelaxed);
  m_sqlmode.store(TROBIX_INTERNAL, kRelaxed);
}

void SessionSettings::resetDDLAutoCommit() { m_ddlautocommit.store(true, kRelaxed); }

void SessionSettings::clearCurrentSchema() {
  std::lock_guard<std::mutex> lock(m_schemalock);
  m_currentschema.clear(TROBIX_StringEncodingType::Ascii);
}

void SessionSettings::readCurrentSchema(const ConnectProperties& properties) {
  std::lock_guard<std::mutex> lock(m_schemalock);
  const char* key = properties.containsProperty(ConnectKey::CURRENTSCHEMA) ? ConnectKey::CURRENTSCHEMA : ConnectKey::CS;
  if (properties.containsProperty(key)) {
    const char* schema = properties.getProperty(key);
    m_currentschema.set(schema == nullptr ? "" : schema, TROBIX_StringEncodingType::Ascii);
  } else {
    m_currentschema.clear(TROBIX_StringEncodingType::Ascii);
  }
}

void SessionSettings::takeReportedSchema(const unsigned char* name, unsigned length) {
  std::lock_guard<std::mutex> lock(m_schemalock);
  m_currentschema.clear(TROBIX_StringEncodingType::CESU8);
  if (name == nullptr || length < 1) return;
  try {
    m_currentschema.set(reinterpret_cast<const char*>(name), static_cast<TROBIX_Length>(length),
                        TROBIX_StringEncodingType::CESU8);
  } catch (viz::exception& e) {
    // A name that is not CESU-8 is not kept: the schema reads as empty.
    e.mark_processed();
    m_currentschema.clear(TROBIX_StringEncodingType::CESU8);
  }
}

bool SessionSettings::takeTransactionFlags(Communication::Protocol::TransactionFlagPart& flags) {
  if (flags.findOption(Communication::Protocol::TransactionFlag_DDLCommitModeChanged) !=
      Communication::Protocol::PI_OK)
    return false;
  m_ddlautocommit.store(flags.getOptionBoolValue(), kRelaxed);
  return true;
}

bool SessionSettings::isCurrentSchemaEmpty() const {
  std::lock_guard<std::mutex> lock(m_schemalock);
  return m_currentschema.isEmpty();
}

EncodedString SessionSettings::getCurrentSchema(viz::allocator& allocator) const {
  std::lock_guard<std::mutex> lock(m_schemalock);
  return EncodedString(m_currentschema, allocator);
}

bool SessionSettings::isCurrentSchemaSendable() const {
  std::lock_guard<std::mutex> lock(m_schemalock);
  return isSendable(m_currentschema);
}

bool SessionSettings::isSendable(const EncodedString& schema) {
  if (schema.isEmpty()) return true;
  const std::size_t length = static_cast<std::size_t>(schema.length());
  // A name a reply reported (only a reply stores one as CESU-8) goes out
  // quoted, so any character but the terminator can be part of it. The
  // length bound is for the caller's text: a reported name is one the
  // server holds, whatever its length in bytes (43 characters of three
  // bytes each pass 127), and a new session must get it back.
  if (schema.encoding() == TROBIX_StringEncodingType::CESU8)
    return std::memchr(schema.buffer(), '\0', length) == nullptr;
  return isSendableSchemaText(schema.buffer(), length);
}

void SessionSettings::appendCurrentSchema(viz::string& sql) const {
  std::lock_guard<std::mutex> lock(m_schemalock);
  // A name the server reported is the schema's exact name: quoted, it
  // comes back as it is, where a plain one would be folded to upper case
  // or end at its first blank. The caller's CURRENTSCHEMA is SQL text,
  // checked to be one identifier, and goes out unchanged.
  const char* name = m_currentschema.buffer();
  const std::size_t length = static_cast<std::size_t>(m_currentschema.length());
  // Only a reply stores the schema as CESU-8; the properties give ASCII.
  if (m_currentschema.encoding() == TROBIX_StringEncodingType::CESU8) {
    sql.push_back('"');
    for (std::size_t i = 0; i < length; ++i) {
      if (name[i] == '"') sql.push_back('"');
      sql.push_back(name[i]);
    }
    sql.push_back('"');
  } else {
    sql.append(name, length);
  }
}

}  // namespace TROBIX

#include "Interfaces/TROBIX/impl/connection/LogonRecord.hpp"

namespace TROBIX {

LogonRecord::LogonRecord(viz::allocator& alloc)
    : m_SID(alloc), m_hostname(alloc), m_databasename(alloc), m_username(alloc), m_password(alloc), m_sessioncookie() {}

void LogonRecord::credentialsAsUTF8(viz::string& username, viz::string& password) const {
  // Cannot fail once a session logged on with them: the logon converted the
  // same name and password and refused any that do not convert.
  if (!m_username.isEmpty()) (void)m_username.convert(username, TROBIX_StringEncodingType::UTF8);
  if (!m_password.isEmpty()) (void)m_password.convert(password, TROBIX_StringEncodingType::UTF8);
}

void LogonRecord::clear() {
  EncodedString* strings[] = {&m_SID, &m_hostname, &m_databasename, &m_password, &m_username};
  for (EncodedString* s : strings) s->clear(TROBIX_StringEncodingType::Ascii);
}

}  // namespace TROBIX

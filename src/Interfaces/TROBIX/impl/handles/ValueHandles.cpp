// The value handles: connect properties, client information, the profile
// and the two metadata handles. Each tests what it wraps and forwards.

#include "Interfaces/TROBIX/impl/connection/ClientInfo.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

namespace TROBIX {
namespace {

// Runs `work`; a memory shortage or any other exception yields `failure`:
// these handles have no error list to record it in.
template <class R, class F>
R quietly(R failure, F&& work) noexcept {
  // A viz::exception without its own handler would end in the catch-all unmarked. The function is
  // noexcept, so an exception leaving a handler would terminate the program.
  try {
    // R is deduced from `failure` alone and the result of `work` is converted to it, so callers
    // must pass a failure value that already has the wanted type.
    return work();
  } catch (viz::exception& e) {
    // Caught by reference, so the mark goes on the thrown object and not on a copy.
    e.mark_processed();
  } catch (...) {
  }
  return failure;
}

// quietly needs a value to return, so the lambda adds a dummy 0 and the result is dropped. The
// caller gets no sign of whether `work` finished.
template <class F>
void quietlyVoid(F&& work) noexcept {
  quietly(0, [&] {
    work();
    return 0;
  });
}

}  // namespace

// ---- TROBIX_ConnectProperties ----

TROBIX_ConnectProperties::TROBIX_ConnectProperties() : TROBIX_ConnectProperties(clientlib_allocator()) {}

// The cast makes quietly's result type ConnectProperties*; a bare nullptr would make it
// std::nullptr_t, to which the new pointer does not convert. If creation throws, m_prop is null:
// setProperty and eraseProperty then do nothing and getProperty answers its default.
TROBIX_ConnectProperties::TROBIX_ConnectProperties(viz::allocator& allocator)
    : m_prop(quietly(static_cast<ConnectProperties*>(nullptr),
                     [&] { return newFrom<ConnectProperties>(allocator, allocator); })) {}

// The copy gets its own ConnectProperties, created with the source's allocator and not with
// clientlib_allocator(). A source without properties and a copy that throws both leave m_prop
// null, so the caller cannot tell the two apart.
TROBIX_ConnectProperties::TROBIX_ConnectProperties(const TROBIX_ConnectProperties& other) : m_prop(nullptr) {
  if (other.m_prop == nullptr) return;
  viz::allocator& allocator = other.m_prop->getAllocator();
  m_prop = quietly(static_cast<ConnectProperties*>(nullptr),
                   [&] { return newFrom<ConnectProperties>(allocator, *other.m_prop, allocator); });
}

TROBIX_ConnectProperties::~TROBIX_ConnectProperties() {
  if (m_prop == nullptr) return;
  // The allocator is asked of the object while it still exists, so getAllocator must name the one
  // the object was created with.
  deleteFrom(m_prop->getAllocator(), m_prop);
  m_prop = nullptr;
}

// Key and value are passed on as Ascii. A store that throws is dropped silently; reading the key
// back is a way to notice.
void TROBIX_ConnectProperties::setProperty(const char* key, const char* value) {
  if (m_prop == nullptr) return;
  quietlyVoid([&] { m_prop->setProperty(key, value, TROBIX_StringEncodingType::Ascii); });
}

// Without properties, or when the lookup throws, the caller's own defaultValue pointer comes back,
// null included. Otherwise the pointer from get is handed out as it is, without a copy made here.
const char* TROBIX_ConnectProperties::getProperty(const char* key, const char* defaultValue) const {
  if (m_prop == nullptr) return defaultValue;
  return quietly(defaultValue, [&] { return m_prop->get(key, defaultValue); });
}

void TROBIX_ConnectProperties::eraseProperty(const char* key) {
  if (m_prop == nullptr) return;
  quietlyVoid([&] { m_prop->erase(key); });
}

// ---- TROBIX_ClientInfo ----

TROBIX_ClientInfo::TROBIX_ClientInfo(ClientInfo* clientinfo) : m_prop(clientinfo) {}

// The ClientInfo is the one given to the constructor; on a handle made with null the property is
// dropped without a sign.
void TROBIX_ClientInfo::setProperty(const char* key, const char* value) {
  if (m_prop == nullptr) return;
  quietlyVoid([&] { m_prop->setProperty(key, value, TROBIX_StringEncodingType::Ascii); });
}

void TROBIX_ClientInfo::setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) {
  if (m_prop == nullptr) return;
  quietlyVoid([&] { m_prop->setProperty(key, value, encoding); });
}

// The length is passed on unchecked; what it means for the given encoding is left to ClientInfo.
void TROBIX_ClientInfo::setProperty(const char* key, const char* value, TROBIX_Length length,
                                    TROBIX_StringEncoding encoding) {
  if (m_prop == nullptr) return;
  quietlyVoid([&] { m_prop->setProperty(key, value, length, encoding); });
}

const char* TROBIX_ClientInfo::getProperty(const char* key, const char* defaultValue) {
  if (m_prop == nullptr) return defaultValue;
  return quietly(defaultValue, [&] { return m_prop->get(key, defaultValue); });
}

// Two codes come from the handle itself: TROBIX_NO_DATA_FOUND without a ClientInfo and
// TROBIX_NOT_OK when the lookup throws. Other outcomes are ClientInfo's own. Without a ClientInfo
// neither valueAddr nor lengthIndicator is written, so test the code before reading them.
TROBIX_Retcode TROBIX_ClientInfo::getProperty(const char* key, char* valueAddr, TROBIX_Length* lengthIndicator,
                                              TROBIX_Length size, TROBIX_StringEncoding encoding, bool terminate) {
  if (m_prop == nullptr) return TROBIX_NO_DATA_FOUND;
  return quietly(TROBIX_NOT_OK,
                 [&] { return m_prop->getProperty(key, valueAddr, lengthIndicator, size, encoding, terminate); });
}

// ---- TROBIX_Profile ----

TROBIX_Profile::TROBIX_Profile(Profile* profile) : m_profile(profile) {}

// Compilers may assume that `this` is not null and drop a direct test, so the test is made on the
// pointer opaque returns. The condition groups as (no handle or no profile) ? 0 : counter, and
// that 0 looks the same as a counter standing at 0.
TROBIX_UInt8 TROBIX_Profile::getCounter(TROBIX_ProfileCountValues index) {
  TROBIX_Profile* self = opaque(this);
  return self == nullptr || self->m_profile == nullptr ? 0 : self->m_profile->getCounter(index);
}

// The lambda goes through `self` too; naming m_profile directly would go through `this` again and
// bypass the tested pointer.
void TROBIX_Profile::collectCounters() {
  TROBIX_Profile* self = opaque(this);
  if (self != nullptr && self->m_profile != nullptr) quietlyVoid([&] { self->m_profile->collect(); });
}

void TROBIX_Profile::resetCounters() {
  TROBIX_Profile* self = opaque(this);
  if (self != nullptr && self->m_profile != nullptr) quietlyVoid([&] { self->m_profile->reset(); });
}

// ---- TROBIX_ResultSetMetaData ----

namespace {

// Shared path of both metadata handles: H is deduced from the handle, and `work` must take the
// metadata class that belongs to it. A null handle, null metadata and an exception in `work` all
// give nullResult, so a name getter answers TROBIX_INVALID_OBJECT for a memory shortage as well.
template <class H, class R, class F>
R metadataCall(H* handle, R nullResult, F&& work) {
  handle = opaque(handle);
  if (handle == nullptr) return nullResult;
  auto* metadata = HandleAccess::metadata(*handle);
  if (metadata == nullptr) return nullResult;
  // The explicit return type converts the result of `work` to R, the type of nullResult. `work`
  // gets a reference and needs no null test of its own.
  return quietly(nullResult, [&]() -> R { return work(*metadata); });
}

}  // namespace

TROBIX_ResultSetMetaData::TROBIX_ResultSetMetaData(ResultSetMetaData* metadata) : m_metadata(metadata) {}

// A result of 0 can mean no columns, no metadata or a failed call.
int TROBIX_ResultSetMetaData::getColumnCount() {
  return metadataCall(this, 0, [](ResultSetMetaData& m) { return static_cast<int>(m.getColumnCount()); });
}

// The index and buffer arguments are not checked here. Capturing them by reference is fine because
// metadataCall runs the lambda before it returns. On a null handle or null metadata, buffer and
// bufferLength stay unwritten.
TROBIX_Retcode TROBIX_ResultSetMetaData::getColumnName(int index, char* buffer, TROBIX_StringEncoding encoding,
                                                       TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return metadataCall(this, TROBIX_INVALID_OBJECT, [&](ResultSetMetaData& m) {
    return m.getColumnName(index, buffer, encoding, bufferSize, bufferLength);
  });
}

// Forwards to getColumnLabelName, a different call from the one behind getColumnName.
TROBIX_Retcode TROBIX_ResultSetMetaData::getColumnLabel(int index, char* buffer, TROBIX_StringEncoding encoding,
                                                        TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return metadataCall(this, TROBIX_INVALID_OBJECT, [&](ResultSetMetaData& m) {
    return m.getColumnLabelName(index, buffer, encoding, bufferSize, bufferLength);
  });
}

TROBIX_Retcode TROBIX_ResultSetMetaData::getTableName(int index, char* buffer, TROBIX_StringEncoding encoding,
                                                      TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return metadataCall(this, TROBIX_INVALID_OBJECT, [&](ResultSetMetaData& m) {
    return m.getTableName(index, buffer, encoding, bufferSize, bufferLength);
  });
}

TROBIX_Retcode TROBIX_ResultSetMetaData::getSchemaName(int index, char* buffer, TROBIX_StringEncoding encoding,
                                                       TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return metadataCall(this, TROBIX_INVALID_OBJECT, [&](ResultSetMetaData& m) {
    return m.getSchemaName(index, buffer, encoding, bufferSize, bufferLength);
  });
}

TROBIX_SQLType TROBIX_ResultSetMetaData::getColumnType(int index) {
  return metadataCall(this, TROBIX_SQLTYPE_UNKNOWN, [index](ResultSetMetaData& m) { return m.getColumnType(index); });
}

int TROBIX_ResultSetMetaData::getColumnLength(int index) {
  return metadataCall(this, 0, [index](ResultSetMetaData& m) { return m.getColumnLength(index); });
}

int TROBIX_ResultSetMetaData::getPrecision(int index) {
  return metadataCall(this, 0, [index](ResultSetMetaData& m) { return m.getPrecision(index); });
}

// 0 is also an ordinary scale, for example that of DECIMAL(10,0), so it cannot serve as an error
// sign.
int TROBIX_ResultSetMetaData::getScale(int index) {
  return metadataCall(this, 0, [index](ResultSetMetaData& m) { return m.getScale(index); });
}

int TROBIX_ResultSetMetaData::getPhysicalLength(int index) {
  return metadataCall(this, 0, [index](ResultSetMetaData& m) { return m.getPhysicalLength(index); });
}

// The cast keeps the number as it is, so the values ResultSetMetaData returns must match those of
// ColumnNullBehavior.
TROBIX_ResultSetMetaData::ColumnNullBehavior TROBIX_ResultSetMetaData::isNullable(int index) {
  return metadataCall(this, columnNullableUnknown, [index](ResultSetMetaData& m) {
    return static_cast<ColumnNullBehavior>(m.isNullable(index));
  });
}

bool TROBIX_ResultSetMetaData::isIdentity(int index) {
  return metadataCall(this, false, [index](ResultSetMetaData& m) { return m.isIdentity(index); });
}

// Answers without looking at the index or the metadata, so a handle without metadata gives the
// same result.
bool TROBIX_ResultSetMetaData::isWritable(int) { return false; }

// ---- TROBIX_ParameterMetaData ----

TROBIX_ParameterMetaData::TROBIX_ParameterMetaData(ParameterMetaData* metadata) : m_metadata(metadata) {}

// Here metadataCall works on a ParameterMetaData; as with columns, 0 also stands for missing
// metadata or a failure.
int TROBIX_ParameterMetaData::getParameterCount() {
  return metadataCall(this, 0, [](ParameterMetaData& m) { return static_cast<int>(m.getParameterCount()); });
}

TROBIX_Retcode TROBIX_ParameterMetaData::getParameterName(int index, char* buffer, TROBIX_StringEncoding encoding,
                                                          TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return metadataCall(this, TROBIX_INVALID_OBJECT, [&](ParameterMetaData& m) {
    return m.getParameterName(index, buffer, encoding, bufferSize, bufferLength);
  });
}

TROBIX_SQLType TROBIX_ParameterMetaData::getParameterType(int index) {
  return metadataCall(this, TROBIX_SQLTYPE_UNKNOWN,
                      [index](ParameterMetaData& m) { return m.getParameterType(index); });
}

int TROBIX_ParameterMetaData::getParameterLength(int index) {
  return metadataCall(this, 0, [index](ParameterMetaData& m) { return m.getParameterLength(index); });
}

int TROBIX_ParameterMetaData::getPrecision(int index) {
  return metadataCall(this, 0, [index](ParameterMetaData& m) { return m.getPrecision(index); });
}

int TROBIX_ParameterMetaData::getScale(int index) {
  return metadataCall(this, 0, [index](ParameterMetaData& m) { return m.getScale(index); });
}

int TROBIX_ParameterMetaData::getPhysicalLength(int index) {
  return metadataCall(this, 0, [index](ParameterMetaData& m) { return m.getPhysicalLength(index); });
}

// Missing metadata or an exception gives parameterNullableUnknown, so a failure is not mistaken
// for a definite answer.
TROBIX_ParameterMetaData::ParameterNullBehavior TROBIX_ParameterMetaData::isNullable(int index) {
  return metadataCall(this, parameterNullableUnknown, [index](ParameterMetaData& m) {
    return static_cast<ParameterNullBehavior>(m.isNullable(index));
  });
}

// As with isNullable, the numbers must agree on both sides of the cast: a new mode in
// ParameterMetaData needs the same value in ParameterMode.
TROBIX_ParameterMetaData::ParameterMode TROBIX_ParameterMetaData::getParameterMode(int index) {
  return metadataCall(this, parameterModeUnknown, [index](ParameterMetaData& m) {
    return static_cast<ParameterMode>(m.getParameterMode(index));
  });
}

// false covers both "not an identity" and "could not be determined".
bool TROBIX_ParameterMetaData::isIdentity(int index) {
  return metadataCall(this, false, [index](ParameterMetaData& m) { return m.isIdentity(index); });
}

}  // namespace TROBIX

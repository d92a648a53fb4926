/*
 * Keeps a list of errors that still answers when memory runs out: a vector holds the stored
 * entries, a separate total counts them, and a position counted but not stored reads as a memory
 * allocation failure. Writers such as append take a snapshot under the lock, change a clone
 * outside it, then publish the clone with the new count. Readers such as getErrorText take a
 * snapshot and look up an index, or the cursor that nextError moves. Entries are stored only while
 * none is missing, because an entry's index is its place in the vector. A list without a lock only
 * counts.
 */
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "BasisClient/Execution/RunOnce.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// Messages are formatted into this many bytes; longer ones are cut.
constexpr std::size_t kMessageBufferSize = 512;
// An entry counted but not stored reads as the table's entry for it.
constexpr const char* kMissingSqlState = internal::rowOf(TROBIX_ERR_MEMORY_ALLOCATION_FAILED).sqlstate;
// Past the end the state reads as four zeros; callers may compare it.
constexpr char kNoEntrySqlState[] = "0000";
// Goes with the text that getErrorText gives for a missing entry. The length comes from the table
// row, so that row and MEMORY_ALLOCATION_FAILED_MESSAGE must stay the same text.
constexpr std::size_t kMemoryMessageLength =
    std::char_traits<char>::length(internal::rowOf(TROBIX_ERR_MEMORY_ALLOCATION_FAILED).messageformat);

// Passed by reference as an array, so sizeof(buffer) in the formatting functions is the full 512
// bytes and not the size of a pointer.
typedef char MessageBuffer[kMessageBufferSize];

constexpr char kCutMark[] = "...";

// The length of a formatted message: a negative result (too long, or a bad
// format) keeps what fitted, cut to the buffer. A message that filled the
// buffer was cut within an argument, which keeps its start: it ends in
// "..." (after whole UTF-8 characters), so a reader can tell.
std::size_t formattedLength(int result, MessageBuffer& buffer) {
  // For a cut ASCII message of 511 bytes, the mark goes to offset 508 and the result is 508 + 3 =
  // 511, with the NUL in the last byte. If offset 508 falls inside a multi-byte character, the
  // loop steps back to its first byte, so the whole character gives way to the mark. A text of 200
  // bytes with a negative result is returned as it stands.
  if (result >= 0) return static_cast<std::size_t>(result);
  buffer[kMessageBufferSize - 1] = '\0';
  std::size_t length = std::strlen(buffer);
  constexpr std::size_t kMark = sizeof kCutMark - 1;
  // Full when not even a character of four bytes would have fitted more.
  if (length + 4 < kMessageBufferSize - 1) return length;
  length = kMessageBufferSize - 1 - kMark;
  while (length > 0 && (static_cast<unsigned char>(buffer[length]) & 0xC0) == 0x80) --length;
  std::memcpy(buffer + length, kCutMark, sizeof kCutMark);
  return length + kMark;
}

// A table row's message with the caller's arguments, as UTF-8.
std::size_t formatMessage(const char* format, va_list args, MessageBuffer& buffer) {
  buffer[0] = '\0';
  const int result =
      support::UC::vsnprintf_unicode(support::UC::CHAR_ENCODING_UTF8, buffer, sizeof(buffer), format, args);
  return formattedLength(result, buffer);
}

// A source file path (what __FILE__ gives, absolute or relative to where
// the build ran) as its file name alone: messages reach users and logs, and
// the build machine's folders are none of their business. A module name
// that is no source file ("Interfaces/TROBIX/impl/RowSet") stays as it is.
const char* shownSourceFile(const char* path) {
  if (path == nullptr) return path;
  const std::size_t length = std::strlen(path);
  bool source = false;
  for (const char* suffix : {".cpp", ".hpp", ".h", ".cc"}) {
    const std::size_t n = std::strlen(suffix);
    source = source || (length > n && std::strcmp(path + length - n, suffix) == 0);
  }
  if (!source) return path;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// A table row's message with the caller's arguments; the source file of the
// rows that name a position in the code is shown as shownSourceFile gives it.
std::size_t formatRow(ErrorCode code, va_list args, MessageBuffer& buffer) {
  const char* format = internal::ErrorData::get(code).messageformat;
  // The cases below read their arguments from the copy, which leaves args untouched for the
  // default case to pass on whole. Both ways out end the copy.
  va_list copy;
  va_copy(copy, args);
  buffer[0] = '\0';
  int result = 0;
  switch (code) {
    // The types and order read here must match the placeholders of the row's format. A row that
    // gains a source file argument needs its own case, or the full path is shown.
    case TROBIX_ERR_NOT_IMPLEMENTED_SSI: {  // feature, file, line
      const char* feature = va_arg(copy, const char*);
      const char* file = va_arg(copy, const char*);
      const int line = va_arg(copy, int);
      result = support::UC::snprintf_unicode(support::UC::CHAR_ENCODING_UTF8, buffer, sizeof(buffer), format, feature,
                                             shownSourceFile(file), line);
      break;
    }
    case TROBIX_ERR_SECURE_STORE_ERROR_SIIS:
    case TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS:
    case TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS: {  // file, line, code, text
      const char* file = va_arg(copy, const char*);
      const int line = va_arg(copy, int);
      const int number = va_arg(copy, int);
      const char* text = va_arg(copy, const char*);
      result = support::UC::snprintf_unicode(support::UC::CHAR_ENCODING_UTF8, buffer, sizeof(buffer), format,
                                             shownSourceFile(file), line, number, text);
      break;
    }
    default:
      va_end(copy);
      return formatMessage(format, args, buffer);
  }
  va_end(copy);
  return formattedLength(result, buffer);
}

// Copies at most five characters into a zeroed field of six, so the state is NUL-terminated
// whatever its length. A null state becomes an empty string.
void copySqlState(char (&target)[6], const char* sqlstate) {
  std::memset(target, 0, sizeof(target));
  if (sqlstate == nullptr) return;
  for (std::size_t i = 0; i < 5 && sqlstate[i] != '\0'; ++i) target[i] = sqlstate[i];
}

std::atomic<bool> OutOfMemoryErrorInitialized{false};
// Static storage in which the shared out-of-memory error is built by placement new, so creating it
// asks no allocator for the object's memory.
alignas(Error) unsigned char OutOfMemoryErrorSpace[sizeof(Error)];

void initializeOutOfMemoryError(void*) { new (OutOfMemoryErrorSpace) Error(Error::OutOfMemoryTag()); }

}  // namespace

// ---- ErrorDetails ----

ErrorDetails::ErrorDetails(int code, Severity sev, int pos, const char* state, const char* text, std::size_t length,
                           viz::allocator& allocator)
    : errorcode(code), severity(sev), position(pos), message(text != nullptr ? text : "", text != nullptr ? length : 0, allocator) {
  copySqlState(sqlstate, state);
}

ErrorDetails::ErrorDetails(const ErrorDetails& other, viz::allocator& allocator)
    : errorcode(other.errorcode),
      severity(other.severity),
      position(other.position),
      message(other.message, allocator) {
  std::memcpy(sqlstate, other.sqlstate, sizeof(sqlstate));
}

// Replaces number, state and text but leaves severity and position as they were. The arguments are
// formatted into a local buffer before a field changes, so they may point into this entry's own
// message.
void ErrorDetails::initFromTable(int code, ...) {
  const internal::ErrorData& row = internal::ErrorData::get(static_cast<ErrorCode>(code));
  MessageBuffer buffer;
  va_list args;
  va_start(args, code);
  const std::size_t length = formatRow(static_cast<ErrorCode>(code), args, buffer);
  va_end(args);
  errorcode = row.errorcode;
  copySqlState(sqlstate, row.sqlstate);
  message.assign(buffer, length);
}

namespace {

// The server writes its texts as the wire's CESU-8, where a character above
// U+FFFF is its two UTF-16 halves of three bytes each; the texts are kept as
// UTF-8, so each such pair becomes the character's four bytes, in place (the
// text only shrinks). UTF-8 holds no encoded surrogate, so a text that is
// UTF-8 already stays as it is, and so does a lone half. Returns the new
// length.
std::size_t joinSurrogatePairs(char* text, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  std::size_t out = 0;
  std::size_t k = 0;
  while (k < length) {
    // The length test comes first because the pair check needs six bytes. As k < length holds
    // here, the subtraction cannot wrap.
    if (length - k >= 6 && ::support::UC::isSurrogatePair(reinterpret_cast<const unsigned char*>(text + k))) {
      // U+1F600 arrives as ED A0 BD ED B8 80: high is 0x3D, low is 0x200, and 0x10000 + 0xF400 +
      // 0x200 is 0x1F600, written as F0 9F 98 80. Both halves are read before the first write,
      // since out may equal k and the four bytes then overwrite the pair.
      const std::uint32_t high = ((byte(k + 1) & 0x0Fu) << 6) | (byte(k + 2) & 0x3Fu);
      const std::uint32_t low = ((byte(k + 4) & 0x0Fu) << 6) | (byte(k + 5) & 0x3Fu);
      const std::uint32_t cp = 0x10000u + (high << 10) + low;
      text[out++] = static_cast<char>(0xF0 | (cp >> 18));
      text[out++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      text[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
      k += 6;
    } else {
      text[out++] = text[k++];
    }
  }
  return out;
}

}  // namespace

// ---- Error: construction and publication ----

class Error::LockScope {
 public:
  explicit LockScope(Runtime::Spinlock* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->lock();
  }
  ~LockScope() {
    if (m_lock != nullptr) m_lock->unlock();
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  Runtime::Spinlock* const m_lock;
};

// The list takes charge of the lock, as its destructor deletes it, so two lists must not be given
// the same one. With a null lock the list stores no entries and additions only raise the total.
Error::Error(Runtime::Spinlock* lock, viz::allocator& allocator)
    : m_error_details_lock(lock), m_allocator(allocator), m_total_errors(0), m_it_position(0) {}

Error::Error(const Error& other, Runtime::Spinlock* lock, viz::allocator& allocator)
    : m_error_details_lock(lock), m_allocator(allocator), m_total_errors(0), m_it_position(0) {
  const Snapshot s = other.snapshot();
  if (s.details.is_valid()) {
    // Takes the other list's vector without cloning it. That works because changes here are made
    // to a clone that replaces the vector, not to a vector already published.
    m_error_details = s.details;
    m_total_errors.store(s.total);
    m_it_position.store(other.m_it_position.load());
  }
}

// A total of one with no vector makes index 0 a missing entry, so the readers report a memory
// failure without needing an allocation.
Error::Error(OutOfMemoryTag)
    : m_error_details_lock(nullptr), m_allocator(viz::allocator::null_allocator()), m_total_errors(1), m_it_position(0) {}

Error::~Error() {
  if (m_error_details_lock != nullptr) m_error_details_lock->deleteLock();
}

// The first call builds the object through runOnce and its flag; later calls return the same one.
// It has no lock, so additions to it merely raise its count.
Error& Error::getOutOfMemoryError() {
  Execution::runOnce(&initializeOutOfMemoryError, nullptr, OutOfMemoryErrorInitialized);
  return *reinterpret_cast<Error*>(OutOfMemoryErrorSpace);
}

// Vector and total are read under one lock so that they belong together; otherwise an entry just
// being added could look missing. The lock also gives the ordering, which is why a relaxed load is
// enough.
Error::Snapshot Error::snapshot() const {
  LockScope guard(m_error_details_lock);
  return Snapshot{m_error_details, m_total_errors.load(std::memory_order_relaxed)};
}

Error::ErrorDetailsPtr Error::getErrorDetails() const {
  if (m_error_details_lock == nullptr) return ErrorDetailsPtr();
  LockScope guard(m_error_details_lock);
  return m_error_details;
}

// Replaces the vector but not the total, so the caller has to keep the two in step. Without a lock
// nothing is stored and one error is counted.
void Error::setErrorDetails(const ErrorDetailsPtr& details) {
  if (m_error_details_lock == nullptr) {
    count(1);
    return;
  }
  LockScope guard(m_error_details_lock);
  m_error_details = details;
}

// Swaps in the new vector and raises the total in one locked step. The value of added is the
// number of errors the change brings, and 0 when only texts changed.
void Error::publish(const ErrorDetailsPtr& details, std::size_t added) {
  if (m_error_details_lock == nullptr) {
    count(added);
    return;
  }
  LockScope guard(m_error_details_lock);
  m_error_details = details;
  m_total_errors.fetch_add(added, std::memory_order_relaxed);
}

// Sets the total outright instead of adding to it, for replacing the whole list. It does not check
// for a missing lock; clearEntries and assign return before this call when there is none.
void Error::publishTotal(const ErrorDetailsPtr& details, std::size_t total) {
  LockScope guard(m_error_details_lock);
  m_error_details = details;
  m_total_errors.store(total, std::memory_order_relaxed);
}

// Raises the total without storing anything, which turns the added positions into missing entries.
// It allocates nothing, so it is the way out when an allocation has failed.
void Error::count(std::size_t added) {
  LockScope guard(m_error_details_lock);
  m_total_errors.fetch_add(added, std::memory_order_relaxed);
}

// A null vector gives an empty one, so callers can insert into the result at once. An allocation
// failure is left to the caller to handle.
Error::ErrorDetailsPtr Error::cloneErrorDetails(const ErrorDetailsPtr& details, viz::allocator& allocator) {
  ErrorDetailsPtr clone;
  new (clone, allocator) ErrorDetailsVector(allocator);
  if (details.is_valid()) clone->insert(clone->end(), details->begin(), details->end());
  return clone;
}

// With two entries stored and a total of three, index 2 is missing. Storing another entry would
// then put it at index 2, in the place of the lost one.
bool Error::hasMissing(const Snapshot& s) {
  const std::size_t stored = s.details.is_valid() ? s.details->size() : 0;
  return stored < s.total;
}

// The common path for adding one entry: make fills a clone, which is published only when make
// succeeds, so a failure halfway leaves the old vector in place. The result tells apart an entry
// that was stored, one merely counted because the list cannot store, and one counted because
// memory ran out.
template <class Make>
Error::Appended Error::append(Make make) {
  const Snapshot s = snapshot();
  if (hasMissing(s) || m_error_details_lock == nullptr) {
    count(1);
    return Appended::CountedMissing;
  }
  try {
    ErrorDetailsPtr clone = cloneErrorDetails(s.details, m_allocator);
    make(*clone);
    publish(clone, 1);
    return Appended::Stored;
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
    count(1);
    return Appended::CountedOutOfMemory;
  }
}

// ---- Error: the list as a whole ----

void Error::appendToTexts(const char* text, std::size_t length) {
  // Adds the text to each stored message. The total stays as it is, missing entries are not
  // affected, and if memory runs out the old texts remain.
  const Snapshot s = snapshot();
  if (m_error_details_lock == nullptr || !s.details.is_valid() || s.details->empty()) return;
  try {
    ErrorDetailsPtr clone = cloneErrorDetails(s.details, m_allocator);
    for (ErrorDetails& entry : *clone) entry.message.append(text, length);
    publish(clone, 0);
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
  }
}

void Error::clearEntries() {
  // The shared out-of-memory error (no lock) keeps reading as a memory failure.
  if (m_error_details_lock == nullptr) return;
  ErrorDetailsPtr empty;
  try {
    new (empty, m_allocator) ErrorDetailsVector(m_allocator);
  } catch (const viz::bad_alloc& e) {
    // Without a vector the list reads as empty all the same.
    e.mark_processed();
  }
  publishTotal(empty, 0);
  m_it_position.store(0, std::memory_order_relaxed);
}

void Error::assign(const Error& other) {
  if (&other == this || m_error_details_lock == nullptr) return;
  // The other list's lock is released again before this list's lock is taken, so the two are not
  // held together and two lists assigned to each other cannot block on lock order.
  const Snapshot s = other.snapshot();
  ErrorDetailsPtr clone;
  try {
    clone = cloneErrorDetails(s.details, m_allocator);
  } catch (const viz::bad_alloc& e) {
    // Every entry of the copy then reads as missing.
    e.mark_processed();
    clone.reset();
  }
  publishTotal(clone, s.total);
  m_it_position.store(other.m_it_position.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Error::add(const Error& other) {
  if (&other == this) return;
  const Snapshot mine = snapshot();
  const Snapshot theirs = other.snapshot();
  // An empty list without a vector takes over the other one whole, its cursor included. In the
  // cases below this list's own cursor stays.
  if (!mine.details.is_valid() && mine.total == 0) {
    assign(other);
    return;
  }
  if (hasMissing(mine) || !theirs.details.is_valid() || m_error_details_lock == nullptr) {
    // Their errors become missing entries of this list.
    count(theirs.total);
    return;
  }
  ErrorDetailsPtr clone;
  try {
    clone = cloneErrorDetails(mine.details, m_allocator);
    // Their missing entries end up last: two entries here plus a list with one stored out of two
    // gives three stored and a total of four, so index 3 reads as missing.
    clone->insert(clone->end(), theirs.details->begin(), theirs.details->end());
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
    // Without the clone the vector is dropped but the counts are still added, so with two errors
    // here and three there, all five read as memory failures.
    clone.reset();
  }
  publish(clone, theirs.total);
}

// The entries are stored together or not at all; where that is not possible, their number is added
// to the total.
void Error::addErrorCollection(const ErrorDetailsVector& entries) {
  const Snapshot s = snapshot();
  if (hasMissing(s) || m_error_details_lock == nullptr) {
    count(entries.size());
    return;
  }
  try {
    ErrorDetailsPtr clone = cloneErrorDetails(s.details, m_allocator);
    clone->insert(clone->end(), entries.begin(), entries.end());
    publish(clone, entries.size());
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
    count(entries.size());
  }
}

void Error::addMemoryAllocationFailed(std::size_t n) { count(n); }

// ---- Error: making entries ----

void Error::setRuntimeError(ErrorCode code, va_list args) {
  // The lambda reads from this copy, and append runs it at most once. The caller's args is left
  // unread and remains the caller's to end.
  va_list copy;
  va_copy(copy, args);
  append([this, code, &copy](ErrorDetailsVector& entries) {
    const internal::ErrorData& row = internal::ErrorData::get(code);
    MessageBuffer buffer;
    const std::size_t length = formatRow(code, copy, buffer);
    entries.push_back(
        ErrorDetails(row.errorcode, TROBIX_ERROR_SEVERITY_ERROR, 1, row.sqlstate, buffer, length, m_allocator));
  });
  va_end(copy);
}

void Error::appendFromTable(int code, ...) {
  va_list args;
  va_start(args, code);
  setRuntimeError(static_cast<ErrorCode>(code), args);
  va_end(args);
}

// Number and state come from the table row for code, while the text is the runtime's own and is
// not run through the row's format.
void Error::setFromRuntimeError(ErrorCode code, const Runtime::Error& error) {
  append([this, code, &error](ErrorDetailsVector& entries) {
    const internal::ErrorData& row = internal::ErrorData::get(code);
    // The runtime keeps its text terminated inside the field; bound it anyway.
    const std::size_t length = strnlen(error.errortext, sizeof(error.errortext));
    entries.push_back(
        ErrorDetails(row.errorcode, TROBIX_ERROR_SEVERITY_ERROR, 1, row.sqlstate, error.errortext, length, m_allocator));
  });
}

// Uses only the exception's first message, with "unknown" and zeros where it gives nothing. The
// row for code must take file, line, number and text in that order. The result is false only if
// the list could not store entries to begin with; running out of memory while storing still
// returns true.
bool Error::recordUnexpectedException(const viz::exception& exception, ErrorCode code) {
  const Appended done = append([this, code, &exception](ErrorDetailsVector& entries) {
    const internal::ErrorData& row = internal::ErrorData::get(code);
    const char* file = "unknown";
    int line = 0;
    int number = 0;
    const char* text = "unknown";
    const viz::message_iterator first = exception.begin();
    if (first != exception.end()) {
      file = first->file() != nullptr ? shownSourceFile(first->file()) : "unknown";
      line = first->line();
      number = first->error_no();
      text = first->message() != nullptr ? first->message() : "unknown";
    }
    MessageBuffer buffer;
    buffer[0] = '\0';
    const int result = support::UC::snprintf_unicode(support::UC::CHAR_ENCODING_UTF8, buffer, sizeof(buffer),
                                                     row.messageformat, file, line, number, text);
    entries.push_back(ErrorDetails(row.errorcode, TROBIX_ERROR_SEVERITY_FATAL, 1, row.sqlstate, buffer,
                                   formattedLength(result, buffer), m_allocator));
  });
  return done != Appended::CountedMissing;
}

void Error::addSQLError(int errorcode, Communication::Protocol::ErrorLevelEnum level, int position,
                        const char* sqlstate, const char* message, std::size_t length,
                        TROBIX_StringEncodingType::Encoding encoding) {
  // Only UTF-8 texts are stored. An error in another encoding is still counted, so the list does
  // not look empty, but it reads as a memory failure.
  if (encoding != TROBIX_StringEncodingType::UTF8) {
    count(1);
    return;
  }
  append([&](ErrorDetailsVector& entries) {
    // The level is cast without a mapping, so its numeric values must match those of Severity.
    entries.push_back(ErrorDetails(errorcode, static_cast<Severity>(level), position, sqlstate, message, length,
                                   m_allocator));
    viz::string& text = entries.back().message;
    // The text is converted inside the stored entry, and the resize drops the bytes left over. The
    // empty check avoids taking the address of a first character that does not exist.
    if (!text.empty()) text.resize(joinSurrogatePairs(&text[0], text.size()));
  });
}

void Error::sourceTypeName(unsigned char type, char* buffer, std::size_t size) {
  // Written by the wire-type formatter into a fixed buffer: no allocation.
  struct FixedBuffer : viz::basic_streambuf<char, viz::char_traits<char>> {
    // The writable area ends one byte early, so terminate has room for the NUL even when the area
    // is full. size must be at least 1, or n - 1 would wrap.
    FixedBuffer(char* b, std::size_t n) { setp(b, b + n - 1); }
    void terminate() { *pptr() = '\0'; }
  } sink(buffer, size);
  TraceOStream os(&sink);
  os << Communication::Protocol::DataTypeCodeType::fromByte(type);
  sink.terminate();
}

// ---- Error: readers ----

std::size_t Error::resolve(std::size_t index) const {
  return index == NPOS ? m_it_position.load(std::memory_order_relaxed) : index;
}

// Null means either a missing entry or an index past the end. Callers that must tell these apart
// compare the index with the total first.
const ErrorDetails* Error::entryAt(const Snapshot& s, std::size_t index) {
  if (!s.details.is_valid() || index >= s.details->size() || index >= s.total) return nullptr;
  return &(*s.details)[index];
}

// With two entries stored and a total of three, index 1 gives its own number, index 2 gives
// MEMORY_ALLOCATION_FAILED and index 3 gives 0. The readers below make the same three-way choice,
// each with its own defaults.
int Error::listedErrorCode(std::size_t index) const {
  const Snapshot s = snapshot();
  const std::size_t p = resolve(index);
  if (p >= s.total) return 0;
  const ErrorDetails* e = entryAt(s, p);
  return e != nullptr ? e->errorcode : MEMORY_ALLOCATION_FAILED;
}

const char* Error::getSQLState(std::size_t index) const {
  const Snapshot s = snapshot();
  const std::size_t p = resolve(index);
  if (p >= s.total) return kNoEntrySqlState;
  const ErrorDetails* e = entryAt(s, p);
  return e != nullptr ? e->sqlstate : kMissingSqlState;
}

// For a stored entry the pointer leads into that entry's message, so it has to be used before the
// list changes.
const char* Error::getErrorText(std::size_t index) const {
  const Snapshot s = snapshot();
  const std::size_t p = resolve(index);
  if (p >= s.total) return "";
  const ErrorDetails* e = entryAt(s, p);
  return e != nullptr ? e->message.c_str() : MEMORY_ALLOCATION_FAILED_MESSAGE;
}

std::size_t Error::getErrorTextLength(std::size_t index) const {
  const Snapshot s = snapshot();
  const std::size_t p = resolve(index);
  if (p >= s.total) return 0;
  const ErrorDetails* e = entryAt(s, p);
  return e != nullptr ? e->message.size() : kMemoryMessageLength;
}

int Error::getErrorPosition(std::size_t index) const {
  const Snapshot s = snapshot();
  const std::size_t p = resolve(index);
  if (p >= s.total) return 0;
  const ErrorDetails* e = entryAt(s, p);
  // A missing entry reads as position 1, the same one that entries made from the table are given.
  return e != nullptr ? e->position : 1;
}

Severity Error::getSeverity(std::size_t index) const {
  // An empty list answers without its lock.
  if (getTotalErrorCount() == 0) return TROBIX_ERROR_SEVERITY_NONE;
  const Snapshot s = snapshot();
  const std::size_t p = resolve(index);
  if (p >= s.total) return TROBIX_ERROR_SEVERITY_NONE;
  const ErrorDetails* e = entryAt(s, p);
  return e != nullptr ? e->severity : TROBIX_ERROR_SEVERITY_FATAL;
}

TROBIX_Retcode Error::getReturnCode() const {
  // An empty list answers without its lock.
  if (getTotalErrorCount() == 0) return TROBIX_OK;
  const Snapshot s = snapshot();
  const std::size_t p = resolve(NPOS);
  if (p >= s.total) return TROBIX_OK;
  const ErrorDetails* e = entryAt(s, p);
  // An entry that is counted but lost is a failure, as its real severity is not known.
  if (e == nullptr) return TROBIX_NOT_OK;
  if (e->errorcode == 0) return TROBIX_OK;
  // A warning does not fail the call that reported it.
  if (e->severity == TROBIX_ERROR_SEVERITY_WARNING) return TROBIX_SUCCESS_WITH_INFO;
  // Tested after the warning check, so a warning with an overflow number still returns
  // TROBIX_SUCCESS_WITH_INFO.
  if (isOverflowNumber(e->errorcode)) return TROBIX_OVERFLOW;
  return TROBIX_NOT_OK;
}

// Moves the cursor and tells whether it now stands on an entry. With a total of two, the first
// call moves to 1 and returns TROBIX_OK; the second moves to 2 and returns TROBIX_NO_DATA_FOUND,
// after which the cursor stays put.
TROBIX_Retcode Error::nextError() {
  const std::size_t total = getTotalErrorCount();
  const std::size_t p = m_it_position.load(std::memory_order_relaxed);
  if (total == 0 || p >= total) return TROBIX_NO_DATA_FOUND;
  m_it_position.store(p + 1, std::memory_order_relaxed);
  return p + 1 < total ? TROBIX_OK : TROBIX_NO_DATA_FOUND;
}

bool Error::isWarning() const {
  const Snapshot s = snapshot();
  const ErrorDetails* e = entryAt(s, resolve(NPOS));
  // A missing entry is no warning, so operator bool does not dismiss it as one.
  return e != nullptr && e->severity == TROBIX_ERROR_SEVERITY_WARNING;
}

// An empty list, the common case, is told by its count alone, without the
// snapshot and the walk to its last entry.
Error::operator bool() const { return getTotalErrorCount() != 0 && getErrorCode() != 0 && !isWarning(); }

// ---- Error: trace ----

void Error::sqltrace(TraceOStream& os, std::size_t index) const {
  const char* state = getSQLState(index);
  const int code = getErrorCode(index);
  const char* text = getErrorText(index);
  // An entry with an empty state gets no SQLSTATE line. Otherwise a state starting with "01"
  // selects the warning heading, whatever severity the entry has.
  if (state[0] == '\0') {
    os << "SQL ERROR  :" << viz::endl;
    os << "  SQLCODE  : " << code << viz::endl;
  } else {
    os << (state[0] == '0' && state[1] == '1' ? "SQL WARNING  :" : "SQL ERROR  :") << viz::endl;
    os << "  SQLCODE  : " << code << viz::endl;
    os << "  SQLSTATE : " << state << viz::endl;
  }
  os << "  MESSAGE  : " << traceencodedstring(TROBIX_StringEncodingType::UTF8, text) << viz::endl;
}

void Error::sqltrace(TraceOStream& os) const {
  LockScope guard(m_error_details_lock);
  const std::size_t total = m_total_errors.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < total; ++i) sqltrace(os, i);
}

void Error::traceList(Runtime* runtime) const {
  Runtime::TaskTraceContext* flags = traceflagsOf(runtime);
  if (flags == nullptr) return;
  Runtime::TraceContext* context = runtime->getTraceContext();
  TraceOStream* os = nullptr;
  // The SQL trace comes first: with both flags set the list goes to that stream alone, and with
  // neither set nothing is written.
  if ((flags->flags & kTraceSql) != 0) {
    os = traceStreamFor(context, flags, static_cast<int>(kTraceSql));
  } else if ((flags->flags & kTraceLong) != 0) {
    os = traceStreamFor(context, flags, static_cast<int>(kTraceLong));
  }
  if (os != nullptr) sqltrace(*os);
}

void Error::evaluateTraceStopping(Runtime* runtime) const {
  if (runtime == nullptr) return;
  const Snapshot s = snapshot();
  if (!s.details.is_valid()) return;
  int code;
  // Judges the list by its last error: if entries are missing, that one is a memory failure,
  // otherwise it is the last one stored. The cursor plays no part here.
  if (s.total > s.details->size()) {
    code = MEMORY_ALLOCATION_FAILED;
  } else if (s.details->empty()) {
    return;
  } else {
    code = (*s.details)[s.details->size() - 1].errorcode;
  }
  if (code == 0) return;
  // The runtime counts the error code, and its answer decides whether trace writing stops.
  if (runtime->incrementErrorCounter(code)) runtime->stopTraceWriting();
}

}  // namespace TROBIX

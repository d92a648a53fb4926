#pragma once
// TROBIX::Error: the errors and warnings of one object's current operation,
// and TROBIX::ErrorDetails, one entry.
//
// The entries are a counted vector shared copy-on-write: every change builds
// a new vector and publishes it under the list's lock, together with the
// total; a published vector never changes, so a reader keeps using its
// reference while a writer publishes. The total also counts errors whose
// details could not be stored for lack of memory; those read as "missing"
// entries (the table's TROBIX_ERR_MEMORY_ALLOCATION_FAILED: -10760, "HY001",
// "Memory allocation failed.", fatal). Once a list
// has a missing entry, later errors are only counted, so stored entries never
// have a gap. Nothing that records an error throws.
//
// Readers report the entry at a position in one of three states: present
// (stored), missing (counted only) and past the end. One thread writes a list
// (its owner's operation); readers may run on others.
//
// The entry makers that take an item (a connection item) trace through it
// with `traceRuntimeOf(const Item*)` (CallTrace.hpp) and take its allocator
// from `item.getAllocator()`.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorData.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/non_copyable.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace viz {
class exception;
}  // namespace viz

namespace TROBIX {

enum Severity : std::int32_t {
  TROBIX_ERROR_SEVERITY_WARNING = 0,
  TROBIX_ERROR_SEVERITY_ERROR = 1,
  TROBIX_ERROR_SEVERITY_FATAL = 2,
  TROBIX_ERROR_SEVERITY_NONE = 3,
};

namespace impl {
inline viz::allocator& allocatorOf(viz::allocator& allocator) { return allocator; }
inline viz::allocator& allocatorOf(viz::allocator* allocator) { return *allocator; }
}  // namespace impl

class ErrorDetails : public viz::non_copyable {
 public:
  // `message` is `length` bytes; `sqlstate` keeps at most 5 characters and is
  // empty for a null or empty state.
  ErrorDetails(int errorcode, Severity severity, int position, const char* sqlstate, const char* message,
               std::size_t length, viz::allocator& allocator);
  // A client condition formatted from the error table with the arguments
  // that follow, on the item's allocator.
  template <class Item, class... Args>
  ErrorDetails(Item& item, ErrorCode code, Args... args)
      : errorcode(0),
        severity(TROBIX_ERROR_SEVERITY_ERROR),
        position(1),
        sqlstate(),
        message(impl::allocatorOf(item.getAllocator())) {
    initFromTable(static_cast<int>(code), args...);
  }
  ErrorDetails(const ErrorDetails& other, viz::allocator& allocator);

  std::int32_t errorcode;
  Severity severity;
  std::int32_t position;
  char sqlstate[6];
  viz::string message;  // UTF-8

 private:
  // `code` is an int: an enumeration cannot end a C argument list.
  void initFromTable(int code, ...);
};

// The kinds of failed output conversion, told apart by the conversion's
// error code (see Error::setConversionFailure).
enum class ConversionFailure {
  NotSupported,           // the conversion is not supported
  DataOffsetUnsupported,  // piecewise read of non-character, non-binary data
  NumericOverflow,
  InvalidNumericValue,
  Other,
};

class Error {
 public:
  typedef viz::vector<ErrorDetails> ErrorDetailsVector;
  typedef viz::smart_ptr<ErrorDetailsVector> ErrorDetailsPtr;

  static constexpr std::int32_t MEMORY_ALLOCATION_FAILED =
      internal::rowOf(TROBIX_ERR_MEMORY_ALLOCATION_FAILED).errorcode;
  static constexpr const char* MEMORY_ALLOCATION_FAILED_MESSAGE =
      internal::rowOf(TROBIX_ERR_MEMORY_ALLOCATION_FAILED).messageformat;
  // As an index: the entry at the read position.
  static constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

  struct OutOfMemoryTag {};

  // An empty list. The list owns `lock` (deleteLock on destruction);
  // `allocator` must outlive the list.
  Error(Runtime::Spinlock* lock, viz::allocator& allocator);
  // An empty list sharing `other`'s vector, with its total and position.
  Error(const Error& other, Runtime::Spinlock* lock, viz::allocator& allocator);
  // The out-of-memory error: no lock, no vector, one missing entry.
  explicit Error(OutOfMemoryTag);
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error();

  // The process-wide out-of-memory error, built once on first use.
  static Error& getOutOfMemoryError();

  // The current vector (counted); null when there is none or no lock.
  ErrorDetailsPtr getErrorDetails() const;
  // Publishes `details` as the current vector; without a lock only counts.
  void setErrorDetails(const ErrorDetailsPtr& details);
  // A new vector from `allocator` with copies of every entry of `details`
  // (an empty vector for null). Raises viz::bad_alloc.
  static ErrorDetailsPtr cloneErrorDetails(const ErrorDetailsPtr& details, viz::allocator& allocator);

  // Removes every entry. When memory is short the list is emptied without a
  // vector (reads the same as an empty one).
  void clear() {
    // Calls clear an empty list again and again: that costs one load.
    if (m_total_errors.load(std::memory_order_relaxed) != 0) clearEntries();
  }
  // Makes this list a copy of `other` (entries, total, position). When
  // memory is short every entry reads as missing.
  void assign(const Error& other);
  // Appends `other`'s entries.
  void add(const Error& other);
  // Appends `entries` in order, with one copy of the vector.
  void addErrorCollection(const ErrorDetailsVector& entries);
  // Counts `count` errors whose details are lost.
  void addMemoryAllocationFailed(std::size_t count);
  // Ends the text of every entry with `text` (`length` bytes of UTF-8), as
  // a failed logon names the host that refused it. Without memory for the
  // longer texts the entries stay as they were.
  void appendToTexts(const char* text, std::size_t length);

  viz::allocator& getAllocator() const { return m_allocator; }
  // The count alone needs no lock: it is one atomic, read in line, since
  // every execute asks it on its way back.
  std::size_t getTotalErrorCount() const { return m_total_errors.load(std::memory_order_relaxed); }
  // The first stored entry, unchecked; only for lists that hold one.
  const ErrorDetails& getFirstErrorDetailsUnsafe() const { return *m_error_details->begin(); }

  // Records a client condition with its format's arguments, then traces the
  // list and applies the stop-on-error option through `item`.
  template <class Item, class... Args>
  void setRuntimeError(Item& item, ErrorCode code, Args... args) {
    TROBIX_TRACE_METHOD(&item, "Error::setRuntimeError");
    traceArgument(TROBIX_TRACE_FRAME, "error", static_cast<int>(code));
    appendFromTable(static_cast<int>(code), args...);
    traceErrorAndEvaluateTraceStopping(item);
  }
  // Records a client condition; no trace, no stop-on-error evaluation.
  void setRuntimeError(ErrorCode code, va_list args);
  // Records a failure of a runtime service: the row's number and state with
  // the runtime's own text.
  void setFromRuntimeError(ErrorCode code, const Runtime::Error& error);
  // Records a fatal entry describing an exception that reached an operation
  // (`code` is a row whose format takes file, line, number and text).
  template <class Item>
  void setUnexpectedException(Item& item, const viz::exception& exception, ErrorCode code) {
    if (recordUnexpectedException(exception, code)) traceErrorAndEvaluateTraceStopping(item);
  }
  // Reports a failed output conversion of parameter or column `index`:
  // `sourceType` is the wire type code, `targetTypeName` the host type's
  // name, `value` the offending value as text or null when not available.
  template <class Item>
  void setConversionFailure(Item& item, ConversionFailure kind, int index, unsigned char sourceType,
                            const char* targetTypeName, const char* value) {
    char source[32];
    sourceTypeName(sourceType, source, sizeof(source));
    switch (kind) {
      case ConversionFailure::NotSupported:
        setRuntimeError(item, TROBIX_ERR_INVALID_HOSTTYPE_SI, targetTypeName, index);
        return;
      case ConversionFailure::DataOffsetUnsupported:
        setRuntimeError(item, TROBIX_ERR_NOPIECEWISE_DATA_READ_I, index);
        return;
      case ConversionFailure::NumericOverflow:
        setRuntimeError(item, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, index, source, targetTypeName,
                        value != nullptr ? value : "unknown");
        return;
      case ConversionFailure::InvalidNumericValue:
        setRuntimeError(item, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, index, source, targetTypeName);
        return;
      case ConversionFailure::Other:
        break;
    }
    setRuntimeError(item, TROBIX_ERR_CONVERSION_FAILED_ISS, index, source, targetTypeName);
  }
  // Reports an output conversion of parameter or column `index` that failed
  // as `failure` (a DataConversion::ConversionError) says: the client error
  // its code maps to, with the wire and host types stored in it.
  template <class Item, class Failure>
  void setConversionError(Item& item, const Failure& failure, int index) {
    setConversionFailure(item, failure.getFailureKind(), index,
                         static_cast<unsigned char>(failure.getSourceType()),
                         failure.getTargetTypeName(), failure.getValue());
  }
  // Records one entry of a server reply's error part. Only UTF-8 text is
  // stored (the wire's CESU-8 pairs joined into UTF-8 characters); an entry
  // in another encoding is counted only.
  void addSQLError(int errorcode, Communication::Protocol::ErrorLevelEnum level, int position,
                   const char* sqlstate, const char* message, std::size_t length,
                   TROBIX_StringEncodingType::Encoding encoding);

  // Readers; `index` NPOS stands for the read position.
  int getErrorCode() const { return getErrorCode(NPOS); }
  // An empty list answers without its lock, nor a frame of its own.
  int getErrorCode(std::size_t index) const { return getTotalErrorCount() == 0 ? 0 : listedErrorCode(index); }
  const char* getSQLState() const { return getSQLState(NPOS); }
  const char* getSQLState(std::size_t index) const;
  // Valid until the list publishes another vector.
  const char* getErrorText(std::size_t index) const;
  std::size_t getErrorTextLength(std::size_t index) const;
  int getErrorPosition(std::size_t index) const;
  Severity getSeverity(std::size_t index) const;
  TROBIX_Retcode getReturnCode() const;
  // Moves to the next entry: TROBIX_OK while one is there, else TROBIX_NO_DATA_FOUND.
  TROBIX_Retcode nextError();
  void reset() { m_it_position.store(0, std::memory_order_relaxed); }
  bool isWarning() const;
  // The entry at the position is an error (missing entries included).
  explicit operator bool() const;
  bool isMemoryAllocationFailed() const { return getErrorCode() == MEMORY_ALLOCATION_FAILED; }
  bool isConnectionLoss() const { return getErrorCode() == -10807; }
  bool isReconnect() const { return getErrorCode() == -10108; }
  bool isConnectionReleasing() const { return getSeverity(NPOS) == TROBIX_ERROR_SEVERITY_FATAL; }
  bool isTransactionEnd() const { return isConnectionLoss() || isConnectionReleasing(); }

  // Writes the entry at `index` in the trace form (three or four lines).
  void sqltrace(TraceOStream& os, std::size_t index) const;
  // Writes every entry, holding the list's lock.
  void sqltrace(TraceOStream& os) const;

  // Writes the list into the item's trace (SQL trace, else long trace) and
  // counts the last error towards the stop-on-error option, stopping the
  // trace when the configured count is reached.
  template <class Item>
  void traceErrorAndEvaluateTraceStopping(Item& item) {
    Runtime* runtime = traceRuntimeOf(&item);
    TROBIX_TRACE_METHOD(&item, "Error::traceErrorAndEvaluateTraceStopping");
    if (isTraceEnabled()) traceList(runtime);
    evaluateTraceStopping(runtime);
  }

 private:
  // getErrorCode of a list that was not empty when asked.
  int listedErrorCode(std::size_t index) const;
  // What an append did.
  enum class Appended { Stored, CountedMissing, CountedOutOfMemory };

  struct Snapshot {
    ErrorDetailsPtr details;
    std::size_t total;
  };

  class LockScope;

  // setRuntimeError(code, va_list) over a C argument list; `code` is an int
  // since an enumeration cannot end one.
  void appendFromTable(int code, ...);
  Snapshot snapshot() const;
  // clear for a list that holds entries.
  void clearEntries();
  std::size_t resolve(std::size_t index) const;
  // The entry at `index` of `s`, or null when it is missing or past the end.
  static const ErrorDetails* entryAt(const Snapshot& s, std::size_t index);
  static bool hasMissing(const Snapshot& s);
  // Appends the entry `make` builds (Make: void(ErrorDetailsVector&)).
  template <class Make>
  Appended append(Make make);
  // Publishes `details` with the total raised by `added`; without a lock only counts.
  void publish(const ErrorDetailsPtr& details, std::size_t added);
  void publishTotal(const ErrorDetailsPtr& details, std::size_t total);
  void count(std::size_t added);
  bool recordUnexpectedException(const viz::exception& exception, ErrorCode code);
  void traceList(Runtime* runtime) const;
  void evaluateTraceStopping(Runtime* runtime) const;
  static void sourceTypeName(unsigned char type, char* buffer, std::size_t size);

  Runtime::Spinlock* const m_error_details_lock;
  viz::allocator& m_allocator;
  // Published together under m_error_details_lock (the total alone is
  // changed without it only in a list without lock).
  ErrorDetailsPtr m_error_details;
  std::atomic<std::size_t> m_total_errors;
  std::atomic<std::size_t> m_it_position;
};

}  // namespace TROBIX

#pragma once
// TROBIX::RowStatusCollection: the outcome of the rows a batch stream sent,
// in the server's encoding of a RowsAffected part (0 or more rows affected,
// -2 done without a count, -3 failed), with one error object per failed
// row. A stream keeps one for the request it builds and one for the request
// that awaits its reply; the reply's outcome is handed over to the execution
// context at once (handOver), so no collection outlives its request and
// nothing is merged or collected at the end. Rows live in a vector in sending order (the reply applies to them by
// position); errors in a map by row, only for failed rows. The collection
// owns its error objects. One thread at a time; it takes no lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class ConnectionItem;
class Runtime;

class RowStatusCollection {
 public:
  // Result of a row that has none yet, and of a failed one.
  static constexpr std::int32_t kFailed = -3;
  typedef std::map<std::int64_t, Error*> ErrorMap;

  // `runtime` (the locks of the error objects) and `allocator` must outlive
  // the collection.
  RowStatusCollection(Runtime& runtime, viz::allocator& allocator);
  RowStatusCollection(const RowStatusCollection&) = delete;
  RowStatusCollection& operator=(const RowStatusCollection&) = delete;
  // Destroys every error object it holds.
  ~RowStatusCollection();

  // Appends row `rowno` (1-based) as failed until a reply says otherwise.
  // Raises std::bad_alloc.
  void addRow(std::int64_t rowno) {
    m_rowinfo.emplace_back(rowno, kFailed);
    ++m_sent_rows;
  }
  // Entry i of `part` (a RowsAffected part, whose count the caller checked)
  // becomes the result of row i; entries beyond the part's bytes read 0.
  void updateRowsAffected(const Communication::Protocol::Part& part);
  // The same; each row the part marks failed (isFailure) takes the next message of
  // `err` in row order, or client error 85 built for `citem` once the
  // messages run out. Raises std::bad_alloc.
  void updateRowsAffected(const Communication::Protocol::Part& part, const Error& err, ConnectionItem& citem);
  // Whether `part` (checked as for updateRowsAffected) fails a row: -3, or
  // -1, which leaves an array row's status as it was, failed.
  bool anyFailed(const Communication::Protocol::Part& part) const {
    bool failed = false;
    forEachCount(part, [&failed](std::size_t, std::int32_t count) { failed |= isFailure(count); });
    return failed;
  }
  static bool isFailure(std::int32_t count) { return count == kFailed || count == -1; }
  // Fails every row: the first with a copy of `err`, the others with error
  // 119; a row that has an error keeps it. Raises std::bad_alloc.
  void expand(const Error& err, ConnectionItem& citem);
  // Calls `row(rowno, result)` for every row in order, then `error(rowno,
  // Error*)` for every failed row's error in ascending row order, handing
  // each error object over (the callee owns it from then on, also when it
  // raises); empties the collection.
  template <class RowFn, class ErrorFn>
  void handOver(RowFn&& row, ErrorFn&& error) {
    for (const auto& entry : m_rowinfo) row(entry.first, entry.second);
    handOverErrors(error);
  }
  // updateRowsAffected(part), then handOver, in one pass: row i's result is
  // entry i of `part` (0 past its bytes), handed to `row` without being
  // kept. A large request's rows pass here once instead of twice.
  template <class RowFn, class ErrorFn>
  void handOverRowsAffected(const Communication::Protocol::Part& part, RowFn&& row, ErrorFn&& error) {
    forEachCount(part, [this, &row](std::size_t i, std::int32_t count) { row(m_rowinfo[i].first, count); });
    handOverErrors(error);
  }
  // Drops rows and error objects.
  void clear();
  // Exchanges contents with `other` (same runtime and allocator).
  void swapWith(RowStatusCollection& other) {
    m_rowinfo.swap(other.m_rowinfo);
    std::swap(m_sent_rows, other.m_sent_rows);
    m_errors.swap(other.m_errors);
  }

  bool isEmpty() const { return m_rowinfo.empty(); }
  std::size_t getSentRows() const { return m_sent_rows; }
  std::size_t size() const { return m_rowinfo.size(); }
  const std::pair<std::int64_t, std::int32_t>& at(std::size_t i) const { return m_rowinfo[i]; }
  // The error of `rowno`; null when it has none.
  const Error* errorOf(std::int64_t rowno) const;

 private:
  // Calls `fn(i, entry i of part)` for every row i, 0 past the entries
  // that the part's count and its bytes both hold.
  template <class Fn>
  void forEachCount(const Communication::Protocol::Part& part, Fn&& fn) const {
    const unsigned char* data = nullptr;
    const std::size_t entries = std::min(countedEntries(part, data), m_rowinfo.size());
    std::size_t i = 0;
    for (; i < entries; ++i) fn(i, Communication::Protocol::impl::load<std::int32_t>(data + 4 * i));
    for (; i < m_rowinfo.size(); ++i) fn(i, 0);
  }
  // The entries of a RowsAffected part that its count and its bytes both
  // hold, which start at `data`.
  static std::size_t countedEntries(const Communication::Protocol::Part& part, const unsigned char*& data);
  // Hands every error object to `error(rowno, Error*)` in ascending row
  // order, as handOver does; empties the collection.
  template <class ErrorFn>
  void handOverErrors(ErrorFn& error) {
    while (!m_errors.empty()) {
      const auto first = m_errors.begin();
      const std::int64_t rowno = first->first;
      Error* taken = first->second;
      m_errors.erase(first);
      error(rowno, taken);
    }
    m_rowinfo.clear();
    m_sent_rows = 0;
  }
  // A new empty error object.
  Error* newError();
  // Enters `error` for `rowno` unless the row has one (then `error` is
  // destroyed); with `replace` an earlier one is destroyed instead.
  void enter(std::int64_t rowno, Error* error, bool replace);
  void clearErrorMap();

  Runtime& m_runtime;
  viz::allocator& m_allocator;
  std::vector<std::pair<std::int64_t, std::int32_t>> m_rowinfo;
  std::size_t m_sent_rows = 0;
  ErrorMap m_errors;  // owned error objects
};

}  // namespace TROBIX

#include "Interfaces/TROBIX/impl/statement/RowStatusCollection.hpp"

#include <algorithm>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// The entries of a RowsAffected part that its count and its bytes both hold.
std::size_t entriesOf(const P::Part& part) {
  return std::min<std::size_t>(static_cast<std::size_t>(part.getArgumentCount()), part.getLength() / 4);
}

// Entry i of a RowsAffected part; 0 past its count or its bytes.
std::int32_t entryOf(const P::Part& part, std::size_t i) {
  return i < entriesOf(part) ? part.getInt4(static_cast<int>(i * 4)) : 0;
}

}  // namespace

RowStatusCollection::RowStatusCollection(Runtime& runtime, viz::allocator& allocator)
    : m_runtime(runtime), m_allocator(allocator) {}

RowStatusCollection::~RowStatusCollection() { clearErrorMap(); }

std::size_t RowStatusCollection::countedEntries(const P::Part& part, const unsigned char*& data) {
  data = part.getReadData();
  return entriesOf(part);
}

void RowStatusCollection::updateRowsAffected(const P::Part& part) {
  // Every row of a large request comes through here: the entries inside
  // the part are read straight, without a bounds test each.
  forEachCount(part, [this](std::size_t i, std::int32_t count) { m_rowinfo[i].second = count; });
}

void RowStatusCollection::updateRowsAffected(const P::Part& part, const Error& err, ConnectionItem& citem) {
  const Error::ErrorDetailsPtr messages = err.getErrorDetails();
  const std::size_t count = messages.is_valid() ? messages->size() : 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < m_rowinfo.size(); ++i) {
    const std::int32_t v = entryOf(part, i);
    m_rowinfo[i].second = isFailure(v) ? kFailed : v;
    if (!isFailure(v)) continue;
    Error* error = newError();
    try {
      // The messages name the rows failed with -3 in order; a row -1 left
      // failed takes none of them.
      if (v == kFailed && k < count) {
        Error::ErrorDetailsVector one(m_allocator);
        one.push_back((*messages)[k++]);
        error->addErrorCollection(one);
      } else {
        error->setRuntimeError(citem, TROBIX_ERR_NO_ERROR_FOR_ROWNUM);
      }
    } catch (...) {
      deleteFrom(m_allocator, error);
      throw;
    }
    enter(m_rowinfo[i].first, error, true);
  }
}

void RowStatusCollection::expand(const Error& err, ConnectionItem& citem) {
  for (std::size_t i = 0; i < m_rowinfo.size(); ++i) {
    m_rowinfo[i].second = kFailed;
    if (m_errors.count(m_rowinfo[i].first) != 0) continue;
    Error* error = newError();
    try {
      if (i == 0) {
        error->assign(err);
      } else {
        error->setRuntimeError(citem, TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR);
      }
    } catch (...) {
      deleteFrom(m_allocator, error);
      throw;
    }
    enter(m_rowinfo[i].first, error, false);
  }
}

void RowStatusCollection::clear() {
  clearErrorMap();
  m_errors.clear();
  m_rowinfo.clear();
  m_sent_rows = 0;
}

const Error* RowStatusCollection::errorOf(std::int64_t rowno) const {
  const auto it = m_errors.find(rowno);
  return it == m_errors.end() ? nullptr : it->second;
}

Error* RowStatusCollection::newError() {
  Runtime::Spinlock* lock = m_runtime.createSpinlock(m_allocator);
  try {
    return newFrom<Error>(m_allocator, lock, m_allocator);
  } catch (...) {
    m_runtime.releaseSpinlock(m_allocator, lock);
    throw;
  }
}

void RowStatusCollection::enter(std::int64_t rowno, Error* error, bool replace) {
  try {
    const auto placed = m_errors.emplace(rowno, error);
    if (placed.second) return;
    if (!replace) {
      deleteFrom(m_allocator, error);
      return;
    }
    deleteFrom(m_allocator, placed.first->second);
    placed.first->second = error;
  } catch (...) {
    deleteFrom(m_allocator, error);
    throw;
  }
}

void RowStatusCollection::clearErrorMap() {
  for (auto& entry : m_errors) {
    deleteFrom(m_allocator, entry.second);
    entry.second = nullptr;
  }
}

}  // namespace TROBIX

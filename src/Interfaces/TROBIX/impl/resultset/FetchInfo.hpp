#pragma once
// TROBIX::FetchInfo: what stays the same for the whole life of one cursor:
// its result-set id, the translators of its columns (the metadata it
// answers as a ResultSetMetaData) and the fetch requests for further rows.
// Owned by the result set; its chunks borrow it. Used on the caller's
// thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/resultset/CursorHost.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"

namespace TROBIX {

// The statement's profile counters a result set adds to; built without
// them it counts into counters of its own.
class FetchCounters {
 public:
  using Count = std::atomic<std::uint32_t>;
  using Size = std::atomic<std::uint64_t>;
  FetchCounters() : m_fetches(&m_ownfetches), m_fetchedrows(&m_ownfetchedrows), m_datareadsize(&m_owndatareadsize) {}
  // The statement's counters are collected from other threads, hence atomic.
  FetchCounters(Count& fetches, Count& fetchedrows, Size& datareadsize)
      : m_fetches(&fetches), m_fetchedrows(&fetchedrows), m_datareadsize(&datareadsize) {}
  FetchCounters(const FetchCounters&) = delete;
  FetchCounters& operator=(const FetchCounters&) = delete;

  Count& fetches() const { return *m_fetches; }          // fetch requests sent
  Count& fetchedrows() const { return *m_fetchedrows; }  // rows received
  Size& datareadsize() const { return *m_datareadsize; }  // bytes of result data received

 private:
  Count m_ownfetches{0};
  Count m_ownfetchedrows{0};
  Size m_owndatareadsize{0};
  Count* const m_fetches;
  Count* const m_fetchedrows;
  Size* const m_datareadsize;
};

class FetchInfo final : public ResultSetMetaData {
 public:
  // `host`, `counters` and `translators` must outlive the object;
  // `sharedtranslators` false hands the collection over (destroyed with
  // this object, through `allocator`). Raises viz::bad_alloc.
  FetchInfo(CursorHost& host, FetchCounters& counters, const ResultSetID& id,
            Conversion::TranslatorCollection* translators, bool sharedtranslators, viz::allocator& allocator);
  FetchInfo(const FetchInfo&) = delete;
  FetchInfo& operator=(const FetchInfo&) = delete;
  ~FetchInfo() override;
  // The same object for the next cursor of the same statement: as if made
  // anew with these arguments (the host's settings as `start` read them
  // for this cursor), keeping its error list. Frees the translators it owned unless they are
  // `translators` again; owned again, they are taken as they are.
  void reset(const ResultSetID& id, Conversion::TranslatorCollection* translators, bool sharedtranslators,
             const CursorHost::CursorStart& start);
  // Whether reset with these arguments keeps the very translators it has,
  // as they were: owned, and owned again. Shared ones may have been
  // swapped in place for a new prepare's.
  bool keepsTranslators(const Conversion::TranslatorCollection* translators, bool sharedtranslators) const {
    return translators == m_translators && m_own_translators && !sharedtranslators;
  }

  const ResultSetID& getResultSetID() const { return m_resultsetid; }
  // Inline, and the class final: a chunk's load and a row read ask on every
  // cursor.
  std::uint32_t getColumnCount() const override {
    return m_translators == nullptr ? 0 : static_cast<std::uint32_t>(m_translators->size());
  }
  Conversion::Translator* getColumnTranslator(std::size_t index) const override {
    if (m_translators == nullptr || index == 0 || index > m_translators->size()) return nullptr;
    return m_translators->m_translators[index - 1];
  }
  const CodePage* getCodePage() const override { return nullptr; }
  bool hasLOBColumn() const { return m_haslobcolumn; }
  // The translators it owns (null for shared or none), left in place.
  Conversion::TranslatorCollection* ownedTranslators() const { return m_own_translators ? m_translators : nullptr; }
  // The wire type code of each column, one byte each.
  const std::uint8_t* getDataTypesBegin() const {
    return m_translators == nullptr ? nullptr : m_translators->m_datatypes.data();
  }
  const std::uint8_t* getDataTypesEnd() const {
    return m_translators == nullptr ? nullptr : m_translators->m_datatypes.data() + m_translators->m_datatypes.size();
  }
  // Rows of the estimated row size that fit `bytes`: 1 to 32767.
  std::int64_t getEstimatedFetchSize(std::size_t bytes) const {
    return m_translators == nullptr ? 1 : m_translators->getEstimatedFetchSize(bytes);
  }

  Error& error() { return m_error; }
  CursorHost& host() const { return m_host; }
  FetchCounters& counters() const { return m_counters; }
  viz::allocator& getAllocator() const { return m_allocator; }

  // One request and its reply into `reply`; see executeFetchCommand.
  TROBIX_Retcode executeFetchFirst(std::int64_t size, Communication::Protocol::ReplyPacket& reply);
  TROBIX_Retcode executeFetchNext(std::int64_t size, Communication::Protocol::ReplyPacket& reply);
  TROBIX_Retcode executeFetchAbsolute(std::int64_t offset, std::int64_t size,
                                      Communication::Protocol::ReplyPacket& reply);
  // Counts the request, refuses a cursor whose session was replaced by a
  // reconnect (error 5, nothing sent), then sends through the host. A
  // server error (not a warning) turns the result into TROBIX_NOT_OK, or
  // TROBIX_OVERFLOW for a number that did not fit (isOverflowNumber).
  TROBIX_Retcode executeFetchCommand(Communication::Protocol::MessageTypeEnum command, std::int64_t size,
                                     Communication::Protocol::ReplyPacket& reply, std::int64_t offset);

 private:
  CursorHost& m_host;
  FetchCounters& m_counters;
  viz::allocator& m_allocator;
  Error m_error;
  ResultSetID m_resultsetid;
  Conversion::TranslatorCollection* m_translators;
  bool m_own_translators;
  bool m_haslobcolumn;

  void freeTranslators() noexcept;
  void readTranslators() noexcept;
};

// Inline: a repeated query resets its kept fetch information on every
// execute, and its translators are mostly the very ones it read.
inline void FetchInfo::reset(const ResultSetID& id, Conversion::TranslatorCollection* translators,
                             bool sharedtranslators, const CursorHost::CursorStart& start) {
  // Translators it owned and owns again are the very ones it read: no one
  // else reaches them to change their types. Shared ones are read again.
  const bool unchanged = keepsTranslators(translators, sharedtranslators);
  if (translators != m_translators) freeTranslators();
  m_translators = translators;
  m_own_translators = !sharedtranslators;
  m_resultsetid = id;
  // The connection's settings may have changed since the last cursor.
  MetaDataFlags flags{};
  flags.decfloatscale = start.decfloatscale ? 1 : 0;
  flags.mapdatatypes = start.mapdatatypes ? 1 : 0;
  m_flags = flags;
  m_error.clear();
  if (!unchanged) readTranslators();
}

// Runtime* for the call trace of a fetch info's errors.
Runtime* traceRuntimeOf(const FetchInfo* info);

}  // namespace TROBIX

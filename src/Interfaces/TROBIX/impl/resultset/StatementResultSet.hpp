#pragma once
// What a statement needs of the result sets it owns (StatementResultSet),
// and what it hands over when a reply describes a new one
// (ResultSetHandover).
//
// A statement walks a query reply, matches the n-th result-set id, metadata
// part and result part into one ResultSetHandover each, and passes it to its
// createResultSet, which makes the owned result-set object. The handover's
// part points into the reply buffer: it is valid only during that call, so a
// result set that keeps rows copies them there.
//
// DescribedResultSet is the plain result-set object: the description of a
// result set (id, column translators, first-part state) without rows or
// cursor movement. The fetching result set derives from StatementResultSet
// in the same way.

#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "api/Communication/Protocol/DataParts.hpp"

namespace TROBIX {

class Error;

namespace Conversion {
class Translator;
class TranslatorCollection;
}  // namespace Conversion

// One result set of a reply, as the statement found it.
struct ResultSetHandover {
  ResultSetID id;
  // Owned by the new result set unless `sharedTranslators` (then the
  // statement's parse information keeps them). Never null.
  Conversion::TranslatorCollection* translators = nullptr;
  bool sharedTranslators = false;
  // The translators are still the statement's spare result set's
  // (spareTranslators()): reopening it keeps them where they are, and
  // nothing frees them before.
  bool spareTranslators = false;
  // The rows that came with the reply; an invalid view when none came.
  Communication::Protocol::ResultSetPart part;
  bool rowNotFound = false;   // the part said: no row (the result is empty)
  bool cursorClosed = false;  // the server closed its cursor already
};

class StatementResultSet {
 public:
  StatementResultSet() = default;
  StatementResultSet(const StatementResultSet&) = delete;
  StatementResultSet& operator=(const StatementResultSet&) = delete;
  // Frees what the result set owns; sends nothing.
  virtual ~StatementResultSet() = default;

  virtual bool isClosed() const = 0;
  // Ends the result set for the caller.
  virtual TROBIX_Retcode close() = 0;
  // Ends the result set before the statement destroys it.
  virtual void drop() = 0;
  // Takes over the column bindings of `previous`; errors go to `error`.
  virtual TROBIX_Retcode copyBindInformation(StatementResultSet& previous, Error& error) = 0;
  virtual const ResultSetID& getResultSetID() const = 0;
  // The translator of 1-based `column`, null outside.
  virtual Conversion::Translator* getColumnTranslator(unsigned column) const = 0;
  // Whether the statement may keep it, closed, for its next execute to
  // reopen instead of making a new one.
  virtual bool reusable() const { return false; }
  // Of a closed result set kept for reuse: the translators it owns, out of
  // every reader's reach, which a next execute of the same shape may take
  // over instead of making new ones; null when there are none such.
  virtual Conversion::TranslatorCollection* spareTranslators() const { return nullptr; }
};

class DescribedResultSet : public StatementResultSet {
 public:
  // Takes the handover's translators (unless shared) and reads the part's
  // row count; the part itself is not kept.
  explicit DescribedResultSet(const ResultSetHandover& handover);
  ~DescribedResultSet() override;

  bool isClosed() const override { return m_closed; }
  TROBIX_Retcode close() override;
  void drop() override { m_closed = true; }
  TROBIX_Retcode copyBindInformation(StatementResultSet& previous, Error& error) override;
  const ResultSetID& getResultSetID() const override { return m_id; }
  Conversion::Translator* getColumnTranslator(unsigned column) const override;

  const Conversion::TranslatorCollection* getTranslators() const { return m_translators; }
  bool hasSharedTranslators() const { return m_shared; }
  bool isEmpty() const { return m_empty; }
  bool isCursorClosed() const { return m_cursorclosed; }
  // Rows of the first part, -1 when none came.
  int getFirstChunkRows() const { return m_firstrows; }

 private:
  const ResultSetID m_id;
  Conversion::TranslatorCollection* const m_translators;
  const bool m_shared;
  const bool m_empty;
  const bool m_cursorclosed;
  const int m_firstrows;
  bool m_closed = false;
};

}  // namespace TROBIX

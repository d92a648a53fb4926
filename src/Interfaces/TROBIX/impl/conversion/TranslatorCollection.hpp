#pragma once
// TROBIX::Conversion::TranslatorCollection: the translators of a row (the
// columns of a result set or the parameters of a statement) in order, with
// each one's wire type and the estimated wire bytes of the whole row.
//
// The collection owns its translators and destroys them into its allocator,
// unless it was made as a reference (m_reference), whose translators belong
// to someone else (a prepared statement's parse information). One thread at
// a time.

#include <cstddef>
#include <cstdint>

#include "viz/base/vector.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {
namespace Conversion {

class Translator;

class TranslatorCollection {
 public:
  // `allocator` must outlive the collection; the translators it owns come
  // from it.
  TranslatorCollection(viz::allocator& allocator, bool reference);
  TranslatorCollection(const TranslatorCollection&) = delete;
  TranslatorCollection& operator=(const TranslatorCollection&) = delete;
  ~TranslatorCollection();

  // Takes `translator` (destroyed here when it cannot be stored: the
  // viz::bad_alloc then passes on) and counts its type and estimated size.
  void append(Translator* translator);
  std::size_t size() const { return m_translators.size(); }
  // The translator at 0-based `index`, null outside.
  Translator* at(std::size_t index) const { return index < m_translators.size() ? m_translators[index] : nullptr; }
  viz::allocator& getAllocator() const { return m_allocator; }
  // How many rows of the estimated row size fit into `bytes`: the
  // quotient, at most 32767, and 1 when the row size or the quotient is 0.
  std::int64_t getEstimatedFetchSize(std::size_t bytes) const;

  viz::vector<Translator*> m_translators;
  viz::vector<std::uint8_t> m_datatypes;  // the wire type code of each entry
  std::int64_t m_rowsize;                 // the sum of the estimated sizes
  bool m_reference;                       // the translators are not ours

 private:
  viz::allocator& m_allocator;
};

}  // namespace Conversion
}  // namespace TROBIX

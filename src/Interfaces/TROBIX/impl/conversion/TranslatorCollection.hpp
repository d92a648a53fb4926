#pragma once
// TROBIX::Conversion::TranslatorCollection: the translators of the columns
// of one result, in column order, with the wire type code of each column
// and the estimated byte size of a row. Either it owns its translators
// (destroy releases them) or it only refers to translators owned elsewhere
// (m_reference). Not synchronised.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {
namespace Conversion {

class TranslatorCollection {
 public:
  static constexpr std::int64_t kMaxFetchSize = 32767;

  // An empty collection whose vectors use `allocator`, which must outlive it.
  explicit TranslatorCollection(viz::allocator& allocator)
      : m_reference(false), m_translators(allocator), m_datatypes(allocator), m_rowsize(0) {}
  TranslatorCollection(const TranslatorCollection&) = delete;
  TranslatorCollection& operator=(const TranslatorCollection&) = delete;
  // Destroys owned translators (see destroy).
  ~TranslatorCollection() { destroy(); }

  // Appends the translator of the next column, its wire type and its share
  // of the row size. Raises viz::bad_alloc, keeping nothing of the column
  // (an owning collection then destroys the translator itself).
  void add(Translator* translator);
  // Destroys every translator unless the collection only refers to them,
  // and empties it.
  void destroy() noexcept;

  std::size_t size() const { return m_translators.size(); }
  // How many rows of m_rowsize fit into `bytes`: at most 32767, at least 1.
  std::int64_t getEstimatedFetchSize(std::size_t bytes) const;

  bool m_reference;
  viz::vector<Translator*> m_translators;
  viz::vector<Communication::Protocol::DataTypeCodeEnum> m_datatypes;
  std::size_t m_rowsize;
};

}  // namespace Conversion
}  // namespace TROBIX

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
class TranslatorItem;

// The settings of an item that the making of result-set column translators
// reads (makeTranslator and the constructors it calls). Equal settings
// over byte-equal metadata make translators that behave the same, so a
// collection made before may serve again.
struct TranslatorSettings {
  int dataformatversion = 0;
  int sqlmode = 0;
  bool spatialsupport = false;
  bool chopblanks = false;
  bool kuvotimeformat = false;
  bool disablekuvotime = false;

  static TranslatorSettings of(const TranslatorItem& item);
  bool operator==(const TranslatorSettings& other) const {
    return dataformatversion == other.dataformatversion && sqlmode == other.sqlmode &&
           spatialsupport == other.spatialsupport && chopblanks == other.chopblanks &&
           kuvotimeformat == other.kuvotimeformat && disablekuvotime == other.disablekuvotime;
  }
};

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
  // Inline: every execute of a query asks.
  std::int64_t getEstimatedFetchSize(std::size_t bytes) const {
    constexpr std::int64_t kMaxFetchSize = 32767;
    if (m_rowsize <= 0) return 1;
    const std::uint64_t rows = bytes / static_cast<std::uint64_t>(m_rowsize);
    if (rows == 0) return 1;
    return rows > static_cast<std::uint64_t>(kMaxFetchSize) ? kMaxFetchSize : static_cast<std::int64_t>(rows);
  }

  // Remembers the metadata (its argument count and data bytes) and the
  // settings the translators were made from. Without memory nothing is
  // remembered, which only forgoes a later reuse.
  void rememberSource(int count, const std::uint8_t* data, std::size_t length,
                      const TranslatorSettings& settings) noexcept;
  // Whether making translators from this metadata under these settings
  // would give the ones held: the same bytes and settings as remembered.
  bool madeFrom(int count, const std::uint8_t* data, std::size_t length,
                const TranslatorSettings& settings) const noexcept;
  // Exchanges what the two remember with their translators, for a caller
  // that exchanges those. Both must use the same allocator.
  void swapSource(TranslatorCollection& other) noexcept;

  viz::vector<Translator*> m_translators;
  viz::vector<std::uint8_t> m_datatypes;  // the wire type code of each entry
  std::int64_t m_rowsize;                 // the sum of the estimated sizes
  bool m_reference;                       // the translators are not ours

 private:
  viz::allocator& m_allocator;
  viz::vector<std::uint8_t> m_sourcebytes;
  TranslatorSettings m_sourcesettings;
  int m_sourcecount = -1;  // -1: nothing remembered
};

}  // namespace Conversion
}  // namespace TROBIX

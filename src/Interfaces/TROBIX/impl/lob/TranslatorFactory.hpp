#pragma once

// The choice of translator class by wire type. It lives with the LOBs, not
// with the translators, because it makes the LOB types' translator too.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {
namespace Conversion {

// The translator of result column `index` (1-based) by its wire type and the
// connection's data-format version, allocated from the connection's allocator
// (release it with Translator::destroy). Null after recording error 57 in
// `err` for a type the version does not know. Raises viz::bad_alloc.
Translator* makeTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                           const ColumnNames& names, TranslatorItem& citem, Error& err);
// The translator of parameter `index` by its wire type and mode (version 0
// has a table of its own). Null after recording error 56 in `err`.
Translator* makeTranslator(unsigned int index, unsigned int outputindex,
                           const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                           TranslatorItem& citem, Error& err);

}  // namespace Conversion
}  // namespace TROBIX

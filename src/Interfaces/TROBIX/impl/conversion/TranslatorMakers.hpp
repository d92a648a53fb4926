#pragma once
// The makers of the LOB types' translator. It makes LOB readers, writers
// and handles, which live in lob/, above this room; lob/ registers its makers
// here when the library is loaded, and the factories (Translator::create)
// make LOB translators through them. Until they are registered a LOB column
// or parameter is refused as a type the client does not support.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {
namespace Conversion {

// The translator of a LOB result column and of a LOB parameter, as the
// Translator constructors take them, from the connection's allocator (as
// Translator::destroy releases it). Raise viz::bad_alloc.
struct LOBTranslatorMakers {
  Translator* (*column)(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                        const ColumnNames& names, TranslatorItem& citem);
  Translator* (*parameter)(unsigned int index, unsigned int outputindex,
                           const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                           TranslatorItem& citem);
};

// Called once, while the library is loaded (before any thread makes a
// translator); `makers` must live as long as the library.
void registerLOBTranslators(const LOBTranslatorMakers& makers);

}  // namespace Conversion
}  // namespace TROBIX

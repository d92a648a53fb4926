#pragma once
// How the factories (Translator::create) make translators: each from the
// connection's allocator. The translator of the LOB types makes LOB readers,
// writers and handles, which live in lob/, above this room; lob/ registers
// its makers here when the library is loaded, and the factories make LOB
// translators through them. Until they are registered a LOB column or
// parameter is refused as a type the client does not support.

#include <new>
#include <utility>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace Conversion {

// Allocates T from the connection's allocator and constructs it; the memory
// goes back when the constructor throws.
template <class T, class... Args>
Translator* makeTranslator(TranslatorItem& citem, Args&&... args) {
  viz::allocator& allocator = citem.getAllocator();
  void* memory = allocator.allocate(sizeof(T));
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

// The translator of a LOB result column and of a LOB parameter, as the
// Translator constructors take them. Raise viz::bad_alloc.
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

/*
 * Turns a wire type into a newly allocated translator object, for result columns and for
 * parameters. Both public overloads first reduce the data-format version, and for parameters the
 * mode, to a table or level, then let a helper pick the class. The helpers ask outputConverterOf
 * before they switch over single types, so the string and binary classes are settled first. A
 * helper answers an unknown type with null and records nothing; the public overload turns that
 * null into an error.
 */
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"

#include <utility>

#include "Interfaces/TROBIX/impl/conversion/AlphanumTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/BooleanTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/DaydateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/FloatTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoStreamTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoStructTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/TableTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBTranslator.hpp"

// The choice of translator class by wire type, for result columns by the
// connection's data-format version, for parameters by mode. It lives with the
// LOBs because it makes their translator too (the translators of every other
// type are conversion's, below).

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

// T from the connection's allocator.
template <class T, class... Args>
Translator* make(TranslatorItem& citem, Args&&... args) {
  // The item appears twice in the calls below: here it supplies the allocator, and the constructor
  // takes it again as its last argument.
  return newFrom<T>(citem.getAllocator(), std::forward<Args>(args)...);
}

Translator* makeLOBTranslator(unsigned index, const RawResultSetMetaData& e, const ColumnNames& n,
                              TranslatorItem& c) {
  return make<LOBTranslator>(c, index, e, n, c);
}

Translator* makeLOBTranslator(unsigned index, unsigned outputindex, const RawParameterMetaData& e,
                              const NameBytes& n, TranslatorItem& c) {
  return make<LOBTranslator>(c, index, outputindex, e, n, c);
}

// The column classes of the full tables (versions 1 and 4); `level4`
// chooses the alphanumeric translator and the integer date and time ones.
Translator* columnOfFullTable(unsigned index, const RawResultSetMetaData& e, const ColumnNames& n, TranslatorItem& c,
                              bool level3, bool level4) {
  // The types one converter serves share one translator class. A
  // translator reads values as the plain form has them.
  switch (outputConverterOf(e.m_datatype, ConversionForm::Plain)) {
    // This lookup runs before the switch below, so a type that the converter map gives to String
    // or Binary gets that class whatever the two flags say, and a case for it further down would
    // not be reached.
    case OutputConverterKind::String: return make<StringTranslator>(c, index, e, n, c.getChopBlanks(), c);
    case OutputConverterKind::Binary: return make<BinaryTranslator>(c, index, e, n, c);
    default: break;
  }
  switch (e.m_datatype) {
    case TypeCode_TINYINT: return make<TinyIntTranslator>(c, index, e, n, c);
    case TypeCode_SMALLINT: return make<SmallIntTranslator>(c, index, e, n, c);
    case TypeCode_INT: return make<IntTranslator>(c, index, e, n, c);
    case TypeCode_BIGINT: return make<BigIntTranslator>(c, index, e, n, c);
    case TypeCode_DECIMAL: return make<DecimalTranslator>(c, index, e, n, c);
    case TypeCode_REAL: return make<RealTranslator>(c, index, e, n, c);
    case TypeCode_DOUBLE: return make<DoubleTranslator>(c, index, e, n, c);
    case TypeCode_ALPHANUM:
      // Version 3 yields a StringTranslator, versions 4 to 7 an AlphanumTranslator. Version 8
      // arrives here as level 1 and yields a StringTranslator again.
      if (level4) return make<AlphanumTranslator>(c, index, e, n, c.getChopBlanks(), c);
      return make<StringTranslator>(c, index, e, n, c.getChopBlanks(), c);
    case TypeCode_DATE:
      // `level3` decides DATE and TIME: with it they share the classes of DAYDATE and SECONDTIME.
      // DATE is an EvalTypeDateTranslator at version 2 and a DaydateTranslator at version 3.
      if (level3) return make<DaydateTranslator>(c, index, e, n, c);
      return make<EvalTypeDateTranslator>(c, index, e, n, c);
    case TypeCode_TIME:
      if (level3) return make<SecondtimeTranslator>(c, index, e, n, c);
      return make<EvalTypeTimeTranslator>(c, index, e, n, c);
    case TypeCode_TIMESTAMP: return make<TimestampTranslator>(c, index, e, n, c);
    case TypeCode_CLOB:
    case TypeCode_NCLOB:
    case TypeCode_BLOB:
    case TypeCode_LOCATOR:
    case TypeCode_NLOCATOR:
    case TypeCode_TEXT:
      return makeLOBTranslator(index, e, n, c);
    case TypeCode_KUVOSTRUCT: return make<KuvoStructTranslator>(c, index, e, n, c);
    case TypeCode_LONGDATE: return make<LongdateTranslator>(c, index, e, n, c);
    case TypeCode_SECONDDATE: return make<SeconddateTranslator>(c, index, e, n, c);
    case TypeCode_DAYDATE: return make<DaydateTranslator>(c, index, e, n, c);
    case TypeCode_SECONDTIME: return make<SecondtimeTranslator>(c, index, e, n, c);
    default: return nullptr;
  }
}

// Level0 stands for data-format version 0 in every mode, so code under it must look at
// m_parameterMode itself. At other versions the mode picks the table: Input for pure input,
// InputOutput for any other mode value, pure output included.
enum class ParameterTable { Level0, Input, InputOutput };

// The types a server without data format does not know as parameters.
bool unknownAtLevel0(std::uint8_t type) {
  // TABLE is not in the list: version 0 does make a translator for it, even for an input
  // parameter.
  switch (type) {
    case TypeCode_SHORTTEXT:
    case TypeCode_ALPHANUM:
    case TypeCode_TEXT:
    case TypeCode_BINTEXT:
    case TypeCode_BOOLEAN:
    case TypeCode_LONGDATE:
    case TypeCode_SECONDDATE:
    case TypeCode_DAYDATE:
    case TypeCode_SECONDTIME:
    case TypeCode_KUVO_ITAB:
      return true;
    default:
      return false;
  }
}

// Picks the class for one parameter, or returns null for a type the table does not have. The
// refusals of version 0 come first, so a type refused there stays refused even if the string or
// binary converter would serve it.
Translator* parameterOf(ParameterTable table, unsigned index, unsigned outputindex, const RawParameterMetaData& e,
                        const NameBytes& n, TranslatorItem& c) {
  const bool level0 = table == ParameterTable::Level0;
  const bool input = table == ParameterTable::Input;
  const bool inputOutput = table == ParameterTable::InputOutput;
  if (level0 && unknownAtLevel0(e.m_datatype)) return nullptr;
  switch (outputConverterOf(e.m_datatype, ConversionForm::Plain)) {
    case OutputConverterKind::String:
      // A parameter can carry values both ways, so it takes one blank-chopping flag for output,
      // another for input, and the space option; a column takes the first flag alone.
      return make<StringTranslator>(c, index, outputindex, e, n, c.getChopBlanks(), c.getChopBlanksInput(),
                                    c.getSpaceOption(), c);
    case OutputConverterKind::Binary: return make<BinaryTranslator>(c, index, outputindex, e, n, c);
    default: break;
  }
  switch (e.m_datatype) {
    case TypeCode_TINYINT:
      // Input values travel as INT; an output value keeps its own width,
      // which a 4-byte reader would overrun.
      if (input || (level0 && e.m_parameterMode == ParameterMode_input)) {
        // The condition has two halves because `input` is false at version 0, where the mode is
        // read from the entry instead. An input TINYINT becomes an IntTranslator at version 7 by
        // the first half and at version 0 by the second.
        return make<IntTranslator>(c, index, outputindex, e, n, c);
      }
      return make<TinyIntTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_SMALLINT:
      if (input || (level0 && e.m_parameterMode == ParameterMode_input)) {
        return make<IntTranslator>(c, index, outputindex, e, n, c);
      }
      return make<SmallIntTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_INT: return make<IntTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_BIGINT: return make<BigIntTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_DECIMAL: return make<DecimalTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_REAL: return make<RealTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_DOUBLE: return make<DoubleTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_ALPHANUM:
      // The version has no upper bound here, unlike for columns: an output ALPHANUM at version 8
      // still gets the AlphanumTranslator. Input stays with the StringTranslator at every version
      // that accepts the type.
      if (inputOutput && c.getDataFormatVersion() >= 4) {
        return make<AlphanumTranslator>(c, index, outputindex, e, n, c.getChopBlanks(), c.getChopBlanksInput(),
                                        c.getSpaceOption(), c);
      }
      return make<StringTranslator>(c, index, outputindex, e, n, c.getChopBlanks(), c.getChopBlanksInput(),
                                    c.getSpaceOption(), c);
    // An output value of DATE or TIME is its own 4 bytes at every level;
    // the plain translators would read it as an 8-byte timestamp image,
    // the time or date half from past the value. Input is the same.
    case TypeCode_DATE:
      // `inputOutput` is false at version 0, hence the second half. An output DATE gets the
      // EvalType class at versions 0 and 7 alike, an input DATE the plain one at both.
      if (inputOutput || (level0 && e.m_parameterMode != ParameterMode_input)) {
        return make<EvalTypeDateTranslator>(c, index, outputindex, e, n, c);
      }
      return make<DateTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_TIME:
      if (inputOutput || (level0 && e.m_parameterMode != ParameterMode_input)) {
        return make<EvalTypeTimeTranslator>(c, index, outputindex, e, n, c);
      }
      return make<TimeTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_TIMESTAMP: return make<TimestampTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_CLOB:
    case TypeCode_NCLOB:
    case TypeCode_BLOB:
    case TypeCode_LOCATOR:
    case TypeCode_NLOCATOR:
      return makeLOBTranslator(index, outputindex, e, n, c);
    // Version 0 refuses both types at the top, so this point is reached at the other versions. For
    // BINTEXT that is wider than for columns, which need version 6 or 7.
    case TypeCode_TEXT:
    case TypeCode_BINTEXT:
      return makeLOBTranslator(index, outputindex, e, n, c);
    case TypeCode_BOOLEAN:
      return make<BooleanTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_TABLE:
      // `input` is false at version 0, so an input TABLE is made there and refused at the other
      // versions.
      if (input) return nullptr;
      return make<TableTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_KUVOSTREAM: return make<KuvoStreamTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_KUVOSTRUCT: return make<KuvoStructTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_LONGDATE: return make<LongdateTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_SECONDDATE: return make<SeconddateTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_DAYDATE: return make<DaydateTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_SECONDTIME: return make<SecondtimeTranslator>(c, index, outputindex, e, n, c);
    case TypeCode_KUVO_ITAB:
      // The reverse of TABLE: pure input is the one mode accepted. Version 0 was turned away at
      // the top, so `!input` means another mode here.
      if (!input) return nullptr;
      return make<KuvoItabTranslator>(c, index, outputindex, e, n, c);
    default:
      return nullptr;
  }
}

}  // namespace

Translator* makeTranslator(unsigned int index, const RawResultSetMetaData& entry, const ColumnNames& names,
                           TranslatorItem& citem, Error& err) {
  const int version = citem.getDataFormatVersion();
  // Versions 3 to 7 count as they are; each other one falls back to level 1, higher ones too.
  // Versions 0, 2 and 8 all become 1, so a BOOLEAN column is made at version 7 and refused at 6
  // and at 8.
  const int level = version >= 3 && version <= 7 ? version : 1;
  Translator* result = nullptr;
  const std::uint8_t type = entry.m_datatype;
  // BOOLEAN and BINTEXT are tested here because the shared table has no case for them; below their
  // level they run into its default and come back null.
  if (level >= 7 && type == TypeCode_BOOLEAN) {
    result = make<BooleanTranslator>(citem, index, entry, names, citem);
  } else if (level >= 6 && type == TypeCode_BINTEXT) {
    result = makeLOBTranslator(index, entry, names, citem);
  } else {
    // The table sees two thresholds instead of the level. Level 3 passes true and false, which
    // gives a DaydateTranslator for DATE but a StringTranslator for ALPHANUM.
    result = columnOfFullTable(index, entry, names, citem, level >= 3, level >= 4);
  }
  if (result == nullptr) {
    err.setRuntimeError(citem, TROBIX_ERR_UNSUPPORTED_PARAMETERTYPE_II, static_cast<int>(index), static_cast<int>(type));
  }
  return result;
}

Translator* makeTranslator(unsigned int index, unsigned int outputindex, const RawParameterMetaData& entry,
                           const NameBytes& name, TranslatorItem& citem, Error& err) {
  ParameterTable table = ParameterTable::InputOutput;
  // Version 0 is tested before the mode, since its table serves every mode.
  if (citem.getDataFormatVersion() == 0) {
    table = ParameterTable::Level0;
  } else if (entry.m_parameterMode == ParameterMode_input) {
    table = ParameterTable::Input;
  }
  Translator* result = parameterOf(table, index, outputindex, entry, name, citem);
  // parameterOf returns null without recording anything, so this line is what lets the caller rely
  // on an error behind each null result.
  if (result == nullptr) err.setRuntimeError(citem, TROBIX_ERR_UNSUPPORTED_PARAMETERTYPE_I, static_cast<int>(index));
  return result;
}

}  // namespace Conversion
}  // namespace TROBIX

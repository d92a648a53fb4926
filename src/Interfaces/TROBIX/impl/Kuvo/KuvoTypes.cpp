/*
 * Maps a Kuvo type code to its name by direct table lookup, with a fixed text for codes beyond the
 * table.
 */
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace TROBIX {

const char* kuvoTypeName(std::uint8_t code) noexcept {
  static const char* const names[] = {
      "TYPC",       "TYPDATE",    "TYPP",      "TYPTIME",    "TYPX",       "TYPTABH",     "TYPNUM",
      "TYPFLOAT",   "TYPINT",     "TYPINT2",   "TYPINT1",    "TYPW",       "TYP1",        "TYP2",
      "TYPSTRUC1",  "TYPSTRUC2",  "TYPREF",    "TYPOBJ1",    "TYPOBJ2",    "TYPCSTRING",  "TYPXSTRING",
      "TYPFREF",    "TYPIREF",    "TYPDECF16", "TYPDECF34",  "TYPBREF",    "TYPBREFGEN",  "TYPINT8",
      "TYPDAY",     "TYPSEC",     "TYPUTCL",   "TYPUTCS",    "TYPUTCM",    "TYPMIN",      "TYPMONTH",
      "TYPWEEK",    "TYPCDAY",    "TYPnull",   "TYPE_COUNT"};
  // The code is the index, so an entry's place matters. This catches a wrong number of names, but
  // not two that are swapped.
  static_assert(sizeof names / sizeof names[0] == 39, "codes 0 to 38");
  return code < sizeof names / sizeof names[0] ? names[code] : "UNKNOWN KUVO TYPE";
}

}  // namespace TROBIX

// Text forms of the open flags and access rights.

#include "BasisClient/IO/FileAccess/SimpleFile.hpp"

#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"

namespace {

struct FlagName {
  int bit;
  const char* name;
};
// Bit 32 (no lock) is written as MULTI_WRITERS, the case it serves: several
// writers share the file. Bit 4 has no name.
const FlagName kFlagNames[] = {
    {FileAccess::FLAG_ASYNC_DIRECT, "DIRECT"}, {FileAccess::FLAG_MUST_EXIST, "MUST_EXIST"},
    {FileAccess::FLAG_TRUNCATE, "TRUNCATE"},   {FileAccess::FLAG_APPEND, "APPEND"},
    {FileAccess::FLAG_NO_LOCK, "MULTI_WRITERS"},
};

}  // namespace

namespace viz {

ostream& operator<<(ostream& os, FileAccess::Flags flags) {
  bool any = false;
  for (const FlagName& f : kFlagNames) {
    if ((flags & f.bit) == 0) continue;
    if (any) os << "|";
    os << f.name;
    any = true;
  }
  if (!any) os << "<none>";
  return os;
}

ostream& operator<<(ostream& os, FileAccess::AccessRights rights) {
  if (rights == FileAccess::INVALID_ACCESS_RIGHTS) return os << "<INVALID>";
  char text[10];
  const char letters[] = "rwx";
  for (int i = 0; i < 9; ++i) text[i] = (rights & (256 >> i)) != 0 ? letters[i % 3] : '-';
  text[9] = 0;
  return os << text;
}

exception& operator<<(exception& e, FileAccess::Flags flags) {
  buffer_stream<256> text(ios_base::goodbit);
  text.getStream() << flags;
  return e << msgarg_text("flags", text.c_str());
}

exception& operator<<(exception& e, FileAccess::AccessRights rights) {
  buffer_stream<16> text(ios_base::goodbit);
  text.getStream() << rights;
  return e << msgarg_text("accessrights", text.c_str());
}

}  // namespace viz

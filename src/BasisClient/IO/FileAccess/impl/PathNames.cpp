// Path string work of FileAccess: no system calls.

#include <cstring>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/IO/FileAccess/SimpleFile.hpp"
#include "BasisClient/impl/BasisDefines.hpp"

namespace FileAccess {

namespace {

// Length of a text, or PATH_MAX_LENGTH + 1 when it is longer than a path
// may be (such a text is refused, never cut).
std::size_t pathLength(const char* text) {
  // Null counts as empty, and at most 513 characters are looked at.
  return text == nullptr ? 0 : strnlen(text, PATH_MAX_LENGTH + 1);
}

// Raises before anything is written, so a refused join leaves the result as it was.
void checkRelative(const char* sub, std::size_t subLength) {
  if (isRelative(sub, subLength)) return;
  Diagnose::AssertError e(__FILE__, __LINE__, ERR_FILE_GENERIC_ERROR, "isRelative(subPath, subPathLen)");
  e << "Invalid subpath";
  viz::tThrow(e);
}

// The joined length, or 0 for nothing to write; checks the sub path first.
Diagnose::SysRC joinedLength(const char* parent, std::size_t parentLength, const char* sub,
                             std::size_t subLength, std::size_t& total) {
  // pathLength() marks an overlong text with 513, which is refused here; the limit also keeps the
  // sum below far from overflow.
  if (parentLength > PATH_MAX_LENGTH || subLength > PATH_MAX_LENGTH) return ENAMETOOLONG;
  // An empty parent has to leave early: the test of its last character below would read before its
  // start.
  if (parentLength == 0) {
    total = subLength;
    return Diagnose::SYSRC_OK;
  }
  if (subLength == 0) {
    total = parentLength;
    return Diagnose::SYSRC_OK;
  }
  checkRelative(sub, subLength);
  // "/usr" and "lib" give 4 + 1 + 3 = 8; "/usr/" and "lib" give 5 + 0 + 3 = 8.
  total = parentLength + (parent[parentLength - 1] == '/' ? 0 : 1) + subLength;
  return Diagnose::SYSRC_OK;
}

// Needs lengths that joinedLength() has accepted, and decides on the "/" by the same test, so what
// it writes matches total.
void writeJoined(const char* parent, std::size_t parentLength, const char* sub, std::size_t subLength,
                 viz::ostream& result) {
  if (parentLength == 0) {
    if (sub == nullptr) {
      result.setstate(viz::ios_base::badbit);
    } else {
      result.write(sub, static_cast<viz::streamsize>(subLength));
    }
    return;
  }
  result.write(parent, static_cast<viz::streamsize>(parentLength));
  if (subLength == 0) return;
  if (parent[parentLength - 1] != '/') result.put('/');
  result.write(sub, static_cast<viz::streamsize>(subLength));
}

// Finds the split of [p, p + len): path [p, p + pathEnd) (or "/" when
// rootPath), name [p + nameBegin, p + nameEnd).
struct Split {
  bool rootPath = false;
  std::size_t pathEnd = 0;
  std::size_t nameBegin = 0;
  std::size_t nameEnd = 0;
};

// For "/a/b/" the trailing "/" goes, the search back stops at slash = 3, and the result is path
// [0, 2) and name [3, 4).
Split findSplit(const char* p, std::size_t len) {
  Split s;
  while (len > 1 && p[len - 1] == '/') --len;
  // The loop above keeps at least one character, so "//" arrives here as "/": the root with an
  // empty name.
  if (len == 1 && p[0] == '/') {
    s.rootPath = true;
    return s;
  }
  s.nameEnd = len;
  std::size_t slash = len;
  while (slash > 0 && p[slash - 1] != '/') --slash;
  if (slash == 0) return s;  // no "/": all name
  s.nameBegin = slash;
  // The only "/" is the leading one: "/a" must give "/", since an empty path would mean a relative
  // name.
  if (slash == 1) {
    s.rootPath = true;
  } else {
    s.pathEnd = slash - 1;
  }
  return s;
}

}  // namespace

// Goes by length before touching the text, so ("/x", 0) is relative and no terminator is needed.
bool isAbsolute(const char* path, std::size_t length) {
  return path != nullptr && length > 0 && path[0] == '/';
}
bool isAbsolute(const viz::string& path) { return isAbsolute(path.data(), path.size()); }
bool isAbsolute(const char* path) { return isAbsolute(path, pathLength(path)); }
// Exact opposite of isAbsolute(), so a null or empty path is relative.
bool isRelative(const char* path, std::size_t length) { return !isAbsolute(path, length); }
bool isRelative(const viz::string& path) { return !isAbsolute(path); }
bool isRelative(const char* path) { return !isAbsolute(path); }

bool hasPathSeparators(const char* path) { return path != nullptr && std::strchr(path, '/') != nullptr; }

bool equalPath(const viz::string& a, const viz::string& b) {
  std::size_t la = a.size();
  std::size_t lb = b.size();
  // One "/" at most is dropped per side: "/" equals "", but "a/b//" becomes "a/b/" and differs
  // from "a/b".
  if (la > 0 && a[la - 1] == '/') --la;
  if (lb > 0 && b[lb - 1] == '/') --lb;
  return la == lb && std::memcmp(a.data(), b.data(), la) == 0;
}

Diagnose::SysRC joinPath(const char* parent, std::size_t parentLength, const char* sub,
                         std::size_t subLength, viz::ostream& result) {
  std::size_t total = 0;
  const Diagnose::SysRC rc = joinedLength(parent, parentLength, sub, subLength, total);
  if (rc != Diagnose::SYSRC_OK) return rc;
  // total is not limited here, as the stream is the caller's: two parts of 512 may give 1025
  // characters.
  writeJoined(parent, parentLength, sub, subLength, result);
  return Diagnose::SYSRC_OK;
}

Diagnose::SysRC joinPath(const char* parent, const char* sub, viz::ostream& result) {
  return joinPath(parent, pathLength(parent), sub, pathLength(sub), result);
}
Diagnose::SysRC joinPath(const viz::string& parent, const viz::string& sub, viz::ostream& result) {
  return joinPath(parent.data(), parent.size(), sub.data(), sub.size(), result);
}
Diagnose::SysRC joinPath(const viz::string& parent, const char* sub, viz::ostream& result) {
  return joinPath(parent.data(), parent.size(), sub, pathLength(sub), result);
}
Diagnose::SysRC joinPath(const char* parent, const viz::string& sub, viz::ostream& result) {
  return joinPath(parent, pathLength(parent), sub.data(), sub.size(), result);
}

Diagnose::SysRC joinPath(const char* parent, std::size_t parentLength, const char* sub,
                         std::size_t subLength, viz::string& result) {
  std::size_t total = 0;
  Diagnose::SysRC rc = joinedLength(parent, parentLength, sub, subLength, total);
  if (rc != Diagnose::SYSRC_OK) return rc;
  // One place stays for the terminator: 500 + 1 + 10 = 511 fits, 500 + 1 + 11 = 512 does not.
  if (total > PATH_MAX_LENGTH - 1) return ENAMETOOLONG;
  // Built aside and assigned last, so result may be the same string as parent or sub, and keeps
  // its old text on failure.
  viz::buffer_stream<PATH_MAX_LENGTH> joined(viz::ios_base::goodbit);
  writeJoined(parent, parentLength, sub, subLength, joined.getStream());
  result.assign(joined.c_str(), joined.size());
  return Diagnose::SYSRC_OK;
}

Diagnose::SysRC joinPath(const char* parent, const char* sub, viz::string& result) {
  return joinPath(parent, pathLength(parent), sub, pathLength(sub), result);
}
Diagnose::SysRC joinPath(const viz::string& parent, const viz::string& sub, viz::string& result) {
  return joinPath(parent.data(), parent.size(), sub.data(), sub.size(), result);
}
Diagnose::SysRC joinPath(const viz::string& parent, const char* sub, viz::string& result) {
  return joinPath(parent.data(), parent.size(), sub, pathLength(sub), result);
}
Diagnose::SysRC joinPath(const char* parent, const viz::string& sub, viz::string& result) {
  return joinPath(parent, pathLength(parent), sub.data(), sub.size(), result);
}

Diagnose::SysRC splitPath(const char* fullPath, std::size_t length, viz::ostream& path,
                          viz::ostream& name) {
  if (length > PATH_MAX_LENGTH) return ENAMETOOLONG;
  path.clear();
  name.clear();
  // A null fullPath arrives here with length 0 and must leave before pointer arithmetic is done on
  // it.
  if (length == 0) return Diagnose::SYSRC_OK;
  const Split s = findSplit(fullPath, length);
  if (s.rootPath) {
    path.put('/');
  } else {
    path.write(fullPath, static_cast<viz::streamsize>(s.pathEnd));
  }
  name.write(fullPath + s.nameBegin, static_cast<viz::streamsize>(s.nameEnd - s.nameBegin));
  return Diagnose::SYSRC_OK;
}

Diagnose::SysRC splitPath(const char* fullPath, viz::ostream& path, viz::ostream& name) {
  return splitPath(fullPath, pathLength(fullPath), path, name);
}

Diagnose::SysRC splitPath(const viz::string& fullPath, viz::string& path, viz::string& name) {
  const std::size_t length = fullPath.size();
  // Checked before either output is touched, so both keep their text on ENAMETOOLONG.
  if (length > PATH_MAX_LENGTH) return ENAMETOOLONG;
  if (length == 0) {
    path.clear();
    name.clear();
    return Diagnose::SYSRC_OK;
  }
  const char* p = fullPath.data();
  const Split s = findSplit(p, length);
  if (s.rootPath) {
    path.assign("/", 1);
  } else {
    path.assign(p, s.pathEnd);
  }
  // p points into fullPath, which must therefore stay unchanged until this copy is done.
  name.assign(p + s.nameBegin, s.nameEnd - s.nameBegin);
  return Diagnose::SYSRC_OK;
}

}  // namespace FileAccess

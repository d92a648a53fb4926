#pragma once
// Text on the wire is CESU-8 (a supplementary character as two 3-byte
// surrogate halves); SQLite holds UTF-8. Other bytes pass unchanged.

#include <string>

namespace TestServer {

std::string cesu8ToUtf8(const std::string& cesu8);
std::string utf8ToCesu8(const std::string& utf8);

}  // namespace TestServer

#pragma once
// What lies at the path of a key or trust store file. The library opens a
// path blocking: a FIFO there would hold its caller (a connect, before any
// time-out applies), so the path is looked at here first.

namespace Crypto {
namespace X509 {
namespace OpenSSL {

enum class StoreFile { Absent, NotRegular, Regular };

// Opens `path` (null: Absent) without blocking and looks at what it opened;
// nothing is read.
StoreFile storeFileAt(const char* path);

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto

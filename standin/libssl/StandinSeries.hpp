#pragma once
// The version text of one stand-in libssl file, "Standin <series>": the
// only thing its files differ in besides the names they lack, so
// StandinSSL.cpp compiles once for all of them and each file links its own
// StandinSeries.cpp, compiled with its STANDIN_SERIES.

namespace standin_ssl {

// Hidden: no entry of the file's.
extern const char kVersionText[] __attribute__((visibility("hidden")));

}  // namespace standin_ssl

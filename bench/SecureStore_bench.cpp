// Client CPU of resolving a connection key: getLoginInformation runs on the
// connect path of every KEY connection. Stores of 3 records (the key alone)
// and of 300 (the key's three records written last, so every read walks the
// whole file).
#include <string>

#include <benchmark/benchmark.h>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "testsupport/TemporaryHome.hpp"
#include "viz/base/allocator.hpp"

namespace {

void put(const std::string& key, const char* value, bool plain) {
  Tesk_VystQwdlPutRecordAPI* r = Tesk_VystQwdlPutRecordAPIGet();
  r->in_pKey = key.c_str();
  r->in_pValue = value;
  r->in_storePlaintext = plain ? 1 : 0;
  Tesk_VystQwdlPutRecord(r);
  Tesk_VystQwdlPutRecordAPIRelease(r);
}

void BM_GetLoginInformation(benchmark::State& state) {
  TROBIX::testsupport::TemporaryHome home;
  viz::allocator& alloc = viz::allocator::global_allocator();
  viz::string path(alloc);
  SecureStore::UserProfile::getUserProfilePath(path, viz::string("bench", alloc), true);
  Tesk_VystQwdlSetConfiguration("ZYR", path.c_str(), path.c_str());
  const int others = static_cast<int>(state.range(0)) - 3;
  for (int i = 0; i < others / 3; ++i) {
    const std::string k = "ZYR/OTHER" + std::to_string(i) + "/";
    put(k + "DB_CON_ENV", "otherhost:30015", false);
    put(k + "DB_USER", "OTHERUSER", false);
    put(k + "DB_PASSWORD", "otherpassword", false);
  }
  put("ZYR/BENCHKEY/DB_CON_ENV", "localhost:30015", false);
  put("ZYR/BENCHKEY/DB_USER", "SYSTEM", false);
  put("ZYR/BENCHKEY/DB_PASSWORD", "Manager1", false);
  TROBIX::EncodedString env(TROBIX_StringEncodingType::Ascii, alloc), user(TROBIX_StringEncodingType::Ascii, alloc),
      password(TROBIX_StringEncodingType::Ascii, alloc);
  for (auto _ : state) {
    if (!SecureStore::getLoginInformation("benchkey", "bench", env, user, password)) {
      state.SkipWithError("key not found");
      break;
    }
    benchmark::DoNotOptimize(password.buffer());
  }
}
BENCHMARK(BM_GetLoginInformation)->Arg(3)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

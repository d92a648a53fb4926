/*
 * Gives tests direct access to the store's files and wraps the request-based engine calls in
 * single functions. The wrappers follow one pattern: get a request, fill it, run it, copy the
 * results out, release it. Copying comes before the release because the results hang off the
 * request. The fixture sets the engine's process-wide configuration and pause for each test, so
 * tests using it cannot run side by side in one process.
 */
#pragma once
// Test helpers of the store engine's tests: file and byte helpers, and a
// fixture that gives each test a store of its own in a fresh directory
// (the engine's explicit configuration), with short forms of the
// operations. Test-only.

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl_test {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty result, the same as an empty file; use fileExists to
// tell them apart.
inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content; an empty content leaves a file of zero bytes.
inline void writeFile(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  // Two digits and the terminator.
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02x", p[i]);
    out += b;
  }
  return out;
}

// Decoded here rather than with the engine's getBE64, so that a fault in the
// engine's own reading cannot hide in the tests.
inline std::int64_t be64(const unsigned char* p) {
  // Collected unsigned so that the shifts never touch a sign bit. Bytes ending in 01 02 after six
  // zeros give (1 << 8) | 2 = 258.
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}

// Both cuts and fills: padded("ZYR/A", 64) is the key and 59 blanks, the stored form of a short
// key.
inline std::string padded(const std::string& text, std::size_t n) {
  std::string s = text.substr(0, n);
  s.resize(n, ' ');
  return s;
}

// Takes exactly n bytes, zero bytes included, so fixed-width fields can be compared whole.
inline std::string field(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

inline std::string realUserName() {
  const struct passwd* pw = ::getpwuid(::getuid());
  // Falls back to the user number, as environmentInfo does.
  return pw != nullptr ? pw->pw_name : std::to_string(::getuid());
}
inline std::string nodeName() {
  struct utsname un;
  // Cut to 23 characters to match what environmentInfo stores.
  return ::uname(&un) == 0 ? std::string(un.nodename).substr(0, 23) : "<Determination failed>";
}

// On a failed read only rc and text are filled; the other members keep their defaults.
struct ReadResult {
  int rc = 0;
  std::string value;
  Bytes binary;
  bool plain = false;
  bool isBinary = false;
  int keySource = 0;
  std::string text;
  Bytes env;
};

// A store in a fresh directory, configured as the engine's explicit
// configuration.
class StoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vystqwdl-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    m_dir = tmpl;
    Tesk_VystQwdlSetConfiguration("ZYR", m_dir.c_str(), m_dir.c_str());
    // In microseconds: the four pauses of a read that keeps failing take about 4 ms instead of 2.4
    // seconds.
    vystqwdl_setRetryPause(1000);
  }
  void TearDown() override {
    // The hook and the pause belong to the process, not to the fixture, so they are put back for
    // whatever test runs next.
    vystqwdl_setFileStepHook(nullptr);
    vystqwdl_setRetryPause(600000);
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }

  // The middle part of these names is the system name "ZYR" passed in SetUp; change both together.
  std::string data() const { return m_dir + "/QWDL_ZYR.DAT"; }
  std::string keyFile() const { return m_dir + "/QWDL_ZYR.KEY"; }
  std::string lockFile() const { return m_dir + "/QWDL_ZYR.LCK"; }
  std::string dataBackup() const { return m_dir + "/QWDL_ZYR.DA_"; }
  std::string keyBackup() const { return m_dir + "/QWDL_ZYR.KE_"; }

  // Returns the engine's code instead of asserting on it, so that tests can expect failures. A
  // null value deletes the record, which is how remove works.
  static int put(const char* key, const char* value, bool plain = true, std::string* text = nullptr,
                 bool keepLock = false) {
    Tesk_VystQwdlPutRecordAPI* r = Tesk_VystQwdlPutRecordAPIGet();
    EXPECT_NE(nullptr, r);
    r->in_pKey = key;
    r->in_pValue = value;
    r->in_storePlaintext = plain ? 1 : 0;
    r->internalOpaque->in_forgetLockRemoval = keepLock ? 1 : 0;
    Tesk_VystQwdlPutRecord(r);
    const int rc = r->out_pProcessingInfo->rc;
    if (text != nullptr) *text = r->out_pProcessingInfo->pErrorText != nullptr ? r->out_pProcessingInfo->pErrorText : "";
    Tesk_VystQwdlPutRecordAPIRelease(r);
    return rc;
  }
  static int putBinary(const char* key, const Bytes& value, bool plain, std::string* text = nullptr) {
    Tesk_VystQwdlPutRecordAPI* r = Tesk_VystQwdlPutRecordAPIGet();
    r->in_pKey = key;
    r->in_isBinary = 1;
    // The request points into the caller's vector, which must stay unchanged until the call
    // returns.
    r->in_pValueX = value.data();
    r->in_pValueXLen = value.size();
    r->in_storePlaintext = plain ? 1 : 0;
    Tesk_VystQwdlPutRecord(r);
    const int rc = r->out_pProcessingInfo->rc;
    if (text != nullptr) *text = r->out_pProcessingInfo->pErrorText != nullptr ? r->out_pProcessingInfo->pErrorText : "";
    Tesk_VystQwdlPutRecordAPIRelease(r);
    return rc;
  }
  static int remove(const char* key) { return put(key, nullptr); }

  static ReadResult get(const char* key, bool retry = false) {
    ReadResult out;
    Tesk_VystQwdlGetRecordAPI* r = Tesk_VystQwdlGetRecordAPIGet();
    r->in_pKey = key;
    // Repeats are off unless asked for, so a test that expects damage gets the result of a single
    // attempt.
    r->internalOpaque->in_noRepeatForCorruptFile = retry ? 0 : 1;
    Tesk_VystQwdlGetRecord(r);
    out.rc = r->out_pProcessingInfo->rc;
    out.text = r->out_pProcessingInfo->pErrorText != nullptr ? r->out_pProcessingInfo->pErrorText : "";
    // The value and environment pointers are read only after success, since a failed read does not
    // set them.
    if (out.rc == 0) {
      out.plain = r->out_isStoredAsPlaintext == 1;
      out.isBinary = r->out_isBinary == 1;
      // Just one of the two value pointers is set, depending on the binary flag.
      if (out.isBinary) out.binary.assign(r->out_pValueX, r->out_pValueX + r->out_pValueXLen);
      else out.value = r->out_pValue;
      out.keySource = r->internalOpaque->out_keySource;
      // 56 bytes: 8 of time, 24 of user name and 24 of host name.
      out.env.assign(r->internalOpaque->out_pEnvironmentInfo, r->internalOpaque->out_pEnvironmentInfo + 56);
    }
    Tesk_VystQwdlGetRecordAPIRelease(r);
    return out;
  }

  // A key file written out by hand.
  void writeKeyFile(const Bytes& key, unsigned char type = 1) {
    // Bytes 0 to 10 hold the marker, byte 11 the type and bytes 12 to 35 the key; the remaining 56
    // stay zero. The key must have at least 24 bytes.
    Bytes record(92, 0);
    std::memcpy(record.data(), "VystQwdlKey", 11);
    record[11] = type;
    std::memcpy(record.data() + 12, key.data(), 24);
    writeFile(keyFile(), record);
  }

  static Bytes defaultKey() {
    Bytes k(24);
    vystqwdl_clearDefaultKey(k.data());
    return k;
  }
  static Bytes hashKey() {
    Bytes k(16);
    vystqwdl_clearHashKey(k.data());
    return k;
  }

  // Runs the independent reader; its output lines.
  std::string python(const std::string& args) {
    // Error output is merged into the normal output, so a failing script shows its reason in the
    // expectation below.
    const std::string cmd = std::string("python3 ") + SECURESTORE_TESTDATA + "/store_reader.py " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buffer[512];
    while (p != nullptr && std::fgets(buffer, sizeof(buffer), p) != nullptr) out += buffer;
    // A pipe that could not be opened counts as a failure through the -1.
    const int status = p != nullptr ? ::pclose(p) : -1;
    EXPECT_EQ(0, status) << out;
    return out;
  }

  std::string m_dir;
};

// Runs a conversion; its return code, the three counts and the error text.
inline int convertStatus(const unsigned char* oldKey, const unsigned char* newKey, int counts[3], std::string* text = nullptr) {
  // The counts are copied whatever the return code, so a test can check them after a failed
  // conversion too.
  VystQwdlConvertAPI* c = VystQwdlConvertAPIGet();
  c->in_pOldKey = oldKey;
  c->in_pNewKey = newKey;
  VystQwdlConvert(c);
  const int rc = c->out_pProcessingInfo->rc;
  if (text != nullptr) *text = c->out_pProcessingInfo->pErrorText != nullptr ? c->out_pProcessingInfo->pErrorText : "";
  counts[0] = c->out_numberRecordsPlain;
  counts[1] = c->out_numberRecordsSecureReadable;
  counts[2] = c->out_numberRecordsSecureNotReadable;
  VystQwdlConvertAPIRelease(c);
  return rc;
}

}  // namespace vystqwdl_test

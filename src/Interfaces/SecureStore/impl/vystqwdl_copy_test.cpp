#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kardo/src/krn/ha/haxxhmac.h"
#include "kardo/src/krn/vyst/vyststoc.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02x", p[i]);
    out += b;
  }
  return out;
}

std::int64_t be64(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}

std::string padded(const std::string& text, std::size_t n) {
  std::string s = text.substr(0, n);
  s.resize(n, ' ');
  return s;
}

std::string field(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string realUserName() {
  const struct passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr ? pw->pw_name : std::to_string(::getuid());
}
std::string nodeName() {
  struct utsname un;
  return ::uname(&un) == 0 ? std::string(un.nodename).substr(0, 23) : "<Determination failed>";
}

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

}  // namespace

// A store in a fresh directory, configured as the engine's explicit
// configuration.
class StoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/vystqwdl-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    m_dir = tmpl;
    Tesk_VystQwdlSetConfiguration("ZYR", m_dir.c_str(), m_dir.c_str());
    vystqwdl_setRetryPause(1000);
  }
  void TearDown() override {
    vystqwdl_setFileStepHook(nullptr);
    vystqwdl_setRetryPause(600000);
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }

  std::string data() const { return m_dir + "/QWDL_ZYR.DAT"; }
  std::string keyFile() const { return m_dir + "/QWDL_ZYR.KEY"; }
  std::string lockFile() const { return m_dir + "/QWDL_ZYR.LCK"; }
  std::string dataBackup() const { return m_dir + "/QWDL_ZYR.DA_"; }
  std::string keyBackup() const { return m_dir + "/QWDL_ZYR.KE_"; }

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
    r->internalOpaque->in_noRepeatForCorruptFile = retry ? 0 : 1;
    Tesk_VystQwdlGetRecord(r);
    out.rc = r->out_pProcessingInfo->rc;
    out.text = r->out_pProcessingInfo->pErrorText != nullptr ? r->out_pProcessingInfo->pErrorText : "";
    if (out.rc == 0) {
      out.plain = r->out_isStoredAsPlaintext == 1;
      out.isBinary = r->out_isBinary == 1;
      if (out.isBinary) out.binary.assign(r->out_pValueX, r->out_pValueX + r->out_pValueXLen);
      else out.value = r->out_pValue;
      out.keySource = r->internalOpaque->out_keySource;
      out.env.assign(r->internalOpaque->out_pEnvironmentInfo, r->internalOpaque->out_pEnvironmentInfo + 56);
    }
    Tesk_VystQwdlGetRecordAPIRelease(r);
    return out;
  }

  // A key file written out by hand.
  void writeKeyFile(const Bytes& key, unsigned char type = 1) {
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
    const std::string cmd = std::string("python3 ") + SECURESTORE_TESTDATA + "/store_reader.py " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buffer[512];
    while (p != nullptr && std::fgets(buffer, sizeof(buffer), p) != nullptr) out += buffer;
    const int status = p != nullptr ? ::pclose(p) : -1;
    EXPECT_EQ(0, status) << out;
    return out;
  }

  std::string m_dir;
};

// ---- Layouts, field by field ----

TEST_F(StoreTest, PlainRecordBytes) {
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(0, put("ZYR/A/B", "abc"));
  const std::time_t after = std::time(nullptr);
  const Bytes f = readFile(data());
  ASSERT_EQ(179u, f.size());
  EXPECT_EQ("VystQwdlData", field(&f[0], 12));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0xB3, 0x01, 0, 0, 0, 0, 0, 0, 0}), Bytes(f.begin() + 12, f.begin() + 24));
  EXPECT_EQ(padded("ZYR/A/B", 64), field(&f[24], 64));
  const std::int64_t t = be64(&f[24 + 64]);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(padded(realUserName(), 24), field(&f[24 + 72], 24));
  EXPECT_EQ(padded(nodeName(), 24), field(&f[24 + 96], 24));
  EXPECT_EQ((Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(f.begin() + 144, f.begin() + 156));
  EXPECT_EQ("abc", field(&f[176], 3));
  // The hash is checked by the independent reader.
  EXPECT_EQ("ZYR/A/B\t0\t1\t0\t616263\n",
            python("verify " + data() + " " + hex(hashKey().data(), 16) + " " + hex(defaultKey().data(), 24)));
}

TEST_F(StoreTest, EncryptedRecordClearBlock) {
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  writeKeyFile(key);
  ASSERT_EQ(0, put("ZYR/K/PW", "abc", false));
  const Bytes f = readFile(data());
  ASSERT_EQ(304u, f.size());
  EXPECT_EQ((Bytes{0x00, 0x00, 0x01, 0x30, 0x01}), Bytes(f.begin() + 12, f.begin() + 17));
  EXPECT_EQ(0, f[24 + 121]);  // encrypted
  Bytes block(f.begin() + 176, f.end());
  VystPDecrypt(key.data(), 24, block.data(), 128, nullptr);
  EXPECT_EQ((Bytes{0, 0, 0, 3}), Bytes(block.begin() + 8, block.begin() + 12));
  EXPECT_EQ("abc", field(&block[32], 3));
  EXPECT_EQ("ZYR/K/PW\t0\t0\t0\t616263\n",
            python("verify " + data() + " " + hex(hashKey().data(), 16) + " " + hex(key.data(), 24)));
  // Same value again: fresh random bytes, a different block.
  ASSERT_EQ(0, put("ZYR/K/PW", "abc", false));
  const Bytes g = readFile(data());
  EXPECT_NE(Bytes(f.begin() + 176, f.end()), Bytes(g.begin() + 304 + 176, g.end()));
  EXPECT_EQ("abc", get("ZYR/K/PW").value);
}

TEST_F(StoreTest, EncryptedLengthsRoundUpTo128) {
  struct Case {
    std::size_t n;
    std::size_t payload;
  };
  for (const Case& c : {Case{0, 128}, Case{96, 128}, Case{97, 256}, Case{128, 256}}) {
    SCOPED_TRACE(c.n);
    ::unlink(data().c_str());
    const std::string value(c.n, 'v');
    ASSERT_EQ(0, put("ZYR/L", value.c_str(), false));
    EXPECT_EQ(176 + c.payload, readFile(data()).size());
    const ReadResult r = get("ZYR/L");
    EXPECT_EQ(value, r.value);
    EXPECT_FALSE(r.plain);
    EXPECT_EQ(2, r.keySource);
  }
}

TEST_F(StoreTest, IndependentWriterIsReadByTheEngine) {
  const Bytes key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  writeKeyFile(key);
  const std::string keys = hex(hashKey().data(), 16) + " " + hex(key.data(), 24);
  python("append " + data() + " " + keys + " ZYR/X/PLAIN hello 1");
  python("append " + data() + " " + keys + " ZYR/X/SECRET s3cr3t 0");
  ReadResult r = get("ZYR/X/PLAIN");
  EXPECT_EQ(0, r.rc) << r.text;
  EXPECT_EQ("hello", r.value);
  r = get("ZYR/X/SECRET");
  EXPECT_EQ(0, r.rc) << r.text;
  EXPECT_EQ("s3cr3t", r.value);
  EXPECT_EQ(1, r.keySource);
}

TEST_F(StoreTest, KeyAndLockFileBytes) {
  ASSERT_EQ(0, put("ZYR/A", "1", true, nullptr, true));  // leaves its lock behind
  const Bytes lock = readFile(lockFile());
  ASSERT_EQ(70u, lock.size());
  EXPECT_EQ("VystQwdlLock", field(&lock[0], 12));
  EXPECT_EQ(1, lock[12]);
  EXPECT_EQ(1, lock[13]);
  EXPECT_LE(std::llabs(be64(&lock[14]) - static_cast<std::int64_t>(std::time(nullptr))), 5);
  EXPECT_EQ(padded(realUserName(), 24), field(&lock[22], 24));
  EXPECT_EQ(padded(nodeName(), 24), field(&lock[46], 24));
  ::unlink(lockFile().c_str());

  VystQwdlConvertAPI* c = VystQwdlConvertAPIGet();
  const Bytes newKey(24, 0x5A);
  c->in_pNewKey = newKey.data();
  VystQwdlConvert(c);
  EXPECT_EQ(0, c->out_pProcessingInfo->rc);
  VystQwdlConvertAPIRelease(c);
  const Bytes k = readFile(keyFile());
  ASSERT_EQ(92u, k.size());
  EXPECT_EQ("VystQwdlKey", field(&k[0], 11));
  EXPECT_EQ(1, k[11]);
  EXPECT_EQ(newKey, Bytes(k.begin() + 12, k.begin() + 36));
  EXPECT_EQ(padded(realUserName(), 24), field(&k[44], 24));
}

// ---- Key and value rules ----

TEST_F(StoreTest, KeyRules) {
  struct Case {
    std::string key;
    int rc;
    const char* text;
  };
  const Case cases[] = {
      {std::string(64, 'A').replace(1, 1, "/"), 0, ""},
      {std::string(65, 'A').replace(1, 1, "/"), -1, "is longer than the permitted length of 64 characters"},
      {"ZYR/lower", -1, "contains illegal character at index 4"},
      {"ZYR/A-B", -1, "contains illegal character at index 5"},
      {"NOSLASH", -1, "either does not contain a \"/\""},
      {"/FIRST", -1, "either does not contain a \"/\""},
      {"A_1/2", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string text;
    EXPECT_EQ(c.rc, put(c.key.c_str(), "v", true, &text));
    EXPECT_NE(std::string::npos, text.find(c.text)) << text;
  }
}

TEST_F(StoreTest, ValueLimits) {
  struct Case {
    const char* name;
    bool binary;
    bool plain;
    std::size_t n;
    int rc;
  };
  const Case cases[] = {
      {"plain text at limit", false, true, 32768, 0},   {"plain text beyond", false, true, 32769, 2},
      {"secret text at limit", false, false, 128, 0},   {"secret text beyond", false, false, 129, 2},
      {"plain binary at limit", true, true, 32768, 0},  {"plain binary beyond", true, true, 32769, 2},
      {"secret binary at limit", true, false, 128, 0},  {"secret binary beyond", true, false, 129, 2},
      {"secret binary empty", true, false, 0, 0},       {"plain text empty", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    int rc;
    if (c.binary) {
      rc = putBinary("ZYR/V", Bytes(c.n, 0x01), c.plain, &text);
    } else {
      rc = put("ZYR/V", std::string(c.n, 'x').c_str(), c.plain, &text);
    }
    EXPECT_EQ(c.rc, rc) << text;
    if (c.rc == 0) {
      const ReadResult r = get("ZYR/V");
      EXPECT_EQ(c.n, c.binary ? r.binary.size() : r.value.size());
    }
  }
}

TEST_F(StoreTest, KeyStoreDetection) {
  auto der = [](std::initializer_list<unsigned char> head, std::size_t n) {
    Bytes v(n, 0xAB);
    std::copy(head.begin(), head.end(), v.begin());
    return v;
  };
  struct Case {
    const char* name;
    Bytes value;
    int rc;
  };
  const Case cases[] = {
      {"0x81 length 0xC5 over 200 bytes", der({0x30, 0x81, 0xC5}, 200), 0},
      {"0x81 with another length", der({0x30, 0x81, 0xC4}, 200), 2},
      {"0x82 two-byte length", der({0x30, 0x82, 0x01, 0x2C}, 304), 0},
      {"0x82 wrong length", der({0x30, 0x82, 0x01, 0x2D}, 304), 2},
      {"0x83 three-byte length", der({0x30, 0x83, 0x00, 0x7F, 0xFB}, 32768), 0},
      {"0x83 beyond the limit", der({0x30, 0x83, 0x00, 0x7F, 0xFC}, 32769), 2},
      {"short form, whole value", der({0x30, 0x7E}, 128), 0},
      {"no sequence", der({0x31, 0x81, 0xC5}, 200), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(c.rc, putBinary("ZYR/PSE", c.value, false, &text)) << text;
    if (c.rc == 0) {
      EXPECT_EQ(c.value, get("ZYR/PSE").binary);
    }
  }
}

TEST_F(StoreTest, WriteTwiceReadsTheSecondAndDeletes) {
  EXPECT_EQ(1, get("ZYR/A").rc);
  EXPECT_NE(std::string::npos, get("ZYR/A").text.find("cannot be opened for read"));
  ASSERT_EQ(0, put("ZYR/A", "one"));
  ASSERT_EQ(0, put("ZYR/B", "other"));
  ASSERT_EQ(0, put("ZYR/A", "two"));
  EXPECT_EQ("two", get("ZYR/A").value);
  const Bytes f = readFile(data());
  EXPECT_EQ(1, f[144]);  // the first record is marked deleted
  EXPECT_EQ(0, remove("ZYR/A"));
  const ReadResult gone = get("ZYR/A");
  EXPECT_EQ(1, gone.rc);
  EXPECT_NE(std::string::npos, gone.text.find("Record with key \"ZYR/A\" not found in secure storage"));
  EXPECT_EQ(1, remove("ZYR/A"));
  EXPECT_EQ(1, remove("zyr/bad key"));  // deletions test only the length
  EXPECT_EQ("other", get("ZYR/B").value);
  EXPECT_FALSE(fileExists(lockFile()));
}

// ---- Lock ----

TEST_F(StoreTest, ForeignLockAndDamagedLocks) {
  ASSERT_EQ(0, put("ZYR/A", "1", true, nullptr, true));
  std::string text;
  EXPECT_EQ(3, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("Update of the secure storage is locked for update by user \"" +
                                         realUserName() + "\" from host \"" + nodeName() + "\" since \""))
      << text;
  EXPECT_NE(std::string::npos, text.find("  UTC\"")) << text;
  EXPECT_EQ("1", get("ZYR/A").value);

  Bytes lock = readFile(lockFile());
  lock[13] = 0;
  writeFile(lockFile(), lock);
  EXPECT_EQ(3, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("locked for read")) << text;

  struct Case {
    const char* name;
    Bytes content;
    const char* text;
  };
  Bytes badPreamble = lock;
  badPreamble[0] = 'X';
  Bytes badType = lock;
  badType[12] = 2;
  const Case cases[] = {
      {"12 bytes", Bytes(lock.begin(), lock.begin() + 12), "has unexpected length 12 instead of 70"},
      {"69 bytes", Bytes(lock.begin(), lock.begin() + 69), "has unexpected length 69 instead of 70"},
      {"71 bytes", [&] { Bytes b = lock; b.push_back(0); return b; }(), "has unexpected length 71 instead of 70"},
      {"preamble", badPreamble, "has unexpected content"},
      {"type", badType, "has unexpected content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(lockFile(), c.content);
    EXPECT_EQ(-6, put("ZYR/A", "2", true, &text));
    EXPECT_NE(std::string::npos, text.find(c.text)) << text;
    VystQwdlRemoveLockAPI* r = VystQwdlRemoveLockAPIGet();
    VystQwdlRemoveLock(r);
    EXPECT_EQ(-6, r->out_pProcessingInfo->rc);
    VystQwdlRemoveLockAPIRelease(r);
    EXPECT_TRUE(fileExists(lockFile()));
  }
}

TEST_F(StoreTest, ForcedLockRemoval) {
  VystQwdlRemoveLockAPI* r = VystQwdlRemoveLockAPIGet();
  VystQwdlRemoveLock(r);
  EXPECT_EQ(-7, r->out_pProcessingInfo->rc);
  EXPECT_NE(nullptr, std::strstr(r->out_pProcessingInfo->pErrorText, "currently not locked"));
  VystQwdlRemoveLockAPIRelease(r);
  EXPECT_FALSE(fileExists(lockFile()));

  ASSERT_EQ(0, put("ZYR/A", "1", true, nullptr, true));
  r = VystQwdlRemoveLockAPIGet();
  VystQwdlRemoveLock(r);
  EXPECT_EQ(0, r->out_pProcessingInfo->rc);
  EXPECT_EQ(nullptr, r->out_pProcessingInfo->pErrorText);
  VystQwdlRemoveLockAPIRelease(r);
  EXPECT_FALSE(fileExists(lockFile()));
  EXPECT_EQ(0, put("ZYR/A", "2"));
}

// Four writer processes, each with its own keys, and readers beside them.
TEST_F(StoreTest, ForkedWritersAndReaders) {
  const int kWriters = 4, kRounds = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters + 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      if (w < kWriters) {
        for (int round = 0; round < kRounds; ++round) {
          for (int k = 0; k < 2; ++k) {
            const std::string key = "ZYR/W" + std::to_string(w) + "/K" + std::to_string(k);
            const std::string value = std::to_string(round);
            int rc;
            while ((rc = put(key.c_str(), value.c_str())) == 3) ::usleep(100);
            if (rc != 0) {
              std::fprintf(stderr, "writer %d: %d\n", w, rc);
              ++failures;
            }
          }
        }
      } else {
        for (int i = 0; i < 200; ++i) {
          const int rc = get(("ZYR/W" + std::to_string(i % kWriters) + "/K0").c_str(), true).rc;
          if (rc != 0 && rc != 1) {
            std::fprintf(stderr, "reader: %d\n", rc);
            ++failures;
          }
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  ASSERT_EQ(0, l->out_pProcessingInfo->rc);
  EXPECT_EQ(static_cast<std::size_t>(kWriters * 2), l->out_numberActiveRecords);
  EXPECT_EQ(static_cast<std::size_t>(kWriters * 2 * (kRounds - 1)), l->out_numberDeletedRecords);
  VystQwdlListRecordsAPIRelease(l);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(std::to_string(kRounds - 1), get(("ZYR/W" + std::to_string(w) + "/K" + std::to_string(k)).c_str()).value);
    }
  }
}

// ---- Damage and crashes ----

TEST_F(StoreTest, TornTailEveryLength) {
  ASSERT_EQ(0, put("ZYR/A", "first"));
  ASSERT_EQ(0, put("ZYR/B", "second", false));
  const std::size_t good = readFile(data()).size();
  ASSERT_EQ(0, put("ZYR/C", "third"));
  const Bytes full = readFile(data());
  for (std::size_t cut = good + 1; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    writeFile(data(), Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ("first", get("ZYR/A").value);
    EXPECT_EQ("second", get("ZYR/B").value);
    const int rc = get("ZYR/C").rc;
    EXPECT_TRUE(rc == 1 || rc == -6) << rc;
    ASSERT_EQ(0, put("ZYR/D", "fourth"));
    EXPECT_EQ(good + 176 + 6, readFile(data()).size());
    EXPECT_EQ("first", get("ZYR/A").value);
    EXPECT_EQ("second", get("ZYR/B").value);
    EXPECT_EQ("fourth", get("ZYR/D").value);
  }
}

TEST_F(StoreTest, DamagedRecords) {
  ASSERT_EQ(0, put("ZYR/A", "value"));
  const Bytes good = readFile(data());
  struct Case {
    const char* name;
    std::size_t offset;
    unsigned char byte;
    const char* text;
  };
  const Case cases[] = {
      {"preamble", 0, 'X', "does not start with preamble"},
      {"length above the limit", 12, 0xFF, "exceeds the maximum expected record length"},
      {"type", 16, 2, "Record type indicator 2"},
      {"payload byte", 176, 'X', "Checksum over data header and payload incorrect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    b[c.offset] = c.byte;
    writeFile(data(), b);
    const ReadResult r = get("ZYR/A");
    EXPECT_EQ(-6, r.rc);
    EXPECT_NE(std::string::npos, r.text.find(c.text)) << r.text;
    std::string text;
    if (c.offset < 176) {
      EXPECT_EQ(-6, put("ZYR/B", "x", true, &text));  // writers keep damage as damage
    }
  }
  // 98,641 in the length field.
  Bytes b = good;
  b[12] = 0x00, b[13] = 0x01, b[14] = 0x81, b[15] = 0x51;
  writeFile(data(), b);
  EXPECT_NE(std::string::npos, get("ZYR/A").text.find("(98641) exceeds the maximum expected record length (98640)"));
  // Stray trailing bytes are ignored by readers.
  b = good;
  b.insert(b.end(), 23, 'z');
  writeFile(data(), b);
  EXPECT_EQ("value", get("ZYR/A").value);
}

TEST_F(StoreTest, ReadRetriesOnDamageAndChainsTheMessages) {
  ASSERT_EQ(0, put("ZYR/A", "value"));
  Bytes b = readFile(data());
  b[180] ^= 1;
  writeFile(data(), b);
  const ReadResult r = get("ZYR/A", true);
  EXPECT_EQ(-6, r.rc);
  EXPECT_EQ(0u, r.text.find("Checksum over data header and payload incorrect <-- Waiting cycle number 4 for 600ms, "
                            "then retrying <-- Checksum over data header and payload incorrect <-- Waiting cycle "
                            "number 3"))
      << r.text;
}

namespace {
int dieAfterAppend(const char* step, const char*) {
  if (std::strcmp(step, "appended") == 0) ::_exit(0);
  return 0;
}
int failAppend(const char* step, const char*) { return std::strcmp(step, "append") == 0 ? 1 : 0; }
}  // namespace

TEST_F(StoreTest, CrashBetweenAppendAndMarkKeepsTheOldValue) {
  ASSERT_EQ(0, put("ZYR/A", "old"));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    vystqwdl_setFileStepHook(&dieAfterAppend);
    put("ZYR/A", "new");
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("old", get("ZYR/A").value);
  ::unlink(lockFile().c_str());  // the dead writer's lock
  ASSERT_EQ(0, put("ZYR/A", "newer"));
  EXPECT_EQ("newer", get("ZYR/A").value);
  VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  EXPECT_EQ(1u, l->out_numberActiveRecords);
  EXPECT_EQ(2u, l->out_numberDeletedRecords);
  VystQwdlListRecordsAPIRelease(l);
}

TEST_F(StoreTest, FailedAppendLosesNothing) {
  ASSERT_EQ(0, put("ZYR/A", "old"));
  const Bytes before = readFile(data());
  vystqwdl_setFileStepHook(&failAppend);
  std::string text;
  EXPECT_EQ(-3, put("ZYR/A", "new", true, &text));
  EXPECT_NE(std::string::npos, text.find("EOF at writing record data"));
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_EQ(before, readFile(data()));
  EXPECT_EQ("old", get("ZYR/A").value);
  EXPECT_FALSE(fileExists(lockFile()));
}

// ---- Keys: wrong key, listing, conversion ----

TEST_F(StoreTest, WrongKeyStates) {
  const Bytes keyA(24, 0x11), keyB(24, 0x22);
  writeKeyFile(keyA);
  ASSERT_EQ(0, put("ZYR/S", "secret", false));
  ASSERT_EQ(0, put("ZYR/P", "plain"));
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int secretRc;
    int plainRc;
    int secretStatus;
  };
  const Case cases[] = {
      {"absent", [&] { ::unlink(keyFile().c_str()); }, -5, 0, 5},
      {"empty", [&] { writeFile(keyFile(), {}); }, -5, 0, 5},
      {"short", [&] { writeFile(keyFile(), Bytes(91, 1)); }, -6, -6, -6},
      {"wrong type", [&] { writeKeyFile(keyA, 2); }, -6, -6, -6},
      {"another key", [&] { writeKeyFile(keyB); }, -5, 0, 5},
      {"the right key", [&] { writeKeyFile(keyA); }, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const ReadResult s = get("ZYR/S");
    EXPECT_EQ(c.secretRc, s.rc) << s.text;
    if (c.secretRc == -5) {
      EXPECT_NE(std::string::npos, s.text.find("Record \"ZYR/S\" was inserted with an encryption key that was different"));
      EXPECT_TRUE(s.value.empty());
    }
    if (c.secretRc == 0) {
      EXPECT_EQ(1, s.keySource);
    }
    EXPECT_EQ(c.plainRc, get("ZYR/P").rc);
    VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
    VystQwdlListRecords(l);
    if (c.secretStatus < 0) {
      EXPECT_EQ(c.secretStatus, l->out_pProcessingInfo->rc);
    } else {
      ASSERT_EQ(0, l->out_pProcessingInfo->rc);
      ASSERT_EQ(2u, l->out_numberActiveRecords);
      EXPECT_STREQ("ZYR/S", l->out_pRecords[0].pKey);
      EXPECT_EQ(c.secretStatus, l->out_pRecords[0].status);
      EXPECT_EQ(1, l->out_pRecords[1].status);
      EXPECT_EQ(nullptr, l->out_pRecords[2].pKey);  // the spare line
    }
    VystQwdlListRecordsAPIRelease(l);
  }
}

TEST_F(StoreTest, ListingWithoutDataFileAndWithDeletedRecords) {
  VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  EXPECT_EQ(0, l->out_pProcessingInfo->rc);
  EXPECT_EQ(0u, l->out_numberActiveRecords);
  EXPECT_EQ(0u, l->out_numberDeletedRecords);
  EXPECT_EQ(data(), l->out_pDatafile);
  VystQwdlListRecordsAPIRelease(l);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(0, put("ZYR/A", "1"));
  ASSERT_EQ(0, putBinary("ZYR/A", Bytes{1, 2}, false));
  l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  ASSERT_EQ(1u, l->out_numberActiveRecords);
  EXPECT_EQ(1u, l->out_numberDeletedRecords);
  EXPECT_EQ(4, l->out_pRecords[0].status);
  EXPECT_GE(l->out_pRecords[0].lastUpdated, before);
  VystQwdlListRecordsAPIRelease(l);
}

namespace {
int convertStatus(const unsigned char* oldKey, const unsigned char* newKey, int counts[3], std::string* text = nullptr) {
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
}  // namespace

TEST_F(StoreTest, ConversionDropsDeletedAndReencrypts) {
  ASSERT_EQ(0, put("ZYR/A", "a1", false));
  ASSERT_EQ(0, put("ZYR/A", "a2", false));
  ASSERT_EQ(0, put("ZYR/P", "plain"));
  ASSERT_EQ(0, remove("ZYR/P"));
  ASSERT_EQ(0, put("ZYR/Q", "q"));
  const Bytes newKey(24, 0x77);
  int counts[3];
  ASSERT_EQ(0, convertStatus(nullptr, newKey.data(), counts));
  EXPECT_EQ(1, counts[0]);
  EXPECT_EQ(1, counts[1]);
  EXPECT_EQ(0, counts[2]);
  EXPECT_EQ(304u + 177u, readFile(data()).size());
  const ReadResult a = get("ZYR/A");
  EXPECT_EQ("a2", a.value);
  EXPECT_EQ(1, a.keySource);
  EXPECT_EQ("q", get("ZYR/Q").value);
  EXPECT_FALSE(fileExists(dataBackup()));
  EXPECT_FALSE(fileExists(keyBackup()));
  EXPECT_FALSE(fileExists(lockFile()));
  EXPECT_EQ("ZYR/A\t0\t0\t0\t6132\nZYR/Q\t0\t1\t0\t71\n",
            python("verify " + data() + " " + hex(hashKey().data(), 16) + " " + hex(newKey.data(), 24)));
  // Without a new key: encrypted afresh under the current key.
  const Bytes before = readFile(data());
  ASSERT_EQ(0, convertStatus(nullptr, nullptr, counts));
  EXPECT_NE(before, readFile(data()));
  EXPECT_EQ("a2", get("ZYR/A").value);
}

TEST_F(StoreTest, ConversionKeepsUnreadableRecords) {
  writeKeyFile(Bytes(24, 0x11));
  ASSERT_EQ(0, put("ZYR/LOST", "x", false));
  writeKeyFile(Bytes(24, 0x22));
  ASSERT_EQ(0, put("ZYR/KNOWN", "y", false));
  int counts[3];
  const Bytes newKey(24, 0x33);
  ASSERT_EQ(0, convertStatus(nullptr, newKey.data(), counts));
  EXPECT_EQ(1, counts[1]);
  EXPECT_EQ(1, counts[2]);
  EXPECT_EQ("y", get("ZYR/KNOWN").value);
  EXPECT_EQ(-5, get("ZYR/LOST").rc);
  // With the lost key as migration key it is readable again.
  const Bytes lost(24, 0x11);
  ASSERT_EQ(0, convertStatus(lost.data(), nullptr, counts));
  EXPECT_EQ(2, counts[1]);
  EXPECT_EQ("x", get("ZYR/LOST").value);
}

TEST_F(StoreTest, ConversionWithOnlyUnreadableRecordsChangesNothing) {
  writeKeyFile(Bytes(24, 0x11));
  ASSERT_EQ(0, put("ZYR/LOST", "x", false));
  writeKeyFile(Bytes(24, 0x22));
  const Bytes dataBefore = readFile(data()), keyBefore = readFile(keyFile());
  int counts[3];
  const Bytes newKey(24, 0x33);
  std::string text;
  EXPECT_EQ(-5, convertStatus(nullptr, newKey.data(), counts, &text));
  EXPECT_NE(std::string::npos, text.find("No encrypted record in the secure storage could be successfully converted"));
  EXPECT_EQ(dataBefore, readFile(data()));
  EXPECT_EQ(keyBefore, readFile(keyFile()));
  EXPECT_FALSE(fileExists(dataBackup()));
  EXPECT_FALSE(fileExists(keyBackup()));  // else every later write would fail
  EXPECT_EQ(0, put("ZYR/NEXT", "z"));
}

namespace {
std::string g_failStep;
int failAt(const char* step, const char*) { return g_failStep == step ? 1 : 0; }
int g_renames = 0;
int failSecondRename(const char* step, const char*) { return std::strcmp(step, "rename") == 0 && ++g_renames == 2; }
}  // namespace

TEST_F(StoreTest, ConversionFailuresLeaveTheFilesAsTheyWere) {
  ASSERT_EQ(0, put("ZYR/A", "secret", false));
  ASSERT_EQ(0, put("ZYR/B", "plain"));
  writeFile(keyFile(), {});  // the default key, with a key file to back up
  const Bytes dataBefore = readFile(data()), keyBefore = readFile(keyFile());
  const Bytes newKey(24, 0x44);
  for (const char* step : {"backup", "temporary", "keyfile", "rename"}) {
    SCOPED_TRACE(step);
    g_failStep = step;
    vystqwdl_setFileStepHook(&failAt);
    int counts[3];
    EXPECT_EQ(-3, convertStatus(nullptr, newKey.data(), counts));
    vystqwdl_setFileStepHook(nullptr);
    EXPECT_EQ(dataBefore, readFile(data()));
    EXPECT_EQ(keyBefore, readFile(keyFile()));
    EXPECT_FALSE(fileExists(dataBackup()));
    EXPECT_FALSE(fileExists(keyBackup()));
    EXPECT_FALSE(fileExists(lockFile()));
  }
  g_renames = 0;
  vystqwdl_setFileStepHook(&failSecondRename);  // the data file is in place, the key file is not
  int counts[3];
  EXPECT_EQ(-3, convertStatus(nullptr, newKey.data(), counts));
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_EQ(dataBefore, readFile(data()));
  EXPECT_EQ(keyBefore, readFile(keyFile()));
  EXPECT_EQ("secret", get("ZYR/A").value);
  // An unwritable directory.
  if (::geteuid() != 0) {
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0500));
    EXPECT_EQ(-3, convertStatus(nullptr, newKey.data(), counts));
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0700));
    EXPECT_EQ(dataBefore, readFile(data()));
    EXPECT_EQ(keyBefore, readFile(keyFile()));
  }
}

TEST_F(StoreTest, LeftoverBackupsBlockWrites) {
  ASSERT_EQ(0, put("ZYR/A", "1"));
  writeFile(dataBackup(), {});
  std::string text;
  EXPECT_EQ(-6, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("The data file backup at location \"" + dataBackup() + "\" exists"));
  ::unlink(dataBackup().c_str());
  writeFile(keyBackup(), {});
  EXPECT_EQ(-6, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("restored as key file"));
  int counts[3];
  EXPECT_EQ(-6, convertStatus(nullptr, nullptr, counts));
}

namespace {
std::vector<std::string> g_seen;
std::string g_dir;
int recordModes(const char*, const char*) {
  const std::string cmd = "find '" + g_dir + "' -type f -printf '%m %f\\n'";
  FILE* p = ::popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof(line), p) != nullptr) g_seen.push_back(line);
  if (p != nullptr) ::pclose(p);
  return 0;
}
}  // namespace

TEST_F(StoreTest, EveryFileIsPrivateWhateverTheUmask) {
  const mode_t old = ::umask(0);
  g_dir = m_dir;
  g_seen.clear();
  vystqwdl_setFileStepHook(&recordModes);
  EXPECT_EQ(0, put("ZYR/A", "1", false));
  EXPECT_EQ(0, put("ZYR/A", "2", false));
  const Bytes newKey(24, 0x55);
  int counts[3];
  EXPECT_EQ(0, convertStatus(nullptr, newKey.data(), counts));
  EXPECT_EQ(0, convertStatus(nullptr, newKey.data(), counts));  // now with a key file to back up
  vystqwdl_setFileStepHook(nullptr);
  ::umask(old);
  std::vector<std::string> names;
  for (const std::string& line : g_seen) {
    EXPECT_EQ(0u, line.find("600 ")) << line;
    names.push_back(line.substr(4));
  }
  auto seen = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name + "\n") != names.end();
  };
  EXPECT_TRUE(seen("QWDL_ZYR.DAT"));
  EXPECT_TRUE(seen("QWDL_ZYR.LCK"));
  EXPECT_TRUE(seen("QWDL_ZYR.DA_"));
  EXPECT_TRUE(seen("QWDL_ZYR.KE_"));
  EXPECT_TRUE(seen("QWDL_ZYR.DAT.tmp"));
  EXPECT_TRUE(seen("QWDL_ZYR.KEY.tmp"));
  struct stat st;
  ASSERT_EQ(0, ::stat(keyFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
}

// ---- Configuration, messages, memory ----

namespace {
std::vector<std::string> g_trace;
void collect(int level, const char* text) { g_trace.push_back(std::to_string(level) + " " + text); }
}  // namespace

TEST_F(StoreTest, TraceCallbackAndMemoryCheck) {
  g_trace.clear();
  VystQwdlSetTraceCallback(&collect, 2);
  vystqwdl_activateMemoryCheck(1);
  ASSERT_EQ(0, put("ZYR/A", "1"));
  EXPECT_EQ("1", get("ZYR/A").value);
  EXPECT_EQ(0, vystqwdl_checkMemoryState());
  Tesk_VystQwdlGetRecordAPIGet();  // never released
  EXPECT_EQ(1, vystqwdl_checkMemoryState());
  vystqwdl_activateMemoryCheck(0);
  VystQwdlSetTraceCallback(nullptr, 0);
  ASSERT_FALSE(g_trace.empty());
  EXPECT_EQ(0u, g_trace[0].find("2 VystQwdl: Entering function \"VystQwdlPutRecord\" [")) << g_trace[0];
  bool exitLine = false;
  for (const std::string& line : g_trace) {
    EXPECT_EQ(std::string::npos, line.find("Read attempt")) << "level 3 above the maximum";
    exitLine = exitLine || line.find("Exiting function \"VystQwdlGetRecord\" with return code 0") != std::string::npos;
  }
  EXPECT_TRUE(exitLine);
}

// At the dump level a record is written as its size and the mask: neither
// the value nor the bytes around it (random fill, checksum, ciphertext)
// reach the trace, for encrypted and plain records alike.
TEST_F(StoreTest, TraceShowsNoRecordBytes) {
  g_trace.clear();
  VystQwdlSetTraceCallback(&collect, 3);
  const char* const secret = "Zq7-secret-Value";
  ASSERT_EQ(0, put("ZYR/K/PW", secret, false));
  const Bytes encrypted = readFile(data());
  ASSERT_EQ(0, put("ZYR/K/PLAIN", secret, true));
  EXPECT_EQ(secret, get("ZYR/K/PW").value);
  EXPECT_EQ(secret, get("ZYR/K/PLAIN").value);
  VystQwdlSetTraceCallback(nullptr, 0);

  std::string all;
  for (const std::string& line : g_trace) all += line + "\n";
  EXPECT_NE(std::string::npos, all.find("VystQwdl: Clear block (128 bytes): ***")) << all;
  EXPECT_NE(std::string::npos, all.find("VystQwdl: Payload (128 bytes): ***")) << all;
  EXPECT_NE(std::string::npos, all.find("VystQwdl: Payload (16 bytes): ***")) << all;
  const std::string value(secret);
  const Bytes valueBytes(value.begin(), value.end());
  // The encrypted record's block: the last 128 bytes of the file.
  const Bytes block(encrypted.end() - 128, encrypted.end());
  std::vector<std::string> forms = {value, hex(valueBytes.data(), 8), hex(valueBytes.data() + 8, 8)};
  for (std::size_t at = 0; at + 4 <= block.size(); at += 4) {
    std::string spaced;
    for (std::size_t i = at; i < at + 4; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, i == at ? "%02X" : " %02X", block[i]);
      spaced += b;
    }
    forms.push_back(spaced);
    forms.push_back(hex(&block[at], 4));
  }
  for (const std::string& form : forms) EXPECT_EQ(std::string::npos, all.find(form)) << form << "\n" << all;
}

// A trace callback that writes through a lock of its own, on one thread,
// while another thread holds that lock and reads a record: the trace writer
// reads its file name from the user configuration under its lock. The
// engine calls the callback only after releasing its mutex, so neither
// thread waits for the other. The first line on the tracing thread waits
// until the other thread holds the writer's lock and is on its way into
// the engine, which makes the two meet every time.
namespace {
struct LockOrderProbe {
  std::recursive_mutex writer;  // the trace writer's lock; its own writes take it again
  std::mutex m;
  std::condition_variable cv;
  std::thread::id tracer;
  bool inCallback = false;
  bool writerHeld = false;
  int lines = 0;
};
LockOrderProbe* g_probe = nullptr;

void writeThroughWriter(int, const char*) {
  LockOrderProbe& p = *g_probe;
  {
    std::unique_lock<std::mutex> lock(p.m);
    if (std::this_thread::get_id() == p.tracer && !p.inCallback) {
      p.inCallback = true;
      p.cv.notify_all();
      // The other thread takes the writer's lock once this one is here.
      p.cv.wait(lock, [&] { return p.writerHeld; });
    }
  }
  const std::lock_guard<std::recursive_mutex> writer(p.writer);
  ++p.lines;
}
}  // namespace

TEST_F(StoreTest, TraceCallbackRunsOutsideTheEngineLock) {
  ASSERT_EQ(0, put("ZYR/TRACEFILENAME", "trace-%p.prt"));
  LockOrderProbe probe;
  g_probe = &probe;
  VystQwdlSetTraceCallback(&writeThroughWriter, 2);
  int putRc = -1;
  ReadResult read;
  std::thread tracing([&] {
    {
      const std::lock_guard<std::mutex> lock(probe.m);
      probe.tracer = std::this_thread::get_id();
    }
    putRc = put("ZYR/A", "1");
  });
  std::thread opening([&] {
    {
      std::unique_lock<std::mutex> lock(probe.m);
      probe.cv.wait(lock, [&] { return probe.inCallback; });
    }
    {
      const std::lock_guard<std::recursive_mutex> writer(probe.writer);
      {
        const std::lock_guard<std::mutex> lock(probe.m);
        probe.writerHeld = true;
        probe.cv.notify_all();
      }
      read = get("ZYR/TRACEFILENAME");
    }
  });
  // With the engine lock held around the callback the two threads wait for
  // each other's lock for good, and the test never ends.
  tracing.join();
  opening.join();
  VystQwdlSetTraceCallback(nullptr, 0);
  g_probe = nullptr;
  EXPECT_EQ(0, putRc);
  EXPECT_EQ(0, read.rc);
  EXPECT_EQ("trace-%p.prt", read.value);
  EXPECT_TRUE(probe.inCallback);
  EXPECT_GT(probe.lines, 1);
}

TEST(StoreEngine, CharacterCopies) {
  char out[4];
  Tesk_UcnToA7n(out, "a\xC3\xA4z", 4);
  EXPECT_EQ(std::string("a##z"), std::string(out, 4));
  unsigned char buffer[3];
  unsigned char* o = buffer;
  const unsigned char in[] = {1, 2, 3, 4};
  const unsigned char* i = in;
  std::size_t non7 = 9;
  EXPECT_EQ(32, VystQwdlUcnToUtf8n(&o, buffer + 3, &i, in + 4, 0, &non7));
  EXPECT_EQ(0u, non7);
  o = buffer;
  i = in;
  EXPECT_EQ(0, VystQwdlUtf8nToUcn(&o, buffer + 3, &i, in + 3, 0, nullptr));
  EXPECT_EQ(3, buffer[2]);
}

// Threads of one process that forget the runtime's lock still find the
// engine's state consistent: every operation runs under the engine mutex.
TEST_F(StoreTest, ThreadsShareTheEngine) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      const std::string key = "ZYR/T" + std::to_string(t);
      for (int round = 0; round < 20; ++round) {
        const std::string value = std::to_string(round);
        int rc;
        while ((rc = put(key.c_str(), value.c_str())) == 3) std::this_thread::yield();
        const ReadResult r = get(key.c_str());
        if (rc != 0 || r.rc != 0 || r.value != value) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

// A payload longer than any block of an allowed value is damage, also when its
// hash is right: the cipher would see only the low 16 bits of its length.
TEST_F(StoreTest, OversizedEncryptedPayloadIsCorrupt) {
  const std::size_t n = 65536 + 128;
  Bytes record(176 + n, 0xA5);
  std::memcpy(record.data(), "VystQwdlData", 12);
  const std::uint32_t length = static_cast<std::uint32_t>(record.size());
  record[12] = static_cast<unsigned char>(length >> 24);
  record[13] = static_cast<unsigned char>(length >> 16);
  record[14] = static_cast<unsigned char>(length >> 8);
  record[15] = static_cast<unsigned char>(length);
  record[16] = 1;
  std::fill(record.begin() + 17, record.begin() + 24, 0);
  unsigned char* dh = record.data() + 24;
  std::memset(dh, ' ', 64);
  std::memcpy(dh, "ZYR/BIG", 7);
  std::memset(dh + 64, 0, 56);
  dh[120] = 0, dh[121] = 0, dh[122] = 0;
  std::memset(dh + 123, 0, 9);
  Bytes hashed(132 + n);
  std::memcpy(hashed.data(), dh, 132);
  std::memcpy(hashed.data() + 132, record.data() + 176, n);
  ASSERT_EQ(0, haHMACAll_SHA1(hashed.data(), static_cast<unsigned int>(hashed.size()), hashKey().data(), 16, dh + 132));
  writeFile(data(), record);
  const ReadResult r = get("ZYR/BIG");
  EXPECT_EQ(-6, r.rc);
  EXPECT_NE(std::string::npos, r.text.find("is bigger than the expected maximum value")) << r.text;
}

// The configuration from the environment, in a process of its own: once an
// explicit configuration is set, the environment is never read again.
TEST(StoreEnvironment, ConfigurationFromTheEnvironment) {
  if (std::getenv("VYSTQWDL_ENVIRONMENT_CHILD") == nullptr) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    char tmpl[] = "/tmp/vystqwdl-env-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string cmd = "VYSTQWDL_ENVIRONMENT_CHILD=1 ZEMSYSTEMNAME=ABC VYST_QWDL_DATAPATH='" + dir +
                            "' VYST_QWDL_KEYPATH='" + dir + "' '" + self +
                            "' --gtest_filter=StoreEnvironment.* >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    EXPECT_TRUE(fileExists(dir + "/QWDL_ABC.DAT"));
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
    return;
  }
  ASSERT_EQ(0, StoreTest::put("ZYR/ENV", "1"));
  std::string text;
  const std::string system = std::getenv("ZEMSYSTEMNAME");
  ::setenv("ZEMSYSTEMNAME", "", 1);
  EXPECT_EQ(-2, StoreTest::put("ZYR/ENV", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("all three environment parameters ZEMSYSTEMNAME, VYST_QWDL_DATAPATH and "
                                         "VYST_QWDL_KEYPATH must exist"));
  ::setenv("ZEMSYSTEMNAME", system.c_str(), 1);
  vystqwdl_disableEnvironmentEvaluation();
  EXPECT_EQ(-2, StoreTest::put("ZYR/ENV", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("Not all configuration data (systemname, datapath, keypath) could be determined"));
}

// A FIFO, device or directory in place of a store file is refused at once
// as a damaged file, for reads and writes alike, and leaves no lock behind.
TEST_F(StoreTest, NonRegularStoreFileRefused) {
  struct Kind {
    const char* name;
    std::function<int(const std::string&)> make;
  };
  const std::vector<Kind> kinds = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }},
      {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }},
      {"device", [](const std::string& p) { return ::symlink("/dev/null", p.c_str()); }},
  };
  struct File {
    const char* name;
    std::string path;
    bool read;  // a read opens it too
  };
  const std::vector<File> files = {{"data", data(), true}, {"key", keyFile(), true}, {"lock", lockFile(), false}};
  // A store that opened the FIFO blocking would hang here, which the test
  // run's own time-out reports.
  for (const Kind& k : kinds) {
    for (const File& f : files) {
      SCOPED_TRACE(std::string(k.name) + " as " + f.name + " file");
      const std::string cmd = "rm -rf '" + m_dir + "' && mkdir '" + m_dir + "'";
      ASSERT_EQ(0, std::system(cmd.c_str()));
      ASSERT_EQ(0, put("ZYR/A", "1"));
      // The key file exists only after a conversion; the lock never after a write.
      ASSERT_TRUE(::unlink(f.path.c_str()) == 0 || errno == ENOENT) << f.path;
      ASSERT_EQ(0, k.make(f.path));
      if (f.read) {
        const ReadResult r = get("ZYR/A", true);
        EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, r.rc);
        EXPECT_NE(std::string::npos, r.text.find("\"" + f.path + "\" is not a regular file")) << r.text;
        EXPECT_EQ(std::string::npos, r.text.find("Waiting cycle")) << r.text;
      }
      std::string text;
      EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/B", "2", true, &text));
      EXPECT_NE(std::string::npos, text.find("\"" + f.path + "\" is not a regular file")) << text;
      if (f.path != lockFile()) {
        EXPECT_FALSE(fileExists(lockFile()));
      }
    }
  }
}

// A symbolic link in place of a store file is never followed: reads and
// writes are refused as meeting a damaged file, its target (an existing
// file or none) stays as it was, and no lock is left behind. A data file of
// another user, or one with a second name, is not written either.
TEST_F(StoreTest, LinkedOrForeignStoreFilesAreRefusedAndLeftAlone) {
  struct File {
    const char* name;
    std::string path;
    bool read;  // a read opens it too
  };
  const std::vector<File> files = {{"data", data(), true}, {"key", keyFile(), true}, {"lock", lockFile(), false}};
  const std::string outside = m_dir + ".outside";
  const std::string kTarget = "target bytes that must stay";
  for (const bool dangling : {false, true}) {
    for (const File& f : files) {
      SCOPED_TRACE(std::string(dangling ? "dangling link" : "link to a file") + " as " + f.name + " file");
      const std::string cmd = "rm -rf '" + m_dir + "' '" + outside + "' && mkdir '" + m_dir + "'";
      ASSERT_EQ(0, std::system(cmd.c_str()));
      ASSERT_EQ(0, put("ZYR/A", "1"));
      ASSERT_TRUE(::unlink(f.path.c_str()) == 0 || errno == ENOENT) << f.path;
      if (!dangling) writeFile(outside, Bytes(kTarget.begin(), kTarget.end()));
      ASSERT_EQ(0, ::symlink(outside.c_str(), f.path.c_str()));
      if (f.read) {
        const ReadResult r = get("ZYR/A", true);
        EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, r.rc);
        EXPECT_NE(std::string::npos, r.text.find("\"" + f.path + "\" is not a regular file")) << r.text;
      }
      std::string text;
      EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/B", "2", true, &text));
      EXPECT_NE(std::string::npos, text.find("\"" + f.path + "\" is not a regular file")) << text;
      if (dangling) {
        EXPECT_FALSE(fileExists(outside));
      } else {
        EXPECT_EQ(Bytes(kTarget.begin(), kTarget.end()), readFile(outside));
        struct stat st;
        ASSERT_EQ(0, ::stat(outside.c_str(), &st));
        EXPECT_EQ(1u, st.st_nlink);
      }
      struct stat st;
      ASSERT_EQ(0, ::lstat(f.path.c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      if (f.path != lockFile()) {
        EXPECT_FALSE(fileExists(lockFile()));
      }
    }
  }
  EXPECT_TRUE(::unlink(outside.c_str()) == 0 || errno == ENOENT) << outside;

  // A second name for the data file: a write through it is refused, the
  // file unchanged.
  const std::string cmd = "rm -rf '" + m_dir + "' && mkdir '" + m_dir + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  ASSERT_EQ(0, put("ZYR/A", "1"));
  const Bytes before = readFile(data());
  const std::string second = m_dir + "/second-name";
  ASSERT_EQ(0, ::link(data().c_str(), second.c_str()));
  std::string text;
  EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/B", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("\"" + data() + "\" is not a regular file of this user")) << text;
  EXPECT_EQ(before, readFile(data()));
  EXPECT_FALSE(fileExists(lockFile()));
  ASSERT_EQ(0, ::unlink(second.c_str()));
  EXPECT_EQ(0, put("ZYR/B", "2"));

  // A data file of another user is neither read nor written.
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(data().c_str(), 65534, 65534));
    const Bytes owned = readFile(data());
    const ReadResult r = get("ZYR/A", true);
    EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, r.rc);
    EXPECT_NE(std::string::npos, r.text.find("is not a regular file of this user")) << r.text;
    EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/C", "3", true, &text));
    EXPECT_EQ(owned, readFile(data()));
    EXPECT_FALSE(fileExists(lockFile()));
  }
}

// Fails the n-th following allocation through operator new on this thread
// (0: none), for the test below; every other allocation passes through.
thread_local int g_failNewIn = 0;

void* operator new(std::size_t n) {
  if (g_failNewIn > 0 && --g_failNewIn == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// A failed allocation inside a public function never leaves it as an
// exception (a C caller cannot take one): the configuration stays as it was.
TEST_F(StoreTest, FailedAllocationNeverLeavesThePublicFunctions) {
  const std::string longPath = m_dir + "/" + std::string(200, 'p');
  for (int at = 1; at <= 3; ++at) {
    SCOPED_TRACE(at);
    g_failNewIn = at;
    EXPECT_NO_THROW(Tesk_VystQwdlSetConfiguration("ZYRLONGSYSTEMNAMEOVERTHESHORTBUFFER", longPath.c_str(),
                                                  longPath.c_str()));
    g_failNewIn = 0;
    // Still the store of this test.
    ASSERT_EQ(0, put("ZYR/A", "1"));
    EXPECT_TRUE(fileExists(data()));
    EXPECT_EQ("1", get("ZYR/A").value);
  }
}

namespace {
int throwAtAppend(const char* step, const char*) {
  if (std::strcmp(step, "append") == 0) throw std::bad_alloc();
  return 0;
}
int throwAtKeyFile(const char* step, const char*) {
  if (std::strcmp(step, "keyfile") == 0) throw std::runtime_error("injected");
  return 0;
}
}  // namespace

// An exception inside the locked section ends as the operation's result, and
// the lock is gone: the next write succeeds.
TEST_F(StoreTest, ExceptionInLockedSectionReleasesLock) {
  ASSERT_EQ(0, put("ZYR/A", "1"));
  vystqwdl_setFileStepHook(&throwAtAppend);
  std::string text;
  EXPECT_EQ(VYST_QWDL_RC_LOW_MEMORY, put("ZYR/A", "2", true, &text));
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_FALSE(fileExists(lockFile()));
  EXPECT_EQ(0, put("ZYR/B", "3"));
  EXPECT_EQ("1", get("ZYR/A").value);

  Bytes newKey(24, 7);
  vystqwdl_setFileStepHook(&throwAtKeyFile);
  VystQwdlConvertAPI* c = VystQwdlConvertAPIGet();
  ASSERT_NE(nullptr, c);
  c->in_pNewKey = newKey.data();
  VystQwdlConvert(c);
  EXPECT_EQ(VYST_QWDL_RC_SEE_TRACE_FILE, c->out_pProcessingInfo->rc);
  ASSERT_NE(nullptr, c->out_pProcessingInfo->pErrorText);
  EXPECT_NE(nullptr, std::strstr(c->out_pProcessingInfo->pErrorText, "injected"));
  VystQwdlConvertAPIRelease(c);
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_FALSE(fileExists(lockFile()));
  EXPECT_EQ(0, put("ZYR/C", "4"));
}

/*
 * Drives whole conversions against store files on disk and judges them by the return code, the
 * three counts, the bytes of the files and what a later read returns. Two tests convert
 * successfully, with a new key or under the current one; the others make the conversion fail and
 * compare data and key file with snapshots taken before. Failures come from unreadable records,
 * from a hook the engine calls at its file steps, or from directory permissions. The hook sits in
 * process-wide engine state, so each test that sets it must clear it again.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, ConversionDropsDeletedAndReencrypts) {
  ASSERT_EQ(0, put("ZYR/A", "a1", false));
  ASSERT_EQ(0, put("ZYR/A", "a2", false));
  ASSERT_EQ(0, put("ZYR/P", "plain"));
  ASSERT_EQ(0, remove("ZYR/P"));
  ASSERT_EQ(0, put("ZYR/Q", "q"));
  const Bytes newKey(24, 0x77);
  // Filled in the order plain, encrypted and readable, encrypted and not readable.
  int counts[3];
  ASSERT_EQ(0, convertStatus(nullptr, newKey.data(), counts));
  EXPECT_EQ(1, counts[0]);
  EXPECT_EQ(1, counts[1]);
  EXPECT_EQ(0, counts[2]);
  // A record takes 176 bytes plus its value: the encrypted "a2" fills 128, giving 304, and the
  // plain "q" fills 1, giving 177. The old "a1" and the removed ZYR/P would make the file longer.
  EXPECT_EQ(304u + 177u, readFile(data()).size());
  const ReadResult a = get("ZYR/A");
  EXPECT_EQ("a2", a.value);
  // 1 is VYSTQWDL_KEYSOURCE_FILE: the new key has reached the key file.
  EXPECT_EQ(1, a.keySource);
  EXPECT_EQ("q", get("ZYR/Q").value);
  EXPECT_FALSE(fileExists(dataBackup()));
  EXPECT_FALSE(fileExists(keyBackup()));
  EXPECT_FALSE(fileExists(lockFile()));
  // Values appear in hex: 6132 is "a2", 71 is "q".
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
  // Still encrypted under 0x11, while the key file now holds 0x33.
  EXPECT_EQ(-5, get("ZYR/LOST").rc);
  // With the lost key as migration key it is readable again.
  const Bytes lost(24, 0x11);
  ASSERT_EQ(0, convertStatus(lost.data(), nullptr, counts));
  // The current key 0x33 opens ZYR/KNOWN and the migration key opens ZYR/LOST. Both are rewritten
  // under 0x33, so the read below needs no migration key.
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

// The hook is a plain function pointer and cannot capture, so the step to fail is passed through
// this global.
std::string g_failStep;
int failAt(const char* step, const char*) { return g_failStep == step ? 1 : 0; }
int g_renames = 0;
// The && counts rename steps only. Just the second fails; later ones pass again, so putting the
// old data back is not blocked.
int failSecondRename(const char* step, const char*) { return std::strcmp(step, "rename") == 0 && ++g_renames == 2; }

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
    // EXPECT rather than ASSERT, as returning here would leave the hook installed.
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
    // Mode 0500 still allows reading but no creating or renaming; root would ignore it.
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0500));
    EXPECT_EQ(-3, convertStatus(nullptr, newKey.data(), counts));
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0700));
    EXPECT_EQ(dataBefore, readFile(data()));
    EXPECT_EQ(keyBefore, readFile(keyFile()));
  }
}

}  // namespace
}  // namespace vystqwdl_test

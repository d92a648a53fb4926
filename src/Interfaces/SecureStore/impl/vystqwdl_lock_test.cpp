/*
 * Exercises the store lock through the public calls: how a writer and the forced removal answer to
 * a held, damaged or absent lock file, and how leftover backups stop writers. The tests leave a
 * lock behind on purpose or write the lock and backup files directly, then compare return codes
 * and messages. One test forks processes to show that competing writers lose no update.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, ForeignLockAndDamagedLocks) {
  // The last argument leaves the lock in place after the write, so the next writer meets a held
  // lock although one process does both.
  ASSERT_EQ(0, put("ZYR/A", "1", true, nullptr, true));
  std::string text;
  EXPECT_EQ(3, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("Update of the secure storage is locked for update by user \"" +
                                         realUserName() + "\" from host \"" + nodeName() + "\" since \""))
      << text;
  EXPECT_NE(std::string::npos, text.find("  UTC\"")) << text;
  EXPECT_EQ("1", get("ZYR/A").value);

  // Byte 13 holds the kind of lock: 1 is reported as update, other values as read.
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
  // The first 12 bytes are the preamble and byte 12 must be 1. inspectLock asks for one byte more
  // than the 70 of a whole record, so a longer file shows up as 71 instead of passing.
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
    // Forced removal deletes only a lock that reads as held; a damaged one gives -6 and stays on
    // disk.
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
  // removeLock learns that there was no lock by taking it, so it must also remove its own file
  // again.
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
    // The child has to leave through _exit, or it would go on to fork children and run the
    // remaining tests itself.
    if (pid == 0) {
      int failures = 0;
      if (w < kWriters) {
        for (int round = 0; round < kRounds; ++round) {
          for (int k = 0; k < 2; ++k) {
            const std::string key = "ZYR/W" + std::to_string(w) + "/K" + std::to_string(k);
            const std::string value = std::to_string(round);
            int rc;
            while ((rc = put(key.c_str(), value.c_str())) == 3) sched_yield();  // until the lock is free
            if (rc != 0) {
              std::fprintf(stderr, "writer %d: %d\n", w, rc);
              ++failures;
            }
          }
        }
      } else {
        for (int i = 0; i < 200; ++i) {
          const int rc = get(("ZYR/W" + std::to_string(i % kWriters) + "/K0").c_str(), true).rc;
          // A reader may ask before the writer's first round, so 1 is accepted too.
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
  // Four writers with two keys give 8 live records; each of the 49 overwrites per key leaves a
  // deleted one, 392 in all.
  EXPECT_EQ(static_cast<std::size_t>(kWriters * 2), l->out_numberActiveRecords);
  EXPECT_EQ(static_cast<std::size_t>(kWriters * 2 * (kRounds - 1)), l->out_numberDeletedRecords);
  VystQwdlListRecordsAPIRelease(l);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(std::to_string(kRounds - 1), get(("ZYR/W" + std::to_string(w) + "/K" + std::to_string(k)).c_str()).value);
    }
  }
}

TEST_F(StoreTest, LeftoverBackupsBlockWrites) {
  ASSERT_EQ(0, put("ZYR/A", "1"));
  // An empty file is enough: only the backup's existence counts.
  writeFile(dataBackup(), {});
  std::string text;
  EXPECT_EQ(-6, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("The data file backup at location \"" + dataBackup() + "\" exists"));
  ::unlink(dataBackup().c_str());
  // The data file backup is looked at first, so it had to go before the key file's message could
  // appear.
  writeFile(keyBackup(), {});
  EXPECT_EQ(-6, put("ZYR/A", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("restored as key file"));
  int counts[3];
  EXPECT_EQ(-6, convertStatus(nullptr, nullptr, counts));
}

}  // namespace
}  // namespace vystqwdl_test

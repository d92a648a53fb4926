/*
 * Drives the thread library through its public calls and reads the fields of its lock structures
 * to check the state each call leaves. The threaded or unthreaded mode belongs to the whole
 * process, so a test whose result depends on it switches first, and the mode then carries over to
 * the next test in that process. Deleting a lock needs an initialised library, so tests that may
 * be unthreaded call ThrIProcInit before they delete. Second threads come from std::thread where a
 * lock, event or key is under test, and from ThrCreate where the thread table is.
 */
#include "kardo/src/krn/thr/thr.h"

#include <pthread.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kardo/src/krn/thr/thri.h"

namespace {

// The library's mode is process-wide; each test puts it where it needs it.
void becomeUnthreaded() { ASSERT_EQ(THR_ERR_OK, ThrProcExit()); }
// A failing ASSERT here returns only from the helper: the failure is recorded, but the calling
// test goes on. ThrProcInit has to give THR_ERR_OK when the library is already threaded too, since
// consecutive threaded tests call it with no exit in between.
void becomeThreaded() { ASSERT_EQ(THR_ERR_OK, ThrProcInit()); }

TEST(ThrErrToStr, TextsOfEveryCode) {
  const struct {
    int code;
    const char* text;
  } kCases[] = {
      {0, "Operation completed successfully."},
      {1, "Thread still alive."},
      {2, "Invalid parameter passed."},
      {3, "Attempt was made to initialize an item which already exists."},
      {4, "Thread library internal error."},
      {5, "Thread ID is invalid."},
      {6, "Thread specific data key is invalid."},
      {7, "Error occurred while attempting to allocate memory."},
      {8, "Thread library not yet initialized."},
      {9, "Attempt was made to unlock a critical section which is not currently locked."},
      {10, "Attempt was made to unlock a critical section owned by another thread."},
      {11, "Threads not supported on this platform."},
      {12, "Operating system error occurred."},
      {13, "Operation would cause the calling thread to deadlock."},
      {14, "Operation failed due to lack of resources."},
      {15, "Operation timed out."},
      {16, "Error code not defined by the thread library."},
      {-1, "Error code not defined by the thread library."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // The cast lets plain numbers through. 16 and -1 lie on either side of the range 0 to 15 and
    // share one fallback text.
    EXPECT_STREQ(c.text, ThrErrToStr(static_cast<THR_ERR_TYPE>(c.code)));
  }
}

// Hands its argument back as the exit code, so a test picks the code a thread ends with by
// choosing the argument.
void* returnArg(void* arg) { return arg; }

TEST(ThrUnthreaded, ThreadOperationsAreNotInitialised) {
  becomeUnthreaded();
  EXPECT_EQ(0, ThrIsThreaded());
  // Starts at a value other than THR_INVALID_ID, so the check after ThrCreate proves that the
  // failing call overwrote it.
  THR_ID_TYPE id = 42;
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrCreate(returnArg, nullptr, &id));
  EXPECT_EQ(THR_INVALID_ID, id);
  THR_EXIT_CODE code = nullptr;
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrWait(THR_INVALID_ID, &code));
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrWaitAll(&id, &code));
  // The caller's own id is used so that the mode is what gets the call refused: once threaded, the
  // same call gives THR_ERR_ALIVE.
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrExitCode(ThrGetCurrentId(), &code));
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrKill(ThrGetCurrentId(), 0));
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrCancel(ThrGetCurrentId()));
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrDetach(ThrGetCurrentId()));
}

// Unthreaded, the plain mutex and the critical section report success without taking anything,
// while the recursive mutex is really held. Code relying on a plain lock for exclusion therefore
// has to be in threaded mode.
TEST(ThrUnthreaded, PlainLocksDoNotLockButRecursiveMutexesDo) {
  becomeUnthreaded();
  THR_MTX_TYPE mtx;
  ASSERT_EQ(THR_ERR_OK, ThrMtxInit(&mtx, "m"));
  EXPECT_EQ(THR_ERR_OK, ThrMtxLock(&mtx));
  EXPECT_EQ(THR_ERR_OK, ThrMtxTryLock(&mtx));  // would be NOT_OWNER if it had locked
  EXPECT_EQ(THR_ERR_OK, ThrMtxUnlock(&mtx));
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrMtxDelete(&mtx));  // deleting needs the library

  THR_CS_TYPE cs;
  memset(&cs, 0, sizeof cs);
  EXPECT_EQ(THR_ERR_OK, ThrCSLock(&cs));
  EXPECT_EQ(0, cs.cs_init_done);  // untouched
  EXPECT_EQ(THR_ERR_OK, ThrCSUnlock(&cs));
  EXPECT_EQ(THR_ERR_OK, ThrCSUnlock(&cs));  // no panic either: nothing is counted

  THR_RECMTX_TYPE rec;
  ASSERT_EQ(THR_ERR_OK, ThrRecMtxInit(&rec, "rec"));
  ASSERT_EQ(THR_ERR_OK, ThrRecMtxLock(&rec));
  std::atomic<int> other_got_it{-1};
  // The attempt must come from a second thread, because a recursive mutex lets its owner lock
  // again. The -1 start value would show that the thread never stored a result.
  std::thread t([&] { other_got_it = pthread_mutex_trylock(&rec.mutex) == 0 ? 1 : 0; });
  t.join();
  EXPECT_EQ(0, other_got_it.load());
  EXPECT_EQ(THR_ERR_OK, ThrRecMtxUnlock(&rec));
  // From here on deletion works: the same ThrMtxDelete on mtx returned THR_ERR_NOT_INITED above.
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  EXPECT_EQ(THR_ERR_OK, ThrRecMtxDelete(&rec));
  EXPECT_EQ(THR_ERR_OK, ThrMtxDelete(&mtx));
}

// Unthreaded, nobody else could release the lock, so a request that can't be met returns instead
// of blocking. With time-out 0 the result is THR_ERR_TIMEOUT; with 50 or -1, which would mean
// waiting, it is THR_ERR_WOULD_DEADLK.
TEST(ThrUnthreaded, WaitsThatCouldNeverEndReturnAtOnce) {
  becomeUnthreaded();
  THR_SEM_TYPE sem;
  ASSERT_EQ(THR_ERR_OK, ThrSemInit(&sem, 1, "s"));
  EXPECT_EQ(THR_ERR_OK, ThrSemDown(&sem, 1));
  EXPECT_EQ(0, sem.count);
  // The count went from 1 to 0 above, so this second step down would have to wait for an up that
  // can't come.
  EXPECT_EQ(THR_ERR_WOULD_DEADLK, ThrSemDown(&sem, 1));
  EXPECT_EQ(THR_ERR_OK, ThrSemUp(&sem, 1));
  EXPECT_EQ(1, sem.count);

  THR_RWL_TYPE rwl;
  ASSERT_EQ(THR_ERR_OK, ThrRwlInit(&rwl, "r"));
  ASSERT_EQ(THR_ERR_OK, ThrRwlSharedLock(&rwl, -1));
  // The lock field holds the number of readers when positive, -1 for a writer and 0 when free.
  EXPECT_EQ(1, rwl.lock);
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlExclusiveLock(&rwl, 0));
  EXPECT_EQ(THR_ERR_WOULD_DEADLK, ThrRwlExclusiveLock(&rwl, 50));
  // Both refused requests must leave this at 0, because a waiting writer keeps new readers out.
  EXPECT_EQ(0, rwl.writers_waiting);
  EXPECT_EQ(THR_ERR_OK, ThrRwlUnlock(&rwl));
  EXPECT_EQ(THR_ERR_OK, ThrRwlExclusiveLock(&rwl, 0));
  EXPECT_EQ(-1, rwl.lock);
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlSharedLock(&rwl, 0));
  EXPECT_EQ(THR_ERR_WOULD_DEADLK, ThrRwlSharedLock(&rwl, -1));
  // The same call releases either kind of hold: it took the field from 1 to 0 for the reader and
  // takes it from -1 to 0 for the writer.
  EXPECT_EQ(THR_ERR_OK, ThrRwlUnlock(&rwl));
  EXPECT_EQ(0, rwl.lock);
}

TEST(ThrSem, OnlyStepsOfOneGoDown) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    if (threaded) {
      becomeThreaded();
    } else {
      becomeUnthreaded();
    }
    THR_SEM_TYPE sem;
    // A count of 5 could cover a step of 2, so the refusal below is due to the step size and not
    // to a lack of units.
    ASSERT_EQ(THR_ERR_OK, ThrSemInit(&sem, 5, "s"));
    EXPECT_EQ(THR_ERR_NOT_SUPPORTED, ThrSemDown(&sem, 2));
    EXPECT_EQ(THR_ERR_NOT_SUPPORTED, ThrSemDown(&sem, 0));
    EXPECT_EQ(THR_ERR_NOT_SUPPORTED, ThrSemDown(&sem, -1));
    // A refused call must not change the count, in either direction.
    EXPECT_EQ(5, sem.count);
    EXPECT_EQ(THR_ERR_BAD_PARM, ThrSemUp(&sem, -1));
    EXPECT_EQ(5, sem.count);
    // Needed for the unthreaded pass, where deletion would otherwise be refused. On the threaded
    // pass it must succeed on a library that is already initialised.
    ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
    EXPECT_EQ(THR_ERR_OK, ThrSemDelete(&sem));
  }
}

// Passes whichever thread gets there first. If the up comes first, the count goes 0 to 1 and the
// down takes it at once; if the down comes first, it waits and the up releases it. Both orders end
// at 0.
TEST(ThrSem, DownWaitsForAnUpFromAnotherThread) {
  becomeThreaded();
  THR_SEM_TYPE sem;
  ASSERT_EQ(THR_ERR_OK, ThrSemInit(&sem, 0, "s"));
  std::atomic<int> result{-1};
  std::thread t([&] { result = ThrSemDown(&sem, 1); });
  EXPECT_EQ(THR_ERR_OK, ThrSemUp(&sem, 1));
  t.join();
  EXPECT_EQ(THR_ERR_OK, result.load());
  EXPECT_EQ(0, sem.count);
  EXPECT_EQ(THR_ERR_OK, ThrSemDelete(&sem));
}

// A nonzero first argument is the requested size: it is raised to at least 16384 and the second
// argument is ignored, so 4096 gives 16384 and 20000 stays. A zero request falls back on the
// second argument, raised to at least 524288, so 65536 gives 524288 and 8388608 stays.
TEST(ThrProc, ThreadsStartWithTheRaisedStackSize) {
  EXPECT_EQ(16384u, ThrIStackSize(4096, 8388608));
  EXPECT_EQ(16384u, ThrIStackSize(1, 0));
  EXPECT_EQ(16384u, ThrIStackSize(16384, 0));
  EXPECT_EQ(20000u, ThrIStackSize(20000, 0));
  EXPECT_EQ(524288u, ThrIStackSize(0, 65536));
  EXPECT_EQ(524288u, ThrIStackSize(0, 0));
  EXPECT_EQ(8388608u, ThrIStackSize(0, 8388608));
}

// Runs inside the created thread and measures that thread's own stack. The size stays 0 if the
// query fails, which the caller's check then catches. The variable behind out must live until the
// thread has been joined.
void* reportStackSize(void* out) {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  *static_cast<size_t*>(out) = size;
  return reinterpret_cast<void*>(7);
}

TEST(ThrProc, CreatedThreadHasAtLeastTheMinimumStack) {
  becomeThreaded();
  size_t stack = 0;
  // The 4096 is a stack size below the minimum, so the thread should start with 16384 bytes.
  THR_ATTRIB attrib = {0, 0, 4096};
  THR_ID_TYPE id = THR_INVALID_ID;
  ASSERT_EQ(THR_ERR_OK, ThrCreate2(&attrib, reportStackSize, &stack, &id));
  EXPECT_NE(THR_INVALID_ID, id);
  THR_EXIT_CODE code = nullptr;
  // The join also makes it valid to read stack afterwards, as the thread wrote it before it ended.
  ASSERT_EQ(THR_ERR_OK, ThrWait(id, &code));
  EXPECT_EQ(reinterpret_cast<void*>(7), code);
#if defined(__SANITIZE_THREAD__)
  EXPECT_GE(stack, 16384u);  // the thread sanitizer enlarges every stack
#else
  EXPECT_EQ(16384u, stack);
#endif
  // The entry left the table with the join.
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrWait(id, &code));
}

TEST(ThrProc, WaitRefusesTheCallerAndUnknownIds) {
  becomeThreaded();
  THR_EXIT_CODE code = nullptr;
  // A thread waiting for itself would never return, so the call is refused. The caller is in the
  // table all the same, which is why asking for its exit code gives THR_ERR_ALIVE and not
  // THR_ERR_INVALID_ID.
  EXPECT_EQ(THR_ERR_WOULD_DEADLK, ThrWait(ThrGetCurrentId(), &code));
  EXPECT_EQ(THR_ERR_ALIVE, ThrExitCode(ThrGetCurrentId(), &code));
  // An id no thread of the table carries is refused without a join.
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrWait(12345, &code));
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrExitCode(12345, &code));
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrKill(12345, 0));
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrDetach(12345));
}

TEST(ThrProc, WaitForAllOthersCollectsEveryThread) {
  // A fresh table holds only this thread.
  becomeUnthreaded();
  becomeThreaded();
  THR_ID_TYPE a = THR_INVALID_ID;
  THR_ID_TYPE b = THR_INVALID_ID;
  ASSERT_EQ(THR_ERR_OK, ThrCreate(returnArg, reinterpret_cast<void*>(3), &a));
  // This thread ends with a null exit code, which must not replace the 3 from the first, whichever
  // of the two is joined last.
  ASSERT_EQ(THR_ERR_OK, ThrCreate(returnArg, nullptr, &b));
  THR_EXIT_CODE code = nullptr;
  // THR_INVALID_ID as the id means waiting for the other threads in the table, which is why the
  // table had to be fresh.
  EXPECT_EQ(THR_ERR_OK, ThrWait(THR_INVALID_ID, &code));
  EXPECT_EQ(reinterpret_cast<void*>(3), code);  // the last nonzero exit code
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrExitCode(a, &code));
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrExitCode(b, &code));
  // Only the caller is left and joinable: waiting for any would deadlock.
  THR_ID_TYPE any = 0;
  EXPECT_EQ(THR_ERR_WOULD_DEADLK, ThrWaitAll(&any, &code));
  // The variable started at 0, so this shows that the refused call wrote THR_INVALID_ID to it.
  EXPECT_EQ(THR_INVALID_ID, any);
}

TEST(ThrProc, IdsPrintAsUnsignedDecimal) {
  char buf[THR_ID_STR_LEN];
  // The largest 64-bit id has 20 digits, so the buffer length must allow for those and the
  // terminator.
  EXPECT_STREQ("18446744073709551615", ThrId2Str(buf, 0xFFFFFFFFFFFFFFFFull));
  // THR_INVALID_ID is the largest 32-bit value although ids are 64 bits wide, so it isn't the same
  // as an id with all bits set.
  EXPECT_STREQ("4294967295", ThrId2Str(buf, THR_INVALID_ID));
  EXPECT_EQ(1, ThrIdEqual(ThrGetCurrentId(), static_cast<THR_ID_TYPE>(pthread_self())));
  EXPECT_EQ(0, ThrIdEqual(1, 2));
}

// The step functions return the new value, not the old one. Decrementing 0 wraps round to the
// largest 64-bit value.
TEST(ThrVar, CountersStep) {
  uint64_t v = 0;
  EXPECT_EQ(1u, ThrVarIncrement(&v));
  EXPECT_EQ(0u, ThrVarDecrement(&v));
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, ThrVarDecrement(&v));
  EXPECT_EQ(9u, ThrVarSet(&v, 9));
  EXPECT_EQ(9u, v);
}

// Key destructor whose stored value is itself the address of the counter to raise, so the counter
// must outlive the thread that stored it.
void countDestructor(void* p) { ++*static_cast<std::atomic<int>*>(p); }

TEST(ThrKey, SecondGetKeepsTheKey) {
  THR_KEY_TYPE key = THR_INVALID_KEY;
  ASSERT_EQ(THR_ERR_OK, ThrKeyGet(&key, nullptr));
  const THR_KEY_TYPE first = key;
  EXPECT_NE(THR_INVALID_KEY, first);
  // A variable that already holds a key is refused and left as it is, so values stored under that
  // key stay reachable.
  EXPECT_EQ(THR_ERR_EXISTS, ThrKeyGet(&key, nullptr));
  EXPECT_EQ(first, key);
  EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
  // Deletion resets the variable, which is what makes the second ThrKeyDel fail with
  // THR_ERR_BAD_PARM.
  EXPECT_EQ(THR_INVALID_KEY, key);
  EXPECT_EQ(THR_ERR_BAD_PARM, ThrKeyDel(&key));
}

TEST(ThrKey, VarGetCreatesTheKeyOnTheSpot) {
  THR_KEY_TYPE key = THR_INVALID_KEY;
  // Reading through an invalid key creates the key and yields null, as this thread has stored
  // nothing under it yet.
  EXPECT_EQ(nullptr, ThrKeyVarGet(&key));
  EXPECT_NE(THR_INVALID_KEY, key);
  int value = 0;
  EXPECT_EQ(THR_ERR_OK, ThrKeyVarSet(&key, &value));
  EXPECT_EQ(&value, ThrKeyVarGet(&key));
  // Starts non-null, so the null seen after the join proves that the other thread has a slot of
  // its own.
  void* seen_by_other = &value;
  std::thread t([&] { seen_by_other = ThrKeyVarGet(&key); });
  t.join();
  EXPECT_EQ(nullptr, seen_by_other);
  EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
}

TEST(ThrKey, FirstUseByManyThreadsMakesOneKey) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    if (threaded) {
      becomeThreaded();
    } else {
      becomeUnthreaded();
    }
    constexpr int kThreads = 8;
    THR_KEY_TYPE key = THR_INVALID_KEY;
    // This gate holds the threads back until they have all been started, so that their first uses
    // of the key collide as closely as possible. The stored counter is a second gate: no thread
    // reads back before all 8 have set their value.
    std::atomic<bool> go{false};
    std::atomic<int> stored{0};
    std::atomic<int> kept{0};
    std::thread threads[kThreads];
    for (std::thread& t : threads) {
      t = std::thread([&] {
        int mine = 0;
        while (!go.load()) std::this_thread::yield();
        // Each thread stores the address of its own local. All 8 locals are alive until the last
        // store is done, so the addresses differ and a mix-up would show.
        if (ThrKeyVarSet(&key, &mine) == THR_ERR_OK) ++stored;
        while (stored.load() < kThreads) std::this_thread::yield();
        // Had a second key been made, a value stored under the lost one would
        // not be found through the variable now.
        if (ThrKeyVarGet(&key) == &mine) ++kept;
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(kThreads, kept.load());
    EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
  }
}

TEST(ThrKey, DestructorRunsWhenAThreadEnds) {
  THR_KEY_TYPE key = THR_INVALID_KEY;
  // The key is made beforehand because ThrKeyGet is the call that takes the destructor;
  // ThrKeyVarSet has no argument for one.
  ASSERT_EQ(THR_ERR_OK, ThrKeyGet(&key, countDestructor));
  std::atomic<int> destroyed{0};
  std::thread t([&] { EXPECT_EQ(THR_ERR_OK, ThrKeyVarSet(&key, &destroyed)); });
  t.join();
  // Read only after the join, when the thread has ended and its destructor has run.
  EXPECT_EQ(1, destroyed.load());
  EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
}

TEST(ThrRecMtx, LockedTwiceNeedsTwoUnlocks) {
  THR_RECMTX_TYPE m;
  ASSERT_EQ(THR_ERR_OK, ThrRecMtxInit(&m, "twice"));
  EXPECT_STREQ("twice", m.userid);
  EXPECT_EQ(THR_INVALID_ID, m.owner);
  ASSERT_EQ(THR_ERR_OK, ThrRecMtxLock(&m));
  ASSERT_EQ(THR_ERR_OK, ThrRecMtxLock(&m));
  EXPECT_EQ(2, m.depth);
  // Probes the underlying mutex from a fresh thread and reports whether it was free. A successful
  // attempt is undone in that same thread, or the mutex would stay locked and spoil the later
  // steps.
  auto otherCanTake = [&] {
    std::atomic<int> got{-1};
    std::thread t([&] {
      got = pthread_mutex_trylock(&m.mutex) == 0 ? 1 : 0;
      if (got == 1) pthread_mutex_unlock(&m.mutex);
    });
    t.join();
    return got.load() == 1;
  };
  EXPECT_EQ(THR_ERR_OK, ThrRecMtxUnlock(&m));
  // One unlock takes the depth from 2 to 1, so the mutex is still held; the second one frees it.
  EXPECT_FALSE(otherCanTake());
  EXPECT_EQ(THR_ERR_OK, ThrRecMtxUnlock(&m));
  EXPECT_TRUE(otherCanTake());
  ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
  EXPECT_EQ(THR_ERR_OK, ThrRecMtxDelete(&m));
}

TEST(ThrRecMtx, StaticInitialiserGivesAWorkingLockInEveryMode) {
  becomeUnthreaded();
  // No init call is made on this lock: the initialiser alone must leave it ready, with no owner
  // and no tag.
  static THR_RECMTX_TYPE m = THR_RECMTX_INITIALIZER;
  EXPECT_EQ(THR_INVALID_ID, m.owner);
  EXPECT_EQ(nullptr, m.userid);
  long counter = 0;
  std::thread threads[4];
  for (std::thread& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 2000; ++i) {
        ThrRecMtxLock(&m);
        ThrRecMtxLock(&m);
        // A plain long with only the lock to protect it. 4 threads times 2000 rounds give 8000,
        // and an update lost to failed exclusion would make the total smaller.
        ++counter;
        ThrRecMtxUnlock(&m);
        ThrRecMtxUnlock(&m);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(8000, counter);
  EXPECT_EQ(0, m.depth);
}

TEST(ThrRecMtxDeathTest, UnlockBeyondTheLocksPanics) {
  // In this style the statement runs in a newly executed test process, so threads and library
  // state from earlier tests don't leak into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The depth goes 1, 2, 1, 0, and the third unlock finds nothing left to release. The message
  // must carry the tag given at initialisation.
  EXPECT_DEATH(
      {
        THR_RECMTX_TYPE m;
        ThrRecMtxInit(&m, "dptrace");
        ThrRecMtxLock(&m);
        ThrRecMtxLock(&m);
        ThrRecMtxUnlock(&m);
        ThrRecMtxUnlock(&m);
        ThrRecMtxUnlock(&m);
      },
      "ThrRecMtxUnlock: PANIC: #unlock > #lock, tag: \"dptrace\"");
  // A null tag is printed as "not set". Here the very first unlock is already one too many.
  EXPECT_DEATH(
      {
        THR_RECMTX_TYPE m;
        ThrRecMtxInit(&m, nullptr);
        ThrRecMtxUnlock(&m);
      },
      "ThrRecMtxUnlock: PANIC: #unlock > #lock, tag: \"not set\"");
}

TEST(ThrCSDeathTest, UnlockBeyondTheLocksPanicsWhenThreaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // ThrProcInit is part of the statement because the child process has to enter threaded mode
  // itself; unthreaded, surplus unlocks of a critical section simply return THR_ERR_OK.
  EXPECT_DEATH(
      {
        ThrProcInit();
        THR_CS_TYPE cs;
        memset(&cs, 0, sizeof cs);
        ThrCSInit2(&cs, "rng");
        ThrCSLock(&cs);
        ThrCSUnlock(&cs);
        ThrCSUnlock(&cs);
      },
      "ThrCSUnlock: PANIC: #unlock > #lock, tag: \"rng\"");
}

TEST(ThrCS, ZeroFilledSectionIsInitialisedByItsFirstLock) {
  becomeThreaded();
  THR_CS_TYPE cs;
  memset(&cs, 0, sizeof cs);
  // Only locking initialises a zero-filled section; an unlock is refused and leaves that to the
  // first lock.
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrCSUnlock(&cs));
  ASSERT_EQ(THR_ERR_OK, ThrCSLock(&cs));
  EXPECT_EQ(THR_CS_INIT_DONE, cs.cs_init_done);
  EXPECT_EQ(1, cs.depth);
  EXPECT_EQ(nullptr, cs.userid);
  ASSERT_EQ(THR_ERR_OK, ThrCSLock(&cs));  // recursive
  // An explicit initialisation after the first lock is refused, so a tag has to be set before the
  // section is used.
  EXPECT_EQ(THR_ERR_EXISTS, ThrCSInit2(&cs, "again"));
  EXPECT_EQ(THR_ERR_OK, ThrCSUnlock(&cs));
  EXPECT_EQ(THR_ERR_OK, ThrCSUnlock(&cs));
  EXPECT_EQ(THR_ERR_OK, ThrCSDelete(&cs));
  // Deletion clears the marker, which brings the section back to its uninitialised state and makes
  // a second delete fail.
  EXPECT_EQ(0, cs.cs_init_done);
  EXPECT_EQ(THR_ERR_NOT_INITED, ThrCSDelete(&cs));
}

TEST(ThrCS, ExcludesOtherThreadsWhenThreaded) {
  becomeThreaded();
  static THR_CS_TYPE cs;  // zero-filled, as a static section would be
  long counter = 0;
  std::thread threads[4];
  for (std::thread& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 2000; ++i) {
        // The first lock also initialises the section, so the four threads may race to do that as
        // well as to enter it.
        ThrCSLock(&cs);
        ++counter;
        ThrCSUnlock(&cs);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(8000, counter);
}

TEST(ThrEvt, WaitWithoutTimeOut) {
  becomeThreaded();
  THR_EVT_TYPE evt;
  ASSERT_EQ(THR_ERR_OK, ThrEvtInit(&evt));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWait(&evt, 0));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWaitReset(&evt, 0));
  // Unlike a time-out of 0, which just tests the state, this goes through a real wait before it
  // gives up.
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWait(&evt, 2));  // a short real time-out
  ASSERT_EQ(THR_ERR_OK, ThrEvtSet(&evt));
  // A plain wait leaves the event set, so the state is still 1 and the next wait succeeds too;
  // ThrEvtWaitReset consumes it and leaves 0.
  EXPECT_EQ(THR_ERR_OK, ThrEvtWait(&evt, 0));
  EXPECT_EQ(1, evt.state);
  EXPECT_EQ(THR_ERR_OK, ThrEvtWaitReset(&evt, 0));
  EXPECT_EQ(0, evt.state);
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWait(&evt, 0));
  EXPECT_EQ(THR_ERR_OK, ThrEvtSet(&evt));
  EXPECT_EQ(THR_ERR_OK, ThrEvtReset(&evt));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWait(&evt, 0));
  EXPECT_EQ(THR_ERR_OK, ThrEvtDelete(&evt));
}

// Holds in either order: an event set before the waiter arrives stays set until ThrEvtWaitReset
// takes it, so the wake-up isn't lost. The -1 means waiting without a limit.
TEST(ThrEvt, SetWakesAWaiter) {
  becomeThreaded();
  THR_EVT_TYPE evt;
  ASSERT_EQ(THR_ERR_OK, ThrEvtInit(&evt));
  std::atomic<int> result{-1};
  std::thread t([&] { result = ThrEvtWaitReset(&evt, -1); });
  ASSERT_EQ(THR_ERR_OK, ThrEvtSet(&evt));
  t.join();
  EXPECT_EQ(THR_ERR_OK, result.load());
  EXPECT_EQ(0, evt.state);
  EXPECT_EQ(THR_ERR_OK, ThrEvtDelete(&evt));
}

// Takes the lock's own mutex for the read, because the writer thread changes the count while the
// test polls it. The result is a snapshot and may be out of date on return.
int writersWaiting(THR_RWL_TYPE* rwl) {
  pthread_mutex_lock(&rwl->mutex);
  const int n = rwl->writers_waiting;
  pthread_mutex_unlock(&rwl->mutex);
  return n;
}

TEST(ThrRwl, WaitingWriterKeepsNewReadersOut) {
  becomeThreaded();
  THR_RWL_TYPE rwl;
  ASSERT_EQ(THR_ERR_OK, ThrRwlInit(&rwl, "rw"));
  ASSERT_EQ(THR_ERR_OK, ThrRwlSharedLock(&rwl, 0));
  ASSERT_EQ(THR_ERR_OK, ThrRwlSharedLock(&rwl, 0));

  // Held by readers: an exclusive request without waiting fails and leaves
  // the waiting count alone.
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlExclusiveLock(&rwl, 0));
  EXPECT_EQ(0, writersWaiting(&rwl));

  std::atomic<int> writer_result{-1};
  std::thread writer([&] {
    writer_result = ThrRwlExclusiveLock(&rwl, -1);
    if (writer_result == THR_ERR_OK) ThrRwlUnlock(&rwl);
  });
  while (writersWaiting(&rwl) == 0) std::this_thread::yield();
  // Only readers hold the lock, and readers share it, as the two calls above show. The refusal
  // therefore comes from the waiting writer, and the polling loop has to see that writer counted
  // first.
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlSharedLock(&rwl, 0));

  EXPECT_EQ(THR_ERR_OK, ThrRwlUnlock(&rwl));
  // Two shared locks need two unlocks; only after this one can the writer get in.
  EXPECT_EQ(THR_ERR_OK, ThrRwlUnlock(&rwl));
  writer.join();
  EXPECT_EQ(THR_ERR_OK, writer_result.load());
  EXPECT_EQ(0, rwl.lock);
  EXPECT_EQ(0, rwl.writers_waiting);
  // With the writer gone and the waiting count back at 0, readers are let in again.
  EXPECT_EQ(THR_ERR_OK, ThrRwlSharedLock(&rwl, 0));
  EXPECT_EQ(THR_ERR_OK, ThrRwlUnlock(&rwl));
  EXPECT_EQ(THR_ERR_OK, ThrRwlDelete(&rwl));
}

}  // namespace

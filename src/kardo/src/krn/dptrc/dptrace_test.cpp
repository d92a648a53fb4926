#include "kardo/src/krn/dptrc/dptrace.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace {

std::string readAll(FILE* f) {
  rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST(DpTrace, LevelStartsAtZero) { EXPECT_EQ(0, CTrcGetTraceLevelFct()); }

TEST(DpTrace, LockIsRecursiveAndCounted) {
  DpLock();
  EXPECT_EQ(1, DpTrcGetRecursionCount());
  DpLock();  // nested entries may take it again
  DpUnlock();
  DpUnlock();
  EXPECT_EQ(0, DpTrcGetRecursionCount());
}

TEST(DpTrace, SaveLocation) {
  DpLock();
  CTrcSaveLocation("/a/b/rngxx.c", 307);
  EXPECT_STREQ("rngxx.c     307", CTrcGetSavedLocation());
  CTrcSaveLocation("averyveryverylongname.cpp", 12345);
  EXPECT_STREQ("averyveryver12345", CTrcGetSavedLocation());
  DpUnlock();
}

TEST(DpTrace, ErrorAndWarningEntries) {
  ct_time_res = 0;
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  DpLock();
  CTrcSaveLocation("/x/rngxx.c", 42);
  DpTrcErrNoThr(f, "%.64s() failed: %d\n", "Rng_PseudoRandom", 2);
  DpTrcWarnNoThr(f, "careful");
  DpTrcNoTiNoThr(f, "plain %s\n", "line");
  DpUnlock();
  EXPECT_EQ(
      "*** ERROR => Rng_PseudoRandom() failed: 2 [rngxx.c      42]\n"
      "*** WARNING => careful [rngxx.c      42]\n"
      "plain line\n",
      readAll(f));
  fclose(f);
  ct_time_res = 1;
}

}  // namespace

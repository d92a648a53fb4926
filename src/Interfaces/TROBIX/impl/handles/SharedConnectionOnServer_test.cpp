// One exported connection used by several threads at once, as the guide
// allows: client information set while requests that carry it are built,
// each thread reading the error of its own failed call, and the handles a
// connection and its environment hand out asked for by threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

constexpr int kNotOffered = -10808;

class SharedConnectionOnServer : public ::testsupport::ExportedConnectionOnServer {};

// The map the requests of one thread carry is replaced by another thread
// the whole time: each request carries one state of it, and every request
// goes out and is answered.
TEST_F(SharedConnectionOnServer, ClientInfoSetByOneThreadWhileAnotherRunsStatements) {
  constexpr int kSets = 4000;
  constexpr int kExecutes = 400;
  TROBIX_ClientInfo* info = connection->getClientInfo();
  ASSERT_NE(nullptr, info);
  std::atomic<bool> setterDone{false};
  std::thread setter([&] {
    for (int i = 0; i < kSets; ++i) {
      // Different keys and lengths, so that entries are added, replaced
      // and their text reallocated.
      const std::string key = "KEY" + std::to_string(i % 5);
      const std::string value(static_cast<std::size_t>(1 + i % 40), static_cast<char>('a' + i % 26));
      info->setProperty(key.c_str(), value.c_str());
    }
    setterDone.store(true);
  });
  TROBIX_Statement* mine = connection->createStatement();
  ASSERT_NE(nullptr, mine);
  int failed = 0;
  std::string firstFailure;
  // At least kExecutes, and on until the setter is done, so that the two overlap.
  for (int i = 0; i < kExecutes || !setterDone.load(); ++i) {
    if (mine->execute("SELECT 1 FROM DUMMY") != TROBIX_OK) {
      if (failed++ == 0) firstFailure = errorOf(mine);
    }
  }
  setter.join();
  connection->releaseStatement(mine);
  EXPECT_EQ(0, failed) << firstFailure;
  char value[64] = {};
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK, info->getProperty("KEY4", value, &length, sizeof value, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(std::string(static_cast<std::size_t>(1 + (kSets - 1) % 40), static_cast<char>('a' + (kSets - 1) % 26)),
            value);
}

// A thread's failed call keeps its error for that thread, text included,
// while another thread's calls on the connection fail and succeed: each
// reads its own.
TEST_F(SharedConnectionOnServer, EachThreadReadsTheErrorOfItsOwnLastCall) {
  ASSERT_EQ(TROBIX_NOT_OK, connection->connect());
  const char* text = connection->error().getErrorText();
  const std::string mineText = text;
  ASSERT_EQ(kNotOffered, connection->error().getErrorCode()) << mineText;
  int otherCode = 0;
  std::string otherText;
  int otherAfterSuccess = -1;
  std::thread other([&] {
    // A failure of its own, read back, then a call that succeeds and so
    // clears what this thread reads.
    if (connection->setTransactionIsolation(42) == TROBIX_NOT_OK) {
      otherCode = connection->error().getErrorCode();
      otherText = connection->error().getErrorText();
    }
    (void)connection->getAutoCommit();  // the call is made for the error list it clears
    otherAfterSuccess = connection->error().getErrorCode();
  });
  other.join();
  EXPECT_NE(0, otherCode);
  EXPECT_NE(kNotOffered, otherCode);
  EXPECT_NE(std::string::npos, otherText.find("42")) << otherText;
  EXPECT_EQ(0, otherAfterSuccess);
  // The other thread's calls left this thread's error, and the very text
  // read before them, as they were.
  EXPECT_EQ(kNotOffered, connection->error().getErrorCode());
  EXPECT_EQ(mineText, connection->error().getErrorText());
  EXPECT_EQ(mineText, std::string(text));
  // This thread's next call starts its list anew.
  (void)connection->getAutoCommit();  // the call is made for the error list it clears
  EXPECT_EQ(0, connection->error().getErrorCode());
}

// Threads asking a connection and its environment for their handles, the
// warnings, the trace options and the profile, while others change them:
// nothing they share is written without a lock (the thread tests run this
// under ThreadSanitizer), and what they read is whole.
TEST_F(SharedConnectionOnServer, HandlesAskedForByThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  TROBIX_Profile* profile = environment.getProfile();
  ASSERT_NE(nullptr, profile);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        (void)connection->error().getErrorCode();  // asked for the handle's binding, not the code
        if (connection->warning() != nullptr) wrong.fetch_add(1000);  // no call adds warnings
        connection->clearWarnings();
        if (connection->getClientInfo() == nullptr) wrong.fetch_add(1000);
        if (environment.getProfile() != profile) wrong.fetch_add(1000);
        if (t == 0) {
          TROBIX_ConnectProperties options;
          options.setProperty("FILENAME", i % 2 == 0 ? "/nonexistent/first-%p.trc" : "/nonexistent/second.trc");
          environment.setTraceOptions(options);
          profile->collectCounters();
        } else {
          TROBIX_ConnectProperties options;
          environment.getTraceOptions(options);
          const char* name = options.getProperty("FILENAME", "");
          const std::string read = name != nullptr ? name : "";
          if (!read.empty() && read != "/nonexistent/first-%p.trc" && read != "/nonexistent/second.trc")
            wrong.fetch_add(1);
          (void)profile->getCounter(TROBIX_STATEMENTCOUNT);  // read beside the collection for the race alone
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  TROBIX_ConnectProperties none;
  environment.setTraceOptions(none);
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
}  // namespace TROBIX

// The executable's layout arguments, on its command line and in the
// environment: which ones it takes, and what it says of one it does not know.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ArgumentsVariable.hpp"
#include "TestServer.hpp"
#include "testsupport/ChildProcess.hpp"

namespace TestServer {
namespace {

struct ServerRun {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs the executable with `args` and its input closed at once, so that a
// server that starts prints its ports and ends.
ServerRun runServer(const std::vector<std::string>& args, const char* environmentArguments) {
  ArgumentsVariable variable(environmentArguments);
  std::string log = testing::TempDir() + "trobix_testserver_arguments_XXXXXX";
  const int fd = mkstemp(&log[0]);
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    EXPECT_EQ(0, close(fd));
  }
  std::vector<std::string> command{TROBIX_TESTSERVER_PATH};
  command.insert(command.end(), args.begin(), args.end());
  ServerRun run;
  run.exitCode = testsupport::runCommand(command, "", log);
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  EXPECT_EQ(0, std::remove(log.c_str()));
  return run;
}

TEST(LayoutArgumentsOfExecutable, EachWordOnItsOwnAndNothingElse) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"--big-endian"}, 0},
      {{"--computed-offsets"}, 0},
      {{"--prefer-row-slot"}, 0},
      {{"--prefer-row-slot", "--big-endian", "--computed-offsets"}, 0},
      // One argument is one word, as it always was: blanks and empty ones
      // are not split as the environment's are.
      {{"--big-endian --prefer-row-slot"}, 2},
      {{""}, 2},
      {{"--big-endian-ish"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ServerRun run = runServer(c.args, nullptr);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
    if (c.exitCode == 0) {
      EXPECT_NE(0, std::atoi(run.output.c_str())) << run.output;
    } else {
      EXPECT_EQ(0u, run.output.find("usage: ")) << run.output;
    }
  }
}

TEST(LayoutArgumentsOfExecutable, UnknownEnvironmentArgumentIsTheOnlyComplaint) {
  const ServerRun run = runServer({}, "--big-endian --bogus");
  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("trobix_testserver: unknown argument in TROBIX_TESTSERVER_ARGS: --bogus\n", run.output);
}

TEST(LayoutArgumentsOfExecutable, EnvironmentWordsAreTaken) {
  const ServerRun run = runServer({}, " --computed-offsets\t--big-endian --prefer-row-slot ");
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_NE(0, std::atoi(run.output.c_str())) << run.output;
}

}  // namespace
}  // namespace TestServer

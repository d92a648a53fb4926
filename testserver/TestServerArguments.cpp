/*
 * Turns layout words into server options. A whole string is split at whitespace and each word goes
 * through the single-argument function, so a word means the same whether it comes alone or from
 * the environment.
 */
#include "TestServerArguments.hpp"

#include <cstdlib>
#include <sstream>

namespace TestServer {

bool applyLayoutArgument(const std::string& argument, Server::Options& options) {
  if (argument == "--big-endian") {
    options.bigEndian = true;
  } else if (argument == "--computed-offsets") {
    // The offsets left out, IDs and extra type information put in.
    options.imageOffsetsComputed = true;
    options.imageColumnIDs = true;
    options.imageExtraTypeInfo = true;
  } else if (argument == "--prefer-row-slot") {
    options.preferRowSlot = true;
  } else {
    return false;
  }
  return true;
}

std::string applyLayoutArguments(const std::string& arguments, Server::Options& options) {
  // Words are applied to a copy, so "--big-endian --bogus" returns "--bogus" and leaves the
  // caller's options without bigEndian.
  Server::Options applied = options;
  std::istringstream words(arguments);
  std::string word;
  while (words >> word)
    if (!applyLayoutArgument(word, applied)) return word;
  options = applied;
  return std::string();
}

Server::Options withEnvironmentArguments(Server::Options options, std::string& error) {
  const char* arguments = std::getenv(kArgumentsVariable);
  // An unset variable leaves both options and error as they came in.
  if (arguments != nullptr) error = applyLayoutArguments(arguments, options);
  return options;
}

}  // namespace TestServer

#pragma once
// The arguments that change how a server lays out its results: one list of
// them for the executable's command line and for kArgumentsVariable, which
// every server of a process takes on top of its options.

#include <string>

#include "TestServer.hpp"

namespace TestServer {

// Applies one argument of the kinds kArgumentsVariable takes to `options`;
// false, with `options` as they were, when it is none of them.
bool applyLayoutArgument(const std::string& argument, Server::Options& options);

// Applies blank-separated arguments of the kinds kArgumentsVariable takes
// to `options`. Returns the first argument it does not know, with `options`
// left as they were, or empty.
std::string applyLayoutArguments(const std::string& arguments, Server::Options& options);

// The options with the arguments of kArgumentsVariable applied; `error`
// receives the first one the server does not know.
Server::Options withEnvironmentArguments(Server::Options options, std::string& error);

}  // namespace TestServer

// trobix_testserver: the loopback test server as its own process, so that a
// benchmark's client CPU figures leave the server's work out.
//
//   trobix_testserver [--ipv6] [--echo]
//
// Prints the port on the first line of standard output, then serves until
// standard input closes.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "TestServer.hpp"

int main(int argc, char** argv) {
  TestServer::Server::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ipv6") == 0) {
      options.ipv6 = true;
    } else if (std::strcmp(argv[i], "--echo") == 0) {
      options.echo = true;
    } else {
      std::fprintf(stderr, "usage: %s [--ipv6] [--echo]\n", argv[0]);
      return 2;
    }
  }
  TestServer::Server server(options);
  if (!server.start()) {
    std::fprintf(stderr, "trobix_testserver: cannot listen on the loopback address\n");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  char sink[256];
  while (::read(0, sink, sizeof sink) > 0) {
  }
  server.stop();
  return 0;
}

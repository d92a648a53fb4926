#pragma once
// Blocking loopback sockets shared by the server and its scripted clients.

#include <cstddef>
#include <cstdint>

namespace TestServer {

// Reads or writes exactly `size` bytes; false when the peer goes or fails.
bool readAll(int fd, unsigned char* data, std::size_t size);
bool writeAll(int fd, const unsigned char* data, std::size_t size);
// A socket connected to 127.0.0.1:port (or [::1]) with a receive time-out
// (none for 0) and TCP_NODELAY; -1 on failure, also when either cannot be set.
int connectLoopback(std::uint16_t port, bool ipv6, unsigned timeoutMs);
// A listening socket on loopback port `port`, or on a free one when `port`
// is 0, which then goes to `port`; -1 when none.
int listenOnLoopback(bool ipv6, std::uint16_t& port);
// A socket bound to the loopback `port` that never listens: connects to the
// port are refused, and no other socket can take the port while it is open.
// -1 when the port cannot be bound.
int holdPortOnLoopback(bool ipv6, std::uint16_t port);

}  // namespace TestServer

#include "Crypto/SSL/Filter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "testsupport/Crypto/TlsLoopbackPeer.hpp"

namespace {

using Crypto::SSL::Filter;
using testsupport::TlsSide;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

int errorNumber(const std::function<void()>& f) {
  try {
    f();
  } catch (viz::exception& e) {
    e.mark_processed();
    return e.error_no();
  } catch (std::exception&) {
    return -1;  // the test stream's own failure
  }
  return 0;
}

// A client filter over a connected loopback socket; destroyed with the object.
struct Client {
  explicit Client(unsigned port, const Crypto::ConfigurationHndl& configuration)
      : fd(testsupport::connectToLoopback(port)), plain(fd) {
    filter = Filter::create(plain, Filter::TypeInitiator, Crypto::SSL::EXTERNAL, configuration, alloc());
  }
  ~Client() {
    filter->~Filter();
    alloc().deallocate(filter);
    ::close(fd);
  }
  std::string receiveExactly(std::size_t length, std::size_t room) {
    std::string out;
    std::vector<char> buffer(room);
    while (out.size() < length) {
      std::int64_t t = 0;
      const std::size_t n = filter->receive(buffer.data(), std::min(room, length - out.size()), t);
      out.append(buffer.data(), n);
    }
    return out;
  }
  int fd;
  testsupport::FdStream plain;
  Filter* filter;
};

class TlsFilterTest : public testsupport::TlsFixtureSuite<TlsFilterTest> {
 protected:
  static Crypto::ConfigurationHndl serverConfig() {
    return testsupport::tlsConfiguration(TlsSide{fx->keyFile("server"), fx->caFile(), false, nullptr});
  }
  static Crypto::ConfigurationHndl clientConfig() {
    return testsupport::tlsConfiguration(TlsSide{fx->keyFile("server"), fx->caFile(), true, "localhost"});
  }
};

// Echoes `total` bytes back, reading with room for 1000 bytes at a time.
testsupport::TlsLoopbackPeer::Script echo(std::size_t total) {
  return [total](Communication::Raw::Stream& tls, Communication::Raw::Stream&) {
    std::vector<char> buffer(1000);
    std::size_t done = 0;
    while (done < total) {
      std::int64_t t = 0;
      const std::size_t n = tls.receive(buffer.data(), buffer.size(), t);
      tls.send(buffer.data(), n, t);
      done += n;
    }
  };
}

TEST_F(TlsFilterTest, SizesArriveIntactBothWays) {
  const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 40000};
  std::size_t total = 0;
  for (std::size_t s : sizes) total += s;
  testsupport::TlsLoopbackPeer peer(serverConfig(), echo(total + 6));
  Client client(peer.port(), clientConfig());
  EXPECT_TRUE(client.filter->isEncrypted());
  std::int64_t t = 0;
  char byte = 0;
  EXPECT_EQ(300013, errorNumber([&] { client.filter->send(&byte, 1, t); })) << "nothing leaves before the handshake";
  client.filter->connect();
  ASSERT_TRUE(client.filter->getEngine().is_valid());
  for (std::size_t s : sizes) {
    std::string text(s, '\0');
    for (std::size_t i = 0; i < s; ++i) text[i] = static_cast<char>(i * 7 + s);
    EXPECT_EQ(s, client.filter->send(text.data(), text.size(), t));
    EXPECT_EQ(text, client.receiveExactly(s, 70000)) << s;
  }
  // Gathered send, then a receive with little room: the surplus stays and
  // is handed out without another read; waitMessage returns at once.
  const char a[] = "abc", b[] = "defghi";
  iovec parts[2] = {{const_cast<char*>(a), 3}, {const_cast<char*>(b), 3}};
  EXPECT_EQ(6u, client.filter->send(parts, 2, t));
  char two[2];
  EXPECT_EQ(2u, client.filter->receive(two, 2, t));
  EXPECT_EQ("ab", std::string(two, 2));
  client.filter->waitMessage(60000);
  char rest[10];
  EXPECT_EQ(4u, client.filter->receive(rest, sizeof rest, Communication::Raw::Stream::ModeNonBlocking, t));
  EXPECT_EQ("cdef", std::string(rest, 4));
  EXPECT_EQ("", peer.error());
}

TEST_F(TlsFilterTest, PeerFailuresDuringTheHandshake) {
  struct Case {
    const char* name;
    std::function<void(int fd)> peer;
    int error;
  } cases[] = {
      {"bogus record", [](int fd) { (void)::send(fd, "\x15\x03\x03\x00\x02\x02\x28junk", 12, MSG_NOSIGNAL); }, 300013},
      {"data record in the handshake", [](int fd) { (void)::send(fd, "\x17\x03\x03\x00\x03" "abc", 8, MSG_NOSIGNAL); },
       300013},
      // Text that is no TLS at all: its "header" announces a long body that
      // never comes, and the socket's end passes through.
      {"not TLS", [](int fd) { (void)::send(fd, "HTTP/1.1 400 Bad\r\n\r\n", 20, MSG_NOSIGNAL); }, -1},
      {"closes", [](int) {}, -1},
  };
  for (const Case& k : cases) {
    unsigned port = 0;
    const int listener = testsupport::listenOnLoopback(port);
    std::thread peer([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      char hello[512];
      (void)::recv(fd, hello, sizeof hello, 0);
      k.peer(fd);
      ::close(fd);
    });
    {
      Client client(port, clientConfig());
      EXPECT_EQ(k.error, errorNumber([&] { client.filter->connect(); })) << k.name;
    }
    peer.join();
    ::close(listener);
  }
}

// The same sizes through the closed library's stand-in on both sides, with
// its PSE stores; records go both ways.
TEST(TlsFilterAmbrelcipher, SizesArriveIntactBothWays) {
  ASSERT_NE(nullptr, testsupport::loadStandin());
  testsupport::AmbrelcipherPses::get();
  auto config = [](const char* pse, bool verify) {
    Crypto::ConfigurationHndl c = Crypto::Configuration::create(alloc());
    c->setNewExternalConfiguration("ambrelcipher", pse, pse);
    c->setExternalCertificateVerificationRequired(verify);
    c->setTargetPrincipalName("localhost");
    return c;
  };
  const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 40000};
  std::size_t total = 0;
  for (std::size_t s : sizes) total += s;
  testsupport::TlsLoopbackPeer peer(config("server.pse", false), echo(total));
  Client client(peer.port(), config("client.pse", true));
  client.filter->connect();
  ASSERT_TRUE(client.filter->getEngine().is_valid());
  EXPECT_EQ(Crypto::Provider::TypeAmbrelcipher, client.filter->getEngine()->getContext()->getProviderType());
  for (std::size_t s : sizes) {
    std::string text(s, '\0');
    for (std::size_t i = 0; i < s; ++i) text[i] = static_cast<char>(i * 5 + s);
    std::int64_t t = 0;
    EXPECT_EQ(s, client.filter->send(text.data(), text.size(), t));
    EXPECT_EQ(text, client.receiveExactly(s, 70000)) << s;
  }
  EXPECT_EQ("", peer.error());
}

TEST_F(TlsFilterTest, UnknownTypeMakesNothing) {
  testsupport::FdStream plain(-1);
  EXPECT_EQ(nullptr, Filter::create(plain, static_cast<Filter::Type>(2), Crypto::SSL::EXTERNAL, clientConfig(), alloc()));
}

}  // namespace

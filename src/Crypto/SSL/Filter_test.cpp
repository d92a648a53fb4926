#include "Crypto/SSL/Filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/OpenSSLServer.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "testsupport/Crypto/TlsLoopbackPeer.hpp"

namespace {

using Crypto::SSL::Engine;
using Crypto::SSL::Filter;
using testsupport::TlsSide;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// What `f` raised: a crypto error's number and text, -1 and the text for
// the test stream's own failure, 0 for none.
testsupport::Raised outcome(const std::function<void()>& f) {
  try {
    return testsupport::raisedBy(f);
  } catch (std::exception& e) {
    return testsupport::Raised{-1, e.what()};
  }
}

int errorNumber(const std::function<void()>& f) { return outcome(f).number; }

// A client filter over a connected loopback socket; destroyed with the object.
struct Client {
  explicit Client(unsigned port) : fd(testsupport::connectToLoopback(port)), plain(fd) {}
  Client(unsigned port, const Crypto::ConfigurationHndl& configuration) : Client(port) { start(configuration); }
  ~Client() {
    if (filter != nullptr) {
      filter->~Filter();
      alloc().deallocate(filter);
    }
    ::close(fd);
  }
  void start(const Crypto::ConfigurationHndl& configuration) {
    filter = Filter::create(plain, Filter::TypeInitiator, Crypto::SSL::EXTERNAL, configuration, alloc());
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
  Filter* filter = nullptr;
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

// A peer of the handshake table: `openssl s_server` with a key file of the
// fixtures (and further options), or a plain socket peer that reads the
// client hello and then does what `raw` says.
struct Peer {
  const char* keyFile;
  std::vector<std::string> options;
  std::function<void(int fd)> raw;
};

// A client that is gone already fails the send; its outcome shows that, so
// the send's own result does not matter.
void sendText(int fd, const char* text, std::size_t length) { (void)::send(fd, text, length, MSG_NOSIGNAL); }

// Every handshake outcome against real peers, one connection each.
TEST_F(TlsFilterTest, HandshakesAgainstPeers) {
  const std::string missing = fx->path("absent.pem");
  const TlsSide verified{fx->keyFile("server"), fx->caFile(), true, "localhost"};
  auto target = [&](const char* name) { return TlsSide{verified.keyStore, verified.trustStore, true, name}; };
  const Peer server{"server", {}, nullptr};
  const Peer silent{nullptr, {}, [](int fd) {
                      char sink[512];
                      while (::recv(fd, sink, sizeof sink, 0) > 0) {
                      }  // until the client gives up
                    }};
  struct Case {
    const char* name;
    Peer peer;
    TlsSide client;
    int error;           // 0: established, and a line comes back reversed; -1: the stream's own failure
    const char* inText;  // part of the error text
  } cases[] = {
      {"verified", server, verified, 0, ""},
      {"TLS 1.2 peer", {"server", {"-tls1_2"}, nullptr}, verified, 0, ""},
      {"wrong host name", server, target("other.test"), 300015,
       "host name 'other.test' does not match names in certificate: 'localhost, alias.test, 127.0.0.1'"},
      {"any host", server, target("*"), 0, ""},
      {"wildcard match", {"wildcard", {}, nullptr}, target("db.example.test"), 0, ""},
      {"wildcard mismatch", {"wildcard", {}, nullptr}, target("a.db.example.test"), 300015,
       "does not match names in certificate: '*.example.test, wild'"},
      {"common name only", {"cnonly", {}, nullptr}, verified, 300015,
       "host name 'localhost' does not match name in certificate 'localhost' (the certificate names no DNS "
       "subject alternative name; its common name is not checked)"},
      {"untrusted CA", {"foreign", {}, nullptr}, verified, 300015, "certificate verify failed"},
      {"expired", {"expired", {}, nullptr}, verified, 300015, "certificate has expired"},
      {"verification off", {"foreign", {}, nullptr}, TlsSide{verified.keyStore, verified.trustStore, false, "x"}, 0, ""},
      {"missing key store", server, TlsSide{missing, fx->caFile(), true, "localhost"}, 300010,
       "SSL key store cannot be found: "},
      {"missing trust store", server, TlsSide{verified.keyStore, missing, true, "localhost"}, 300010,
       "SSL trust store cannot be found: "},
      {"key file without key", server, TlsSide{fx->caFile(), fx->caFile(), true, "localhost"}, 300010, "error code: "},
      {"bad store pairing", server, TlsSide{fx->keyFile("foreign"), fx->path("server.key"), true, "localhost"}, 300010,
       "error code: "},
      {"bogus record", {nullptr, {}, [](int fd) { sendText(fd, "\x15\x03\x03\x00\x02\x02\x28junk", 12); }}, verified,
       300013, ""},
      {"data record in the handshake", {nullptr, {}, [](int fd) { sendText(fd, "\x17\x03\x03\x00\x03" "abc", 8); }},
       verified, 300013, ""},
      // Text that is no TLS at all: its "header" announces a long body that
      // never comes, and the stream's end passes through.
      {"not TLS", {nullptr, {}, [](int fd) { sendText(fd, "HTTP/1.1 400 Bad\r\n\r\n", 20); }}, verified, -1,
       "connection ended"},
      {"closes", {nullptr, {}, [](int) {}}, verified, -1, "connection ended"},
      {"silent", silent, verified, -1, "timed out"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<testsupport::OpenSSLServer> tool;
    int listener = -1;
    unsigned port = 0;
    std::thread raw;
    if (k.peer.keyFile != nullptr) {
      tool.reset(new testsupport::OpenSSLServer(fx->keyFile(k.peer.keyFile), k.peer.options));
      port = tool->port();
    } else {
      listener = testsupport::listenOnLoopback(port);
      raw = std::thread([&] {
        // The client connects at once; a connection that never comes shows
        // as a test that does not end.
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
          ADD_FAILURE() << k.name << ": accept failed: " << std::strerror(errno);
          return;
        }
        char hello[512];
        // Read only so that the peer acts after the client hello went out;
        // whatever came, or a failure when the client is gone already, the
        // peer acts the same and the client's outcome is what is checked.
        (void)::recv(fd, hello, sizeof hello, 0);
        k.peer.raw(fd);
        ::close(fd);
      });
    }
    const bool silentPeer = std::strcmp(k.inText, "timed out") == 0;
    std::string echoed;
    const testsupport::Raised raised = outcome([&] {
      Client client(port);
      client.start(testsupport::tlsConfiguration(k.client));
      // Only the silent peer is meant to run into a time-out; every other
      // peer's receives wait without one.
      if (silentPeer) client.filter->setTimeout(500);
      client.filter->connect();
      std::int64_t t = 0;
      client.filter->send("hello\n", 6, t);
      echoed = client.receiveExactly(6, 64);
    });
    EXPECT_EQ(k.error, raised.number) << raised.text;
    EXPECT_NE(std::string::npos, raised.text.find(k.inText)) << raised.text;
    EXPECT_EQ(k.error == 0 ? "olleh\n" : "", echoed);
    if (raw.joinable()) raw.join();
    if (listener >= 0) ::close(listener);
  }
}

// A predecessor stream with a TLS server engine behind it, in memory. What
// the client sends reaches the engine at once; what the engine answers is
// handed to the client's receives at most `piece` bytes per call. A receive
// with nothing to hand out fails: a filter that reads more than it needs
// shows up.
class PieceStream : public Communication::Raw::Stream {
 public:
  PieceStream(const Crypto::SSL::EngineHndl& server, std::size_t piece) : m_server(server), m_piece(piece) {}

  void connect() override {}
  void accept(const void*, std::size_t) override {}
  std::size_t send(const void* data, std::size_t length, std::int64_t& time) override {
    time = 0;
    m_fromClient.append(static_cast<const char*>(data), length);
    feed();
    return length;
  }
  std::size_t send(const struct iovec*, int, std::int64_t&) override {
    throw std::runtime_error("the filter gathers itself");
  }
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override {
    time = 0;
    ++receives;
    if (m_toClient.empty()) throw std::runtime_error("read with nothing to read");
    const std::size_t n = std::min({length, m_piece, m_toClient.size()});
    std::memcpy(data, m_toClient.data(), n);
    m_toClient.erase(0, n);
    return n;
  }
  std::size_t receive(void* data, std::size_t length, Mode, std::int64_t& time) override {
    return receive(data, length, time);
  }
  void shutdown() override {}
  Mode getMode() const override { return ModeBlocking; }
  bool isEncrypted() const override { return false; }
  void waitMessage(std::uint32_t) override { ++waits; }

  // The server protects `text` for the client, a record at most at a time.
  void serverSends(const std::string& text) {
    const std::size_t record = m_server->getPacketBufferSize();
    for (std::size_t at = 0; at < text.size(); at += record) {
      const void* out = nullptr;
      std::size_t n = 0;
      ASSERT_EQ(Engine::Ok, m_server->wrap(text.data() + at, std::min(record, text.size() - at), out, n));
      m_toClient.append(static_cast<const char*>(out), n);
    }
  }
  bool clientHasUnread() const { return !m_toClient.empty(); }

  std::string plain;    // what the server decrypted
  int records = 0;      // application records the server opened
  int receives = 0;
  int waits = 0;

 private:
  void feed() {
    const void* out = nullptr;
    std::size_t n = 0;
    if (m_server->getHandshakeStatus() != Engine::Finished) {
      m_server->unwrap(m_fromClient.data(), m_fromClient.size(), out, n);
      m_fromClient.clear();
      m_toClient.append(static_cast<const char*>(out), n);
      return;
    }
    while (m_fromClient.size() >= 5) {
      const std::size_t length =
          5 + (static_cast<unsigned char>(m_fromClient[3]) << 8 | static_cast<unsigned char>(m_fromClient[4]));
      if (m_fromClient.size() < length) return;
      ASSERT_EQ(Engine::Ok, m_server->unwrap(m_fromClient.data(), length, out, n));
      plain.append(static_cast<const char*>(out), n);
      ++records;
      m_fromClient.erase(0, length);
    }
  }

  Crypto::SSL::EngineHndl m_server;
  std::size_t m_piece;
  std::string m_fromClient;
  std::string m_toClient;
};

class TlsFilterPiecesTest : public TlsFilterTest {
 protected:
  // A client filter, established over a PieceStream of `piece`.
  void connect(std::size_t piece) {
    release();
    const Crypto::SSL::ContextHndl context =
        testsupport::tlsContext(TlsSide{fx->keyFile("server"), fx->caFile(), false, nullptr});
    stream.reset(new PieceStream(context->createEngine(Engine::TypeAcceptor, alloc()), piece));
    filter = Filter::create(*stream, Filter::TypeInitiator, Crypto::SSL::EXTERNAL, clientConfig(), alloc());
    filter->connect();
  }
  void TearDown() override { release(); }
  void release() {
    if (filter != nullptr) {
      filter->~Filter();
      alloc().deallocate(filter);
      filter = nullptr;
    }
  }
  std::string receiveExactly(std::size_t length) {
    std::string out;
    char buffer[70000];
    while (out.size() < length) {
      std::int64_t t = 0;
      out.append(buffer, filter->receive(buffer, std::min(sizeof buffer, length - out.size()), t));
    }
    return out;
  }

  std::unique_ptr<PieceStream> stream;
  Filter* filter = nullptr;
};

TEST_F(TlsFilterPiecesTest, RecordsCutAndReassembledWhateverThePieces) {
  struct Size {
    std::size_t bytes;
    int records;  // as the filter cuts them
  } sizes[] = {{0, 0}, {1, 1}, {16383, 1}, {16384, 1}, {16385, 2}, {3 * 16384 + 5, 4}};
  // Headers and bodies split everywhere: byte by byte, across the 5-byte
  // header, exactly at it, and in larger pieces.
  for (std::size_t piece : {1u, 2u, 5u, 6u, 1000u}) {
    SCOPED_TRACE(piece);
    connect(piece);
    for (const Size& size : sizes) {
      std::string text(size.bytes, '\0');
      for (std::size_t i = 0; i < size.bytes; ++i) text[i] = static_cast<char>(i * 13 + piece);
      stream->plain.clear();
      stream->records = 0;
      std::int64_t t = 0;
      EXPECT_EQ(size.bytes, filter->send(text.data(), text.size(), t));
      EXPECT_EQ(size.records, stream->records) << size.bytes;
      EXPECT_EQ(text, stream->plain) << size.bytes;
      stream->serverSends(text);
      EXPECT_EQ(text, receiveExactly(size.bytes)) << size.bytes;
    }
    EXPECT_FALSE(stream->clientHasUnread());
  }
}

TEST_F(TlsFilterPiecesTest, SurplusWaitsForTheNextReceiveWithoutARead) {
  connect(4096);
  // Post-handshake records without application data (tickets) are read on
  // the way to the first application record.
  stream->serverSends("abcdefghij");
  std::int64_t t = 0;
  char four[4];
  ASSERT_EQ(4u, filter->receive(four, 4, t));
  EXPECT_EQ("abcd", std::string(four, 4));
  EXPECT_FALSE(stream->clientHasUnread());
  const int reads = stream->receives;
  filter->waitMessage(1000);
  EXPECT_EQ(0, stream->waits) << "data left over: no wait on the socket";
  ASSERT_EQ(4u, filter->receive(four, 4, t));
  EXPECT_EQ("efgh", std::string(four, 4));
  ASSERT_EQ(2u, filter->receive(four, 4, Communication::Raw::Stream::ModeNonBlocking, t));
  EXPECT_EQ("ij", std::string(four, 2));
  EXPECT_EQ(reads, stream->receives);
  EXPECT_EQ(0u, filter->receive(four, 4, Communication::Raw::Stream::ModeNonBlocking, t));
  filter->waitMessage(1000);
  EXPECT_EQ(1, stream->waits);

  // A gathered send is one stream of plaintext, cut only by the record size.
  const std::string big(16380, 'b');
  const char a[] = "abc", d[] = "defg";
  iovec parts[4] = {{const_cast<char*>(a), 3}, {nullptr, 0}, {const_cast<char*>(d), 4}, {const_cast<char*>(big.data()), big.size()}};
  stream->plain.clear();
  stream->records = 0;
  EXPECT_EQ(7u, filter->send(parts, 3, t));
  EXPECT_EQ(1, stream->records);
  EXPECT_EQ(7u + big.size(), filter->send(parts, 4, t));
  EXPECT_EQ(3, stream->records);
  EXPECT_EQ("abcdefgabcdefg" + big, stream->plain);
}

// The same sizes through the closed library's stand-in on both sides, in
// either of its interfaces, with its PSE stores; records go both ways.
TEST(TlsFilterAmbrelcipher, SizesArriveIntactBothWays) {
  ASSERT_NE(nullptr, testsupport::loadStandin());
  ASSERT_NE(nullptr, testsupport::loadZemCryptoStandin());
  testsupport::AmbrelcipherPses::get();
  struct Row {
    const char* provider;
    Crypto::Provider::Type type;
  };
  for (const Row& row : {Row{"ambrelcipher", Crypto::Provider::TypeAmbrelcipher},
                         Row{"zemcrypto", Crypto::Provider::TypeZemCrypto}}) {
    SCOPED_TRACE(row.provider);
    auto config = [&row](const char* pse, bool verify) {
      Crypto::ConfigurationHndl c = Crypto::Configuration::create(alloc());
      c->setNewExternalConfiguration(row.provider, pse, pse);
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
    EXPECT_EQ(row.type, client.filter->getEngine()->getContext()->getProviderType());
    for (std::size_t s : sizes) {
      std::string text(s, '\0');
      for (std::size_t i = 0; i < s; ++i) text[i] = static_cast<char>(i * 5 + s);
      std::int64_t t = 0;
      EXPECT_EQ(s, client.filter->send(text.data(), text.size(), t));
      EXPECT_EQ(text, client.receiveExactly(s, 70000)) << s;
    }
    EXPECT_EQ("", peer.error());
  }
}

TEST_F(TlsFilterTest, UnknownTypeMakesNothing) {
  testsupport::FdStream plain(-1);
  EXPECT_EQ(nullptr, Filter::create(plain, static_cast<Filter::Type>(2), Crypto::SSL::EXTERNAL, clientConfig(), alloc()));
}

}  // namespace

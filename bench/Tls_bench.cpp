// The TLS filter against an in-process TLS echo on loopback, beside the same
// round trip without TLS: client CPU per small round trip (the plain goal is
// 10 us), MB/s of 1 MiB sent through the filter, and the client CPU of one
// handshake (reported only). Client CPU is the benchmark thread's own time.
// The Ambrelcipher and ZemCrypto rows run the client through the closed
// library's test stand-in (PSE stores), in its newer and its older
// interface, against the same OpenSSL echo.
//
// The engine rows take the socket and the echo thread away: a client engine
// of each provider and an OpenSSL server engine pass one 64-byte record each
// way in memory, beside the same exchange made with the library's own calls
// on two connections over memory BIOs (the reference a caller would
// otherwise write). Their ratio is the cost of the engine layer itself,
// which the socket round trip hides in its noise.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/SSL/Filter.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/EngineRecords.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "testsupport/Crypto/TlsLoopbackPeer.hpp"

namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Shared with the closed library's PSEs, which trust the same CA.
testsupport::TlsFixtures& fixtures() { return testsupport::sharedTlsFixtures(); }

Crypto::ConfigurationHndl serverConfig() {
  return testsupport::tlsConfiguration(
      testsupport::TlsSide{fixtures().keyFile("server"), fixtures().caFile(), false, nullptr});
}

Crypto::ConfigurationHndl clientConfig() {
  return testsupport::tlsConfiguration(
      testsupport::TlsSide{fixtures().keyFile("server"), fixtures().caFile(), true, "localhost"});
}

// Echoes until the client goes away.
void echoForever(Communication::Raw::Stream& s, Communication::Raw::Stream&) {
  std::vector<char> buffer(70000);
  for (;;) {
    std::int64_t t = 0;
    const std::size_t n = s.receive(buffer.data(), buffer.size(), t);
    s.send(buffer.data(), n, t);
  }
}

// The client through the closed library's stand-in in the interface of
// `provider`, trusting the test CA; empty when the stand-in does not load.
Crypto::ConfigurationHndl closedLibraryClientConfig(const char* provider) {
  static const bool loaded = testsupport::loadStandin() != nullptr && testsupport::loadZemCryptoStandin() != nullptr;
  if (!loaded) return Crypto::ConfigurationHndl();
  testsupport::AmbrelcipherPses::get();
  Crypto::ConfigurationHndl config = Crypto::Configuration::create(alloc());
  config->setNewExternalConfiguration(provider, "client.pse", "client.pse");
  config->setExternalCertificateVerificationRequired(true);
  config->setTargetPrincipalName("localhost");
  return config;
}

struct TlsClient {
  explicit TlsClient(unsigned port, const Crypto::ConfigurationHndl& config = clientConfig())
      : fd(testsupport::connectToLoopback(port)), plain(fd) {
    filter = Crypto::SSL::Filter::create(plain, Crypto::SSL::Filter::TypeInitiator, Crypto::SSL::EXTERNAL, config,
                                         alloc());
  }
  ~TlsClient() {
    filter->~Filter();
    alloc().deallocate(filter);
    ::close(fd);
  }
  int fd;
  testsupport::FdStream plain;
  Crypto::SSL::Filter* filter;
};

void roundTrips(benchmark::State& state, Communication::Raw::Stream& stream) {
  std::vector<char> packet(static_cast<std::size_t>(state.range(0)), 'p'), reply(packet.size());
  const double start = threadCpuSeconds();
  for (auto _ : state) {
    std::int64_t t = 0;
    stream.send(packet.data(), packet.size(), t);
    std::size_t got = 0;
    while (got < reply.size()) got += stream.receive(reply.data() + got, reply.size() - got, t);
  }
  state.counters["client_cpu_us"] =
      benchmark::Counter((threadCpuSeconds() - start) * 1e6 / static_cast<double>(state.iterations()));
}

void BM_TlsRoundTrip(benchmark::State& state) {
  testsupport::TlsLoopbackPeer peer(serverConfig(), echoForever);
  TlsClient client(peer.port());
  client.filter->connect();
  roundTrips(state, *client.filter);
  ::shutdown(client.fd, SHUT_RDWR);
}
BENCHMARK(BM_TlsRoundTrip)->Arg(64);

void closedLibraryRoundTrips(benchmark::State& state, const char* provider) {
  const Crypto::ConfigurationHndl config = closedLibraryClientConfig(provider);
  if (!config.is_valid()) {
    state.SkipWithError("the stand-in does not load");
    return;
  }
  testsupport::TlsLoopbackPeer peer(serverConfig(), echoForever);
  TlsClient client(peer.port(), config);
  client.filter->connect();
  roundTrips(state, *client.filter);
  ::shutdown(client.fd, SHUT_RDWR);
}

void BM_AmbrelcipherRoundTrip(benchmark::State& state) { closedLibraryRoundTrips(state, "ambrelcipher"); }
BENCHMARK(BM_AmbrelcipherRoundTrip)->Arg(64);

void BM_ZemCryptoRoundTrip(benchmark::State& state) { closedLibraryRoundTrips(state, "zemcrypto"); }
BENCHMARK(BM_ZemCryptoRoundTrip)->Arg(64);

// One 64-byte record from `c` to `s` and back through the engines' wrap and
// unwrap. Returns the bytes that came back.
// Kept out of line so that a profile can count one call of it.
[[gnu::noinline]] std::size_t engineRecordRoundTrip(Crypto::SSL::Engine& c, Crypto::SSL::Engine& s,
                                                    const char* packet, std::size_t length) {
  const void* net = nullptr;
  std::size_t netLength = 0;
  c.wrap(packet, length, net, netLength);
  const void* plain = nullptr;
  std::size_t plainLength = 0;
  s.unwrap(net, netLength, plain, plainLength);
  s.wrap(plain, plainLength, net, netLength);
  c.unwrap(net, netLength, plain, plainLength);
  return plainLength;
}

void engineRoundTrips(benchmark::State& state, const Crypto::ConfigurationHndl& clientConfiguration) {
  if (!clientConfiguration.is_valid()) {
    state.SkipWithError("the stand-in does not load");
    return;
  }
  const Crypto::SSL::ContextHndl serverContext = serverConfig()->getExternalSSLContext();
  const Crypto::SSL::ContextHndl clientContext = clientConfiguration->getExternalSSLContext();
  Crypto::SSL::EngineHndl c = clientContext->createEngine(Crypto::SSL::Engine::TypeInitiator, alloc());
  Crypto::SSL::EngineHndl s = serverContext->createEngine(Crypto::SSL::Engine::TypeAcceptor, alloc());
  std::string tickets;
  if (!testsupport::exchangeHandshake(*c, *s, tickets)) {
    state.SkipWithError("the handshake did not finish");
    return;
  }
  // The server's session tickets carry no data; the client takes them
  // before the timed loop so that none is left in its input.
  (void)testsupport::openRecords(*c, tickets);
  const std::vector<char> packet(static_cast<std::size_t>(state.range(0)), 'p');
  for (auto _ : state) benchmark::DoNotOptimize(engineRecordRoundTrip(*c, *s, packet.data(), packet.size()));
  if (engineRecordRoundTrip(*c, *s, packet.data(), packet.size()) != packet.size()) {
    state.SkipWithError("the record did not come back whole");
  }
}

void BM_EngineRoundTrip_OpenSSL(benchmark::State& state) { engineRoundTrips(state, clientConfig()); }
BENCHMARK(BM_EngineRoundTrip_OpenSSL)->Arg(64);

void BM_EngineRoundTrip_Ambrelcipher(benchmark::State& state) {
  engineRoundTrips(state, closedLibraryClientConfig("ambrelcipher"));
}
BENCHMARK(BM_EngineRoundTrip_Ambrelcipher)->Arg(64);

void BM_EngineRoundTrip_ZemCrypto(benchmark::State& state) {
  engineRoundTrips(state, closedLibraryClientConfig("zemcrypto"));
}
BENCHMARK(BM_EngineRoundTrip_ZemCrypto)->Arg(64);

// One connection of the library over two memory BIOs, driven by its own
// calls: the reference for the engine rows.
struct LibraryConnection {
  LibraryConnection(const Crypto::SSL::ContextHndl& context, bool initiator)
      : api(static_cast<Crypto::SSL::OpenSSL::Context&>(*context).getAPI()),
        ssl(api.SSL_new(static_cast<Crypto::SSL::OpenSSL::Context&>(*context).getHandle())),
        in(api.BIO_new(api.BIO_s_mem())),
        out(api.BIO_new(api.BIO_s_mem())) {
    api.SSL_set_bio(ssl, in, out);
    if (initiator) {
      api.SSL_set_connect_state(ssl);
    } else {
      api.SSL_set_accept_state(ssl);
    }
  }
  ~LibraryConnection() { api.SSL_free(ssl); }
  LibraryConnection(const LibraryConnection&) = delete;
  LibraryConnection& operator=(const LibraryConnection&) = delete;

  // Moves what this side wrote into `peer`'s read side; false when there
  // was nothing.
  bool sendTo(LibraryConnection& peer) {
    bool any = false;
    for (;;) {
      const int n = api.BIO_read(out, buffer, static_cast<int>(sizeof buffer));
      if (n <= 0) return any;
      (void)api.BIO_write(peer.in, buffer, n);  // a memory BIO takes everything
      any = true;
    }
  }

  Crypto::Provider::OpenSSL& api;
  Crypto::Provider::ossl::SSL* ssl;
  Crypto::Provider::ossl::BIO* in;
  Crypto::Provider::ossl::BIO* out;
  char buffer[17408];
};

// One record from `c` to `s` and back through the library's own calls;
// `plain` takes at least one record. Returns the bytes that came back.
// Kept out of line so that a profile can count one call of it.
[[gnu::noinline]] int libraryRecordRoundTrip(LibraryConnection& c, LibraryConnection& s, const char* packet,
                                             int length, char* plain, int room) {
  (void)c.api.SSL_write(c.ssl, packet, length);  // the count is the one read back below
  c.sendTo(s);
  const int n = s.api.SSL_read(s.ssl, plain, room);
  (void)s.api.SSL_write(s.ssl, plain, n);  // as above
  s.sendTo(c);
  return c.api.SSL_read(c.ssl, plain, room);
}

void BM_LibraryRoundTrip_OpenSSLReference(benchmark::State& state) {
  LibraryConnection c(testsupport::tlsContext(
                          testsupport::TlsSide{fixtures().keyFile("server"), fixtures().caFile(), true, "localhost"}),
                      true);
  LibraryConnection s(serverConfig()->getExternalSSLContext(), false);
  bool done = false;
  for (int round = 0; round < 20 && !done; ++round) {
    const int cr = c.api.SSL_connect(c.ssl);
    c.sendTo(s);
    const int sr = s.api.SSL_accept(s.ssl);
    s.sendTo(c);
    done = cr == 1 && sr == 1;
  }
  if (!done) {
    state.SkipWithError("the handshake did not finish");
    return;
  }
  char plain[17408];
  // Session tickets the server sent after its side finished.
  (void)c.api.SSL_read(c.ssl, plain, static_cast<int>(sizeof plain));
  const std::vector<char> packet(static_cast<std::size_t>(state.range(0)), 'p');
  const int length = static_cast<int>(packet.size());
  int back = 0;
  for (auto _ : state) {
    back = libraryRecordRoundTrip(c, s, packet.data(), length, plain, static_cast<int>(sizeof plain));
    benchmark::DoNotOptimize(back);
  }
  if (back != length) state.SkipWithError("the record did not come back whole");
}
BENCHMARK(BM_LibraryRoundTrip_OpenSSLReference)->Arg(64);

void BM_PlainRoundTrip(benchmark::State& state) {
  unsigned port = 0;
  const int listener = testsupport::listenOnLoopback(port);
  std::thread peer([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    testsupport::FdStream s(fd);
    try {
      echoForever(s, s);
    } catch (std::exception&) {
    }
    ::close(fd);
  });
  const int fd = testsupport::connectToLoopback(port);
  testsupport::FdStream stream(fd);
  roundTrips(state, stream);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  peer.join();
  ::close(listener);
}
BENCHMARK(BM_PlainRoundTrip)->Arg(64);

// Reads and drops until the client goes away.
void sinkForever(Communication::Raw::Stream& s, Communication::Raw::Stream&) {
  std::vector<char> buffer(70000);
  for (;;) {
    std::int64_t t = 0;
    s.receive(buffer.data(), buffer.size(), t);
  }
}

void send1MiB(benchmark::State& state, const Crypto::ConfigurationHndl& config) {
  testsupport::TlsLoopbackPeer peer(serverConfig(), sinkForever);
  TlsClient client(peer.port(), config);
  client.filter->connect();
  const std::vector<char> mib(1 << 20, 'm');
  for (auto _ : state) {
    std::int64_t t = 0;
    client.filter->send(mib.data(), mib.size(), t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(mib.size()));
  ::shutdown(client.fd, SHUT_RDWR);
}

void BM_TlsSend1MiB(benchmark::State& state) { send1MiB(state, clientConfig()); }
BENCHMARK(BM_TlsSend1MiB);

void closedLibrarySend1MiB(benchmark::State& state, const char* provider) {
  const Crypto::ConfigurationHndl config = closedLibraryClientConfig(provider);
  if (!config.is_valid()) {
    state.SkipWithError("the stand-in does not load");
    return;
  }
  send1MiB(state, config);
}

void BM_AmbrelcipherSend1MiB(benchmark::State& state) { closedLibrarySend1MiB(state, "ambrelcipher"); }
BENCHMARK(BM_AmbrelcipherSend1MiB);

void BM_ZemCryptoSend1MiB(benchmark::State& state) { closedLibrarySend1MiB(state, "zemcrypto"); }
BENCHMARK(BM_ZemCryptoSend1MiB);

void BM_TlsHandshake(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<testsupport::TlsLoopbackPeer> peer(
        new testsupport::TlsLoopbackPeer(serverConfig(), [](Communication::Raw::Stream&, Communication::Raw::Stream&) {}));
    TlsClient client(peer->port());
    state.ResumeTiming();
    const double start = threadCpuSeconds();
    client.filter->connect();
    cpu += threadCpuSeconds() - start;
  }
  state.counters["client_cpu_us"] = benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TlsHandshake)->Iterations(50);

}  // namespace

// The TLS filter against an in-process TLS echo on loopback, beside the same
// round trip without TLS: client CPU per small round trip (the plain goal is
// 10 us), MB/s of 1 MiB sent through the filter, and the client CPU of one
// handshake (reported only). Client CPU is the benchmark thread's own time.
// The Ambrelcipher and ZemCrypto rows run the client through the closed
// library's test stand-in (PSE stores), in its newer and its older
// interface, against the same OpenSSL echo.

#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/SSL/Filter.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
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

#pragma once
// KerberosRealm: a private Kerberos realm for tests, entirely on loopback
// and in a temporary directory, made by tests/kerberos/realm.sh (the one
// recipe, which the Python launcher runs too): its own configuration, the
// users "tester" and "other", the service keys "zyr/localhost" and
// "zyr/127.0.0.1" in a keytab, and a KDC on a free 127.0.0.1 port. The
// system's Kerberos services and configuration are never used.
//
// start() points KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME and KRB5_KTNAME
// of this process into the directory, so call it before the GSS-API
// library is first used. getTicket() runs kinit for the user. The
// destructor stops the KDC by its pid and removes the directory. No step
// is bounded in time: a step that hangs shows as a test that does not end.
// A step that fails makes start() answer false with the reason in error().

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.hpp"

namespace testsupport {

class KerberosRealm {
 public:
  static constexpr const char* kRealm = "TROBIX.TEST";
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "Tr0bix-test-pw";
  static constexpr const char* kService = "zyr/localhost";
  static constexpr const char* kOtherUser = "other";
  static constexpr const char* kOtherService = "zyr/127.0.0.1";

  KerberosRealm() : m_KdcPid(-1) {}
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;
  ~KerberosRealm() { end(); }

  // The port is free when probed, but another process may take it before
  // the KDC binds it; the KDC then says so and exits, and the realm is made
  // again in a new directory on another port. Any other failure ends the
  // tries at once.
  bool start() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (startOnFreePort()) return true;
      if (kdcLog().find("Address already in use") == std::string::npos) return false;
      end();
    }
    return false;
  }

  // A ticket cache for the user (kinit, password on standard input).
  // A KDC that many test processes share a loaded machine with can miss
  // kinit's short reply window, so a refused first try is tried again.
  bool getTicket(const char* user = kUser) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (run({"/usr/bin/kinit", std::string(user) + "@" + kRealm}, std::string(kPassword) + "\n")) return true;
    }
    return fail("kinit failed three times\n" + kdcLog());
  }

  std::string userPrincipal() const { return std::string(kUser) + "@" + kRealm; }
  std::string servicePrincipal() const { return std::string(kService) + "@" + kRealm; }
  const std::string& directory() const { return m_Dir; }
  const std::string& error() const { return m_Error; }

 private:
  std::string path(const char* name) const { return m_Dir + "/" + name; }
  std::string log() const { return path("commands.log"); }

  // One try at the realm in a new directory on a port free when probed.
  bool startOnFreePort() {
    char dir[] = "/tmp/trobix-krb5-XXXXXX";
    if (mkdtemp(dir) == nullptr) return fail("mkdtemp failed");
    m_Dir = dir;
    const int port = freePort();
    if (port <= 0) return fail("no free port");
    m_Port = port;
    setenv("KRB5_CONFIG", path("krb5.conf").c_str(), 1);
    setenv("KRB5_KDC_PROFILE", path("kdc.conf").c_str(), 1);
    setenv("KRB5CCNAME", ("FILE:" + path("ccache")).c_str(), 1);
    setenv("KRB5_KTNAME", ("FILE:" + path("keytab")).c_str(), 1);
    // The KDC's log is a pipe read here: its "commencing operation" line,
    // written once it listens, says that it serves, and its end that it
    // never will (another process took the port first, say).
    if (mkfifo(path("kdc.log").c_str(), 0600) != 0) return fail("mkfifo failed");
    // Opened for reading and writing, the pipe neither blocks this open nor
    // reads as ended before the KDC opens it.
    m_LogFd = open(path("kdc.log").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_LogFd < 0) return fail("the KDC's log pipe did not open");
    // The script sets the realm up and then becomes the KDC.
    m_KdcPid = startCommand({"/bin/sh", TROBIX_KERBEROS_REALM_SCRIPT, m_Dir, std::to_string(port)}, "",
                            log());
    if (m_KdcPid < 0) return fail("the realm script did not start");
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_KdcPid, 0));
    if (pidfd < 0) return fail("pidfd_open failed for the KDC");
    m_Pump = std::thread([this, pidfd] { pumpLog(pidfd); });
    if (!waitForKdc()) return fail("the realm did not come up (krb5kdc does not answer on its port)");
    return true;
  }

  // Stops the KDC by its pid and removes the directory.
  void end() {
    if (m_KdcPid > 0) {
      // The child is not reaped yet, so the signal reaches it; ended by it,
      // the KDC's exit status says nothing.
      (void)kill(m_KdcPid, SIGTERM);
      (void)waitForChild(m_KdcPid);
      m_KdcPid = -1;
    }
    // The pump ends with the KDC's end, seen above.
    if (m_Pump.joinable()) m_Pump.join();
    if (m_LogFd >= 0) {
      (void)close(m_LogFd);  // only read from: nothing to lose
      m_LogFd = -1;
    }
    {
      std::lock_guard<std::mutex> lock(m_LogMutex);
      m_LogText.clear();
      m_LogEnded = false;
    }
    if (!m_Dir.empty()) {
      const std::string rm = "rm -rf '" + m_Dir + "'";
      if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", m_Dir.c_str());
      m_Dir.clear();
    }
  }

  bool fail(const std::string& why) {
    m_Error = why;
    const std::string text = fileText(log());
    if (!text.empty()) m_Error += "\n" + text;
    return false;
  }

  static std::string fileText(const std::string& name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool run(const std::vector<std::string>& args, const std::string& input) {
    return runCommand(args, input, log()) == 0;
  }

  // What the KDC has logged so far.
  std::string kdcLog() {
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_LogText;
  }

  // Reads the KDC's log pipe into m_LogText until the KDC (`pidfd`) has
  // ended, waking waiters on every new piece and at the end. Reading on
  // keeps a KDC that logs much from blocking on a full pipe.
  void pumpLog(int pidfd) {
    pollfd watched[2] = {{m_LogFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    bool ended = false;
    while (!ended) {
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        ended = true;  // no more news to wait for: release the waiters
      } else {
        ended = (watched[1].revents & POLLIN) != 0;
      }
      // Read to the end of what is there, also what the KDC wrote just
      // before it ended.
      std::string pieces;
      char buffer[4096];
      ssize_t n = 0;
      while ((n = read(m_LogFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) pieces.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(m_LogMutex);
        m_LogText += pieces;
        m_LogEnded = ended;
      }
      m_LogChanged.notify_all();
    }
    (void)close(pidfd);  // only polled: nothing to lose
  }

  // A port the system has just handed out on 127.0.0.1, free for TCP and UDP.
  static int freePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int tcp = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (tcp < 0 || bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (tcp >= 0) close(tcp);
        continue;
      }
      const int udp = socket(AF_INET, SOCK_DGRAM, 0);
      const bool udpFree = udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (udp >= 0) close(udp);
      close(tcp);
      if (udpFree) return ntohs(a.sin_port);
    }
    return -1;
  }

  // The KDC serves once it has logged that it runs (it listens by then)
  // and accepts a TCP connection: the log line tells our KDC from another
  // process that took the port between freePort() and the KDC's bind.
  bool waitForKdc() {
    {
      std::unique_lock<std::mutex> lock(m_LogMutex);
      m_LogChanged.wait(lock, [this] {
        return m_LogEnded || m_LogText.find("commencing operation") != std::string::npos;
      });
      if (m_LogText.find("commencing operation") == std::string::npos) return false;
    }
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(m_Port));
    const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    (void)close(s);  // a probe that sent nothing: nothing to lose
    return up;
  }

  std::string m_Dir;
  std::string m_Error;
  int m_Port = 0;
  pid_t m_KdcPid;
  int m_LogFd = -1;
  std::thread m_Pump;
  std::mutex m_LogMutex;
  std::condition_variable m_LogChanged;
  std::string m_LogText;
  bool m_LogEnded = false;
};

}  // namespace testsupport

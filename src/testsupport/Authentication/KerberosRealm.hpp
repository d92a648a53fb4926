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
// destructor stops the KDC by its pid and removes the directory. Every
// step is bounded in time; a step that fails makes start() answer false
// with the reason in error().

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
  static constexpr int kStepSeconds = 30;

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
      if (fileText(path("kdc.log")).find("Address already in use") == std::string::npos) return false;
      end();
    }
    return false;
  }

  // A ticket cache for the user (kinit, password on standard input).
  // A KDC that many test processes share a loaded machine with can miss
  // kinit's short reply window, so a refused first try is tried again.
  bool getTicket(const char* user = kUser) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) usleep(500 * 1000);
      if (run({"/usr/bin/kinit", std::string(user) + "@" + kRealm}, std::string(kPassword) + "\n")) return true;
    }
    return fail("kinit failed three times\n" + fileText(path("kdc.log")));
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
    // The script sets the realm up and then becomes the KDC.
    m_KdcPid = startCommand({"/bin/sh", TROBIX_KERBEROS_REALM_SCRIPT, m_Dir, std::to_string(port)}, "",
                            log());
    if (m_KdcPid < 0) return fail("the realm script did not start");
    if (!waitForKdc()) return fail("the realm did not come up (krb5kdc does not answer on its port)");
    return true;
  }

  // Stops the KDC by its pid and removes the directory.
  void end() {
    if (m_KdcPid > 0) {
      // The child is not reaped yet, so the signal reaches it; ended by it,
      // the KDC's exit status says nothing.
      (void)kill(m_KdcPid, SIGTERM);
      (void)waitForChild(m_KdcPid, kStepSeconds);
      m_KdcPid = -1;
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
    return runCommand(args, input, log(), kStepSeconds) == 0;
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

  // The KDC serves once it has logged that it runs and accepts a TCP
  // connection: the log line tells our KDC from another process that took
  // the port between freePort() and the KDC's bind. The set-up before it
  // and its start are bounded by two steps' time.
  bool waitForKdc() {
    for (int i = 0; i < 2 * kStepSeconds * 20; ++i) {
      if (fileText(path("kdc.log")).find("commencing operation") == std::string::npos) {
        if (!kdcAlive()) return false;
        usleep(50 * 1000);
        continue;
      }
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(m_Port));
      const bool up = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (s >= 0) close(s);
      if (up) return kdcAlive();
      if (!kdcAlive()) return false;
      usleep(50 * 1000);
    }
    return false;
  }

  bool kdcAlive() {
    int status = 0;
    if (waitpid(m_KdcPid, &status, WNOHANG) != m_KdcPid) return true;
    m_KdcPid = -1;
    return false;
  }

  std::string m_Dir;
  std::string m_Error;
  int m_Port = 0;
  pid_t m_KdcPid;
};

}  // namespace testsupport

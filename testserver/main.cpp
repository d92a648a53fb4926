// trobix_testserver: the loopback test server as its own process, so that a
// benchmark's client CPU figures leave the server's work out.
//
//   trobix_testserver [--ipv6] [--echo] [--record | --no-recording] [--port-file FILE]
//                     [--volumes N] [--scram-md5]
//                     [--user NAME:PASSWORD]... [--data-format N]
//                     [--distribution-mode N] [--connect-option KEY=VALUE]...
//                     [--tls KEYFILE TRUSTFILE] [--kerberos-user NAME=PRINCIPAL]...
//                     [--prefer-row-slot] [--big-endian] [--computed-offsets]
//                     [--hash-table NAME:COLUMN:PARTITIONS]... [--bank-lobs]
//                     [--x509 KEYFILE TRUSTFILE] [--x509-user SUBJECT=NAME]...
//
// A connect option's value is "true" or "false" (BOOLEAN), a decimal number
// (INT) or any other text (STRING); KEY is the option's number.
//
// Prints the ports of the volumes, separated by blanks, on the first line of
// standard output, then serves until standard input closes or SIGTERM,
// SIGINT or SIGHUP comes; either way it ends its sessions and removes its
// database folder. With --port-file it writes that line to FILE first, does
// not read its input (a background job's is /dev/null) and serves until a
// signal, removing FILE at the end when it is still its own; a FILE that
// another running server holds is refused (exit 1). Nothing of an ended session stays;
// --record keeps the request packets of open sessions (for lastrequest and
// sessionsql), --no-recording (the default) none; --bank-lobs keeps LOB
// values of 1 MiB and more written piece by piece out of SQLite (SQL then
// sees a reference instead of such a value).
//
// Lines on standard input are commands, each answered by one line:
//   prepares           the Prepare requests received so far
//   requests TYPE      the requests of message type TYPE received so far
//   gather N MS        the next N statements wait for each other, until all
//                      N came (MS is read and not used); answers "ok"
//   gathered           how many of them had arrived when the first was answered
//   idle               waits until no session is open, each ended one's
//                      socket, thread and memory given back; answers "ok"
//   lastrequest        the last request packet of the newest session, in hex
//   malformedimage on|off  later columnar images and row-slot records do not
//                      hold up (on) or do again (off); answers "ok"
//   lobrowswithexecute on|off  arrays whose last row's LOB goes on count their
//                      rows in the Execute reply (on) or in the last WriteLOB
//                      reply (off); answers "ok"
//   hold               the next statement of any session waits unanswered until
//                      "release", or until a client's statement ALTER SYSTEM
//                      CANCEL SESSION '<id>' or ALTER SYSTEM DISCONNECT SESSION
//                      '<id>' names its session; answers "ok"
//   hold TYPE          the next request of message type TYPE of any session waits
//                      unanswered as a statement of "hold" does; answers "ok"
//   held               waits until a request is held; the held session's
//                      index, or -1 when the server stops first
//   running            waits until a session's SQL request runs (a cancel then
//                      stops it with 139); that session's index, or -1 when
//                      the server stops first
//   release            every held request goes on and is answered as if it had
//                      not been held, and holds no request took yet end; the
//                      number of held requests
//   ownvolumezero on|off  later CONNECT replies give the session's own topology
//                      row volume id 0 (on) or its volume again (off); answers "ok"
//   bareerror TYPE N   the next N replies to message type TYPE are error
//                      segments without an error part; answers "ok"
//   connectwarning on|off  later CONNECT replies succeed with one warning entry
//                      (1347, SQLSTATE 01000) (on) or without (off); answers "ok"
//   warning on|off     later SQL replies that succeed (statements, fetches,
//                      COMMIT, ROLLBACK, ...) carry one warning entry (1347,
//                      SQLSTATE 01000) (on) or not (off); answers "ok"
//   executewarning on|off  later replies to a prepared statement's Execute
//                      (an array's request too, also one whose LOB goes on)
//                      carry that warning entry, no other reply does; "ok"
//   sessionsql         the SQL texts of the newest session's ExecuteDirect
//                      requests so far, in order, joined by " | "
//   dropsetschemas N   the next N SET SCHEMA statements (over all sessions)
//                      end their session instead of being answered; "ok"
//   reportschema NAME  later statement replies name NAME (the rest of the
//                      line, blanks included) as the session's current
//                      schema; "reportschema" alone stops it; answers "ok"
//   listener off|on    the first volume stops accepting connects (its open
//                      sessions go on) or listens again on its port;
//                      answers "ok", or "?" when the port cannot be bound
//   isolationreply N   the next reply of the newest session announces the new
//                      isolation level N; answers "ok"
//   preparewithoutid N the next N Prepare replies carry no statement id part;
//                      answers "ok"
//   preparekind N|off  later Prepare replies name function code N in place of
//                      the statement's own (their parts stay), or again their
//                      own; answers "ok"
//   loseexecutereply K the K-th Execute request from now runs, and its session
//                      closes before the reply (0: none), once, whatever other
//                      commands come after; answers "ok"
//   x509chain PATH     (with --x509) the certificates of the PEM file PATH
//                      become a chain the server holds; answers the 8 bytes
//                      that name it in an X509Internal token, in hex, or "?"
//
// --prefer-row-slot answers a client that announced both result layouts in
// row-slot records; --big-endian announces a big-endian server (connect
// option Endianness 0) and writes the row count, column IDs, offsets and
// fixed-size values of columnar images big-endian (packets, parts, classic
// and row-slot rows stay little-endian); --computed-offsets leaves the
// offsets out of the images and adds column IDs and extra type information.
// These three flags may also come from the environment variable
// TROBIX_TESTSERVER_ARGS (blank-separated), which every server takes on top
// of its own, so that a test suite runs once more against such a server.
// Without --user the default user SYSTEM with password Manager1 logs on.
// Any local user may log on and runs SQL as the server's owner; --user adds
// logins but separates nothing (users share every table and may end each
// other's sessions).
// With --tls every session runs inside TLS, with the key file's key and
// certificates.
// --hash-table partitions table NAME (upper case) by COLUMN's hash into
// PARTITIONS partitions, partition p on volume (p - 1) mod N + 1.
// --x509 accepts logons by the X.509 method (X509Internal): the leaf of the
// chain a token names must be trusted by TRUSTFILE (KEYFILE is the server's
// own key file, which the library's TLS context needs) and its subject, as
// the library prints it ("CN=alice, O=Org"), must be mapped to a user by
// --x509-user (split at the last "="). The client library has no X.509
// logon, and the token names a chain held in the server's process: a client
// loads one with x509chain and sends the answered reference.

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestServer.hpp"
#include "TestServerArguments.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace {

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--ipv6] [--echo] [--record | --no-recording] [--port-file FILE] [--volumes N] [--scram-md5] [--user NAME:PASSWORD]... "
               "[--data-format N] [--distribution-mode N] [--connect-option KEY=VALUE]... [--tls KEYFILE TRUSTFILE] "
               "[--kerberos-user NAME=PRINCIPAL]... [--prefer-row-slot] [--big-endian] [--computed-offsets] "
               "[--hash-table NAME:COLUMN:PARTITIONS]... [--bank-lobs] "
               "[--x509 KEYFILE TRUSTFILE] [--x509-user SUBJECT=NAME]...\n"
               "TROBIX_TESTSERVER_ARGS in the environment adds --prefer-row-slot, --big-endian and "
               "--computed-offsets.\n",
               program);
  return 2;
}

// A decimal number in [low, high]; -1 when the text is not one.
long number(const char* text, long low, long high) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return -1;
  return v;
}

// The answer to one command line (with its newline, when it had one).
std::string answerTo(TestServer::Server& server, const char* line) {
  std::string answer = "?";
  unsigned long count = 0;
  unsigned ms = 0;
  unsigned bareType = 0;
  if (std::strcmp(line, "prepares\n") == 0) {
    answer = std::to_string(server.requestCount(Communication::Protocol::MessageType_Prepare));
  } else if (std::sscanf(line, "requests %lu", &count) == 1) {
    answer = std::to_string(server.requestCount(static_cast<int>(count)));
  } else if (std::sscanf(line, "gather %lu %u", &count, &ms) == 2) {
    server.gatherNextStatements(count, ms);
    answer = "ok";
  } else if (std::strcmp(line, "malformedimage on\n") == 0 || std::strcmp(line, "malformedimage off\n") == 0) {
    TestServer::Hooks hooks = server.hooks();
    hooks.malformedImage = line[16] == 'n';
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strcmp(line, "lobrowswithexecute on\n") == 0 ||
             std::strcmp(line, "lobrowswithexecute off\n") == 0) {
    TestServer::Hooks hooks = server.hooks();
    hooks.lobRowsWithExecute = line[20] == 'n';
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strcmp(line, "ownvolumezero on\n") == 0 || std::strcmp(line, "ownvolumezero off\n") == 0) {
    TestServer::Hooks hooks = server.hooks();
    hooks.ownVolumeZero = line[15] == 'n';
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::sscanf(line, "bareerror %u %lu", &bareType, &count) == 2) {
    TestServer::Hooks hooks = server.hooks();
    hooks.bareErrorType = static_cast<int>(bareType);
    hooks.bareErrors = static_cast<int>(count);
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strcmp(line, "warning on\n") == 0 || std::strcmp(line, "warning off\n") == 0) {
    TestServer::Hooks hooks = server.hooks();
    hooks.warning = line[9] == 'n';
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strcmp(line, "executewarning on\n") == 0 || std::strcmp(line, "executewarning off\n") == 0) {
    TestServer::Hooks hooks = server.hooks();
    hooks.executeWarning = line[16] == 'n';
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strcmp(line, "connectwarning on\n") == 0 || std::strcmp(line, "connectwarning off\n") == 0) {
    TestServer::Hooks hooks = server.hooks();
    hooks.connectWarning = line[16] == 'n';
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::sscanf(line, "dropsetschemas %lu", &count) == 1 && count <= 1000000) {
    TestServer::Hooks hooks = server.hooks();
    hooks.dropSetSchemas = static_cast<int>(count);
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strncmp(line, "reportschema", 12) == 0 && (line[12] == ' ' || line[12] == '\n')) {
    // The rest of the line, blanks included, is the name; none stops the report.
    std::string name = line[12] == ' ' ? std::string(line + 13) : std::string();
    if (!name.empty() && name.back() == '\n') name.pop_back();
    TestServer::Hooks hooks = server.hooks();
    hooks.reportedSchema = name;
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::sscanf(line, "preparewithoutid %lu", &count) == 1 && count <= 1000000) {
    TestServer::Hooks hooks = server.hooks();
    hooks.prepareWithoutId = static_cast<int>(count);
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::strcmp(line, "preparekind off\n") == 0 ||
             (std::sscanf(line, "preparekind %lu", &count) == 1 && count < 256)) {
    TestServer::Hooks hooks = server.hooks();
    hooks.prepareFunctionCode = line[12] == 'o' ? -1 : static_cast<int>(count);
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::sscanf(line, "loseexecutereply %lu", &count) == 1 && count <= 1000000) {
    TestServer::Hooks hooks = server.hooks();
    hooks.loseExecuteReply = static_cast<int>(count);
    server.setHooks(hooks);
    answer = "ok";
  } else if (std::sscanf(line, "isolationreply %u", &ms) == 1) {
    TestServer::ReplyFlags flags;
    flags.newIsolationLevel = static_cast<int>(ms);
    const std::size_t sessions = server.sessionCount();
    if (sessions > 0) server.setNextReplyFlags(sessions - 1, flags);
    answer = sessions > 0 ? "ok" : "?";
  } else if (std::strncmp(line, "x509chain ", 10) == 0) {
    std::string path(line + 10);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    const TestServer::Bytes reference = server.addX509Chain(path);
    if (!reference.empty()) {
      answer.clear();
      static const char kHex[] = "0123456789ABCDEF";
      for (unsigned char b : reference) {
        answer += kHex[b >> 4];
        answer += kHex[b & 15];
      }
    }
  } else if (std::strcmp(line, "sessionsql\n") == 0) {
    answer.clear();
    const std::size_t sessions = server.sessionCount();
    std::vector<TestServer::Bytes> requests =
        sessions == 0 ? std::vector<TestServer::Bytes>() : server.requests(sessions - 1);
    for (TestServer::Bytes& r : requests) {
      namespace P = Communication::Protocol;
      if (TestServer::messageTypeOf(r) != P::MessageType_ExecuteDirect) continue;
      P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(r.data()));
      const P::Part command = packet.getFirstSegment().FindPart(P::PartKind_Command);
      if (!command.isValid() || command.getReadData() == nullptr) continue;
      if (!answer.empty()) answer += " | ";
      answer.append(reinterpret_cast<const char*>(command.getReadData()), command.getLength());
    }
  } else if (std::strcmp(line, "listener off\n") == 0) {
    server.stopListener(0);
    answer = "ok";
  } else if (std::strcmp(line, "listener on\n") == 0) {
    answer = server.startListener(0) ? "ok" : "?";
  } else if (std::strcmp(line, "hold\n") == 0) {
    server.holdNextStatement();
    answer = "ok";
  } else if (std::sscanf(line, "hold %u", &ms) == 1 && ms > 0 && ms < 256) {
    server.holdNextRequest(static_cast<int>(ms));
    answer = "ok";
  } else if (std::strcmp(line, "release\n") == 0) {
    answer = std::to_string(server.releaseHeld());
  } else if (std::strcmp(line, "held\n") == 0) {
    answer = std::to_string(server.waitForHeld());
  } else if (std::strcmp(line, "running\n") == 0) {
    answer = std::to_string(server.waitForRunning());
  } else if (std::strcmp(line, "idle\n") == 0) {
    server.waitForIdle();
    answer = "ok";
  } else if (std::strcmp(line, "gathered\n") == 0) {
    answer = std::to_string(server.gatheredStatements());
  } else if (std::strcmp(line, "lastrequest\n") == 0) {
    answer.clear();
    const std::size_t sessions = server.sessionCount();
    const std::vector<TestServer::Bytes> requests =
        sessions == 0 ? std::vector<TestServer::Bytes>() : server.requests(sessions - 1);
    if (!requests.empty()) {
      static const char kDigits[] = "0123456789ABCDEF";
      for (unsigned char b : requests.back()) {
        answer += kDigits[b >> 4];
        answer += kDigits[b & 15];
      }
    }
  }
  return answer;
}

// Blocked in every thread (set before the server starts any), so that they
// arrive only through the descriptor main waits on.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A descriptor that reads the ending signals; -1 when none could be made.
int endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC);
}

// The port file a server holds: its descriptor keeps an exclusive lock on
// the file for the server's life, which is how another server (and this
// one at its end) tells a file in use from one a killed server left.
struct PortFile {
  int fd = -1;
  std::string error;  // why it could not be claimed
};

bool sameFile(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Writes the ports line to `path` whole (a reader never finds half of it)
// and holds it. A file a running server holds is never replaced: that
// server's clients read it. One whose lock is free was left by a server
// that ended without removing it, and is replaced.
PortFile claimPortFile(const std::string& path, const std::string& ports) {
  PortFile out;
  const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    out.error = std::strerror(errno);
    return out;
  }
  const std::string text = ports + "\n";
  bool placed = false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    out.error = std::strerror(errno);
  } else {
    // A few rounds: a file that another server replaces or removes between
    // the steps is looked at again.
    for (int round = 0; round < 8 && !placed && out.error.empty(); ++round) {
      if (link(temporary.c_str(), path.c_str()) == 0) {
        placed = true;
        break;
      }
      if (errno != EEXIST) {
        out.error = std::strerror(errno);
        break;
      }
      const int old = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (old < 0) {
        if (errno != ENOENT) out.error = std::strerror(errno);
        continue;
      }
      if (flock(old, LOCK_EX | LOCK_NB) != 0) {
        out.error = "another server that runs holds it";
      } else if (sameFile(old, path)) {
        // Left by a server that is gone; the lock keeps a third from taking
        // it at the same time.
        if (rename(temporary.c_str(), path.c_str()) == 0)
          placed = true;
        else
          out.error = std::strerror(errno);
      }
      (void)close(old);  // only read and locked: nothing to lose
    }
    if (!placed && out.error.empty()) out.error = "it changed while it was written";
  }
  // After a link the temporary name goes; after a rename it is gone already.
  (void)unlink(temporary.c_str());
  if (!placed) {
    (void)close(fd);  // the file was not placed: nothing of it is kept
    return out;
  }
  out.fd = fd;
  return out;
}

// Removes the port file when it is still this server's: a file another
// server put there since stays.
void releasePortFile(const PortFile& file, const std::string& path) {
  if (file.fd < 0) return;
  if (sameFile(file.fd, path)) (void)unlink(path.c_str());  // gone already is as good
  (void)close(file.fd);  // the lock goes with it; nothing was written through it since
}

// Serves until standard input closes (answering its command lines) or, with
// a port file, until an ending signal comes; an ending signal ends either.
// False when the port file cannot be written.
bool serveUntilEnd(TestServer::Server& server, int signals, const std::string& portFile) {
  std::string ports;
  for (std::uint16_t p : server.ports()) ports += (ports.empty() ? "" : " ") + std::to_string(p);
  PortFile held;
  if (!portFile.empty()) {
    held = claimPortFile(portFile, ports);
    if (held.fd < 0) {
      std::fprintf(stderr, "trobix_testserver: cannot write the port file %s: %s\n", portFile.c_str(),
                   held.error.c_str());
      return false;
    }
  }
  std::printf("%s\n", ports.c_str());
  std::fflush(stdout);
  // Input is read only without a port file: a server in the background
  // has /dev/null there, which would end it at once.
  const bool commands = portFile.empty();
  std::string pending;
  bool inputOpen = commands;
  for (;;) {
    struct pollfd waits[2] = {{signals, POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[0].revents != 0) break;
    if (waits[1].revents == 0) continue;
    char chunk[4096];
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', from)) {
      const std::string line = pending.substr(from, end + 1 - from);
      from = end + 1;
      std::printf("%s\n", answerTo(server, line.c_str()).c_str());
      std::fflush(stdout);
    }
    pending.erase(0, from);
    if (n <= 0) {
      // The last line without its newline is answered too, as a read of
      // lines gives it.
      if (!pending.empty()) {
        std::printf("%s\n", answerTo(server, pending.c_str()).c_str());
        std::fflush(stdout);
      }
      break;
    }
  }
  releasePortFile(held, portFile);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Packets and LOB values of a MiB and more are allocated and freed per
  // request: from fresh mappings each time (as large blocks and the session
  // threads' own arenas get them), every page would fault in again, which
  // costs more than the copies. One heap that keeps what is freed.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Each session takes descriptors (its socket, its database connection's
  // files): as many as the hard limit allows, not the soft one a shell
  // leaves at 1024. A limit that cannot be raised serves fewer sessions.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);  // refused: the lower limit stays, as documented
  }
  const int signals = endingSignals();
  if (signals < 0) {
    std::fprintf(stderr, "trobix_testserver: cannot wait for signals: %s\n", std::strerror(errno));
    return 1;
  }
  TestServer::Server::Options options;
  // A server left running keeps nothing of a session that ended, and
  // records requests only when asked to (--record).
  options.recordRequests = false;
  options.keepEndedSessions = false;
  std::string portFile;
  bool usersGiven = false;
  struct HashTable {
    std::string name;
    std::string column;
    std::uint32_t partitions;
  };
  std::vector<HashTable> hashTables;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--ipv6") == 0) {
      options.ipv6 = true;
    } else if (std::strcmp(argv[i], "--echo") == 0) {
      options.echo = true;
    } else if (std::strcmp(argv[i], "--no-recording") == 0) {
      options.recordRequests = false;
    } else if (std::strcmp(argv[i], "--record") == 0) {
      options.recordRequests = true;
    } else if (std::strcmp(argv[i], "--port-file") == 0 && hasValue && argv[i + 1][0] != '\0') {
      portFile = argv[++i];
    } else if (std::strcmp(argv[i], "--bank-lobs") == 0) {
      options.lobBankMinimum = std::size_t{1} << 20;
    } else if (std::strcmp(argv[i], "--scram-md5") == 0) {
      options.scramMD5 = true;
    } else if (TestServer::applyLayoutArgument(argv[i], options)) {
      // --prefer-row-slot, --big-endian or --computed-offsets, as the environment gives them.
    } else if (std::strcmp(argv[i], "--volumes") == 0 && hasValue) {
      const long n = number(argv[++i], 1, 64);
      if (n < 0) return usage(argv[0]);
      options.volumes.clear();
      for (long v = 1; v <= n; ++v) options.volumes.push_back(static_cast<std::uint32_t>(v));
    } else if (std::strcmp(argv[i], "--data-format") == 0 && hasValue) {
      // 0 is the level of the legacy date and time fields alone.
      const long n = number(argv[++i], 0, 255);
      if (n < 0) return usage(argv[0]);
      options.dataFormatLevel = static_cast<int>(n);
    } else if (std::strcmp(argv[i], "--distribution-mode") == 0 && hasValue) {
      const long n = number(argv[++i], 0, 255);
      if (n < 0) return usage(argv[0]);
      options.distributionMode = static_cast<int>(n);
    } else if (std::strcmp(argv[i], "--connect-option") == 0 && hasValue) {
      const std::string pair = argv[++i];
      const std::size_t equals = pair.find('=');
      if (equals == std::string::npos) return usage(argv[0]);
      const long key = number(pair.substr(0, equals).c_str(), 1, 127);
      if (key < 0) return usage(argv[0]);
      const std::string value = pair.substr(equals + 1);
      TestServer::ConnectOptionSetting setting{static_cast<int>(key), TestServer::ConnectOptionSetting::Kind::String,
                                               0, value};
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value == "true" || value == "false") {
        setting.kind = TestServer::ConnectOptionSetting::Kind::Bool;
        setting.number = value == "true" ? 1 : 0;
      } else if (!value.empty() && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX) {
        setting.kind = TestServer::ConnectOptionSetting::Kind::Int;
        setting.number = static_cast<int>(n);
      }
      options.connectOptions.push_back(setting);
    } else if (std::strcmp(argv[i], "--tls") == 0 && i + 2 < argc) {
      options.tlsKeyFile = argv[++i];
      options.tlsTrustFile = argv[++i];
    } else if (std::strcmp(argv[i], "--x509") == 0 && i + 2 < argc) {
      options.x509KeyFile = argv[++i];
      options.x509TrustFile = argv[++i];
    } else if (std::strcmp(argv[i], "--x509-user") == 0 && hasValue) {
      const std::string pair = argv[++i];
      const std::size_t equals = pair.rfind('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) return usage(argv[0]);
      options.x509Users[pair.substr(0, equals)] = pair.substr(equals + 1);
    } else if (std::strcmp(argv[i], "--kerberos-user") == 0 && hasValue) {
      // Kerberos mode: a database user and its principal; the keytab comes
      // from KRB5_KTNAME.
      const std::string pair = argv[++i];
      const std::size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) return usage(argv[0]);
      options.kerberosUsers.push_back({pair.substr(0, equals), pair.substr(equals + 1)});
    } else if (std::strcmp(argv[i], "--hash-table") == 0 && hasValue) {
      // NAME:COLUMN:PARTITIONS, partition p on volume (p - 1) mod N + 1.
      const std::string spec = argv[++i];
      const std::size_t first = spec.find(':');
      const std::size_t second = first == std::string::npos ? first : spec.find(':', first + 1);
      if (second == std::string::npos || first == 0 || second == first + 1) return usage(argv[0]);
      const long partitions = number(spec.substr(second + 1).c_str(), 1, 1024);
      if (partitions < 0) return usage(argv[0]);
      hashTables.push_back({spec.substr(0, first), spec.substr(first + 1, second - first - 1),
                            static_cast<std::uint32_t>(partitions)});
    } else if (std::strcmp(argv[i], "--user") == 0 && hasValue) {
      const std::string pair = argv[++i];
      const std::size_t colon = pair.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == pair.size()) return usage(argv[0]);
      if (!usersGiven) options.users.clear();
      usersGiven = true;
      options.users.push_back({pair.substr(0, colon), pair.substr(colon + 1)});
    } else {
      return usage(argv[0]);
    }
  }
  for (const HashTable& t : hashTables) {
    TestServer::PartitionedTable table;
    table.keys = {{t.column, 0}};
    for (std::uint32_t p = 1; p <= t.partitions; ++p)
      table.partitions[p] = options.volumes[(p - 1) % options.volumes.size()];
    options.partitionedTables[t.name] = table;
  }
  TestServer::Server server(options);
  if (!server.start()) {
    // An unknown argument in the environment was said already.
    if (server.argumentsError().empty())
      std::fprintf(stderr, "trobix_testserver: cannot listen on the loopback address\n");
    return 1;
  }
  if (!serveUntilEnd(server, signals, portFile)) return 1;
  server.stop();
  return 0;
}

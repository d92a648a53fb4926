#include "BasisClient/System/ProcessExecution.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "BasisClient/System/SystemCallsUNIX.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/ostream.hpp"

namespace System {
namespace Process {

ForkGuard::ForkGuard() {}

ForkGuard::~ForkGuard() {}

namespace {

using Diagnose::SysRC;
using Diagnose::SYSRC_OK;

constexpr const char kThisFile[] = "BasisClient/System/impl/ProcessExecution";
constexpr size_t kBlockBytes = 512;

// What a pump thread returns: its SysRC as a pointer, null for success.
typedef void* ThreadRC;

ThreadRC toThreadRC(SysRC rc) { return reinterpret_cast<ThreadRC>(static_cast<intptr_t>(rc)); }

SysRC lastError(SysRC fallback) {
  const SysRC rc = Diagnose::getSystemError();
  return rc != SYSRC_OK ? rc : fallback;
}

// ---- Argument vector ----

// The null-terminated argument vector of one call: one character area and
// one pointer array from the caller's allocator, released by the destructor.
class ArgVector {
 public:
  explicit ArgVector(const viz::vector<viz::string>& args);
  explicit ArgVector(const viz::string& cmd);
  ~ArgVector();
  ArgVector(const ArgVector&) = delete;
  ArgVector& operator=(const ArgVector&) = delete;

  char* const* argv() const { return m_argv; }
  // False when an argument holds a zero byte, which no program could receive.
  bool complete() const { return m_complete; }

 private:
  void allocate(size_t count, size_t chars);

  viz::allocator& m_alloc;
  char* m_chars = nullptr;
  char** m_argv = nullptr;
  bool m_complete = true;
};

void ArgVector::allocate(size_t count, size_t chars) {
  m_chars = static_cast<char*>(m_alloc.allocate(chars));
  try {
    m_argv = static_cast<char**>(m_alloc.allocate((count + 1) * sizeof(char*)));
  } catch (...) {
    m_alloc.deallocate(m_chars);
    throw;
  }
  m_argv[count] = nullptr;
}

ArgVector::ArgVector(const viz::vector<viz::string>& args) : m_alloc(args.get_allocator()) {
  size_t chars = 0;
  for (const viz::string& a : args) chars += a.length() + 1;
  if (args.empty()) {
    allocate(1, 1);
    m_chars[0] = '\0';
    m_argv[0] = m_chars;
    return;
  }
  allocate(args.size(), chars);
  char* p = m_chars;
  for (size_t i = 0; i < args.size(); ++i) {
    const size_t len = args[i].length();
    std::memcpy(p, args[i].c_str(), len + 1);
    if (std::memchr(p, '\0', len) != nullptr) m_complete = false;
    m_argv[i] = p;
    p += len + 1;
  }
}

ArgVector::ArgVector(const viz::string& cmd) : m_alloc(cmd.get_allocator()) {
  const char* text = cmd.c_str();
  const size_t len = cmd.length();
  if (std::memchr(text, '\0', len) != nullptr) m_complete = false;
  // An argument runs to the next blank; the run of blanks after it is
  // skipped; blanks at the end start no further argument.
  size_t count = 1;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] != ' ') continue;
    while (i + 1 < len && text[i + 1] == ' ') ++i;
    if (i + 1 < len) ++count;
  }
  allocate(count, len + 1);
  std::memcpy(m_chars, text, len + 1);
  size_t n = 0;
  size_t pos = 0;
  for (;;) {
    m_argv[n++] = m_chars + pos;
    while (pos < len && m_chars[pos] != ' ') ++pos;
    if (pos == len) break;
    while (pos < len && m_chars[pos] == ' ') m_chars[pos++] = '\0';
    if (pos == len) break;
  }
}

ArgVector::~ArgVector() {
  m_alloc.deallocate(m_argv);
  m_alloc.deallocate(m_chars);
}

// Prints the command for messages: "ls" "-l".
class CmdStreamingAux {
 public:
  // `argv` must outlive this object.
  explicit CmdStreamingAux(char* const* argv) : m_argv(argv) {}
  char* const* argv() const { return m_argv; }

 private:
  char* const* m_argv;
};

viz::ostream& operator<<(viz::ostream& os, const CmdStreamingAux& cmd) {
  os << '"';
  for (char* const* a = cmd.argv(); *a != nullptr; ++a) {
    if (a != cmd.argv()) os << "\" \"";
    os << *a;
  }
  return os << '"';
}

// ---- Messages ----

// Traces `text`, the command and, unless 0, a system error on TRACE_BASIS.
void traceCmd(Diagnose::TraceLevel level, int line, const char* text, const CmdStreamingAux& cmd,
              SysRC rc = SYSRC_OK) {
  if (!TRACE_BASIS.isTraceActive(level)) return;
  Diagnose::TraceStream ts(TRACE_BASIS, level, kThisFile, line);
  ts << text << cmd;
  if (rc != SYSRC_OK) ts << ": " << viz::msgarg_sysrc(rc);
}

// Writes a line to the caller's error stream. The stream's exceptions are
// masked while the call runs; anything else the stream raises is traced and
// dropped, since a report must not end the call.
template <class Write>
void tellCaller(viz::ostream& errstr, int line, Write write) {
  try {
    write(errstr);
    errstr << viz::endl;
  } catch (const viz::exception& e) {
    if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, kThisFile, line);
      ts << "Cannot report to the error stream: " << e.what();
    }
  }
}

// ---- Pipes ----

// One descriptor, -1 when closed.
class IOWrapper {
 public:
  IOWrapper() = default;
  ~IOWrapper() { close(); }
  IOWrapper(const IOWrapper&) = delete;
  IOWrapper& operator=(const IOWrapper&) = delete;

  bool isOpen() const { return m_hFile >= 0; }
  int fd() const { return m_hFile; }
  void reset(int fd) {
    close();
    m_hFile = fd;
  }
  int release() {
    const int fd = m_hFile;
    m_hFile = -1;
    return fd;
  }
  SysRC close() {
    if (m_hFile < 0) return SYSRC_OK;
    const int rc = UX::close(m_hFile);
    m_hFile = -1;
    return rc == 0 ? SYSRC_OK : lastError(EIO);
  }

 private:
  int m_hFile = -1;
};

// Creates a pipe whose ends are close-on-exec from the start, so that a
// program another thread starts meanwhile cannot hold them open. Ends that
// land on 0, 1 or 2 (the process has closed its standard descriptors) are
// moved up, since the child's standard descriptors are built from them.
SysRC makePipe(IOWrapper& readEnd, IOWrapper& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return lastError(EMFILE);
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  for (IOWrapper* end : {&readEnd, &writeEnd}) {
    if (end->fd() > 2) continue;
    const int moved = UX::fcntl(end->fd(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return lastError(EMFILE);
    end->reset(moved);
  }
  return SYSRC_OK;
}

// ---- Pump threads ----

class IOThreadBase {
 public:
  IOThreadBase(const CmdStreamingAux& cmd, int pipeEnd) : m_CmdAux(cmd) { m_Pipe.reset(pipeEnd); }
  virtual ~IOThreadBase() = default;
  IOThreadBase(const IOThreadBase&) = delete;
  IOThreadBase& operator=(const IOThreadBase&) = delete;

  // Creates the thread. When that fails, the pipe end is closed at once, so
  // the child sees the end of its input (or a broken output pipe) instead of
  // waiting for a pump that will never run.
  void start() {
    m_StartRC = ::pthread_create(&m_Pthread, nullptr, &IOThreadBase::threadStart, this);
    if (m_StartRC != 0) m_Pipe.close();
  }
  // The thread's result; false when it never started or could not be joined.
  bool join(ThreadRC& rc) {
    if (m_StartRC != 0) {
      rc = toThreadRC(m_StartRC);
      return false;
    }
    const int err = ::pthread_join(m_Pthread, &rc);
    if (err != 0) {
      rc = toThreadRC(err);
      return false;
    }
    return true;
  }
  IOWrapper& pipe() { return m_Pipe; }

 protected:
  virtual void run(ThreadRC& rc) = 0;
  const CmdStreamingAux& m_CmdAux;
  IOWrapper m_Pipe;

 private:
  static void* threadStart(void* self) {
    // A child that exits before reading all its input makes the next write
    // raise SIGPIPE, which would end the host process; blocked, it stays
    // pending on this thread (and dies with it) and the write fails with EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    IOThreadBase* pump = static_cast<IOThreadBase*>(self);
    ThreadRC rc = nullptr;
    try {
      pump->run(rc);
    } catch (const viz::exception& e) {
      if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
        Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, kThisFile, __LINE__);
        ts << "Pump of " << pump->m_CmdAux << " failed: " << e.what();
      }
      rc = toThreadRC(EIO);
    } catch (...) {
      rc = toThreadRC(EIO);
    }
    return rc;
  }

  pthread_t m_Pthread{};
  int m_StartRC = EAGAIN;  // 0 once the thread runs
};

class InputStream : public IOThreadBase {
 public:
  // `stream` and `cmd` must outlive the pump.
  InputStream(viz::istream& stream, int pipeEnd, const CmdStreamingAux& cmd)
      : IOThreadBase(cmd, pipeEnd), m_Guard(stream, viz::ios_base::goodbit), m_pIStream(stream) {}

 protected:
  void run(ThreadRC& rc) override {
    char ioBuff[kBlockBytes];
    bool writeFailed = false;
    for (;;) {
      m_pIStream.read(ioBuff, sizeof ioBuff);
      if (m_pIStream.good()) {
        writeFailed = !writeBlock(ioBuff, sizeof ioBuff);
        if (writeFailed) break;
        continue;
      }
      if (m_pIStream.eof() && !m_pIStream.bad()) {
        const size_t remBytes = static_cast<size_t>(m_pIStream.gcount());
        if (remBytes > sizeof(ioBuff))
          Diagnose::AssertError::triggerAssert("remBytes<= sizeof(ioBuff)", kThisFile, __LINE__);
        writeFailed = remBytes > 0 && !writeBlock(ioBuff, remBytes);
      }
      break;
    }
    if (writeFailed) {
      const SysRC err = Diagnose::getSystemError();
      if (err != SYSRC_OK) {
        rc = toThreadRC(err);
        traceCmd(Diagnose::Trace_Error, __LINE__, "Cannot write into istream-pipe ", m_CmdAux, err);
      }
    } else if (m_pIStream.bad()) {
      traceCmd(Diagnose::Trace_Error, __LINE__, "Input stream read error ", m_CmdAux);
    }
    // Closing the write end is what tells the child its input has ended.
    m_Pipe.close();
  }

 private:
  bool writeBlock(const char* data, size_t n) {
    return UX::writeFull(m_Pipe.fd(), data, n) == static_cast<ssize_t>(n);
  }

  viz::ios::stream_guard m_Guard;
  viz::istream& m_pIStream;
};

// The output and the error pump: both copy their pipe into a stream.
class OutputStream : public IOThreadBase {
 public:
  // `stream`, `cmd` and `writeLock` (null when no other pump writes to
  // `stream`) must outlive the pump. The texts name the pipe in messages.
  OutputStream(viz::ostream& stream, int pipeEnd, const CmdStreamingAux& cmd, std::mutex* writeLock,
               const char* readErrorText, const char* syncReadErrorText, const char* writeErrorText)
      : IOThreadBase(cmd, pipeEnd),
        m_Guard(stream, viz::ios_base::goodbit),
        m_pStream(stream),
        m_pWriteLock(writeLock),
        m_ReadErrorText(readErrorText),
        m_SyncReadErrorText(syncReadErrorText),
        m_WriteErrorText(writeErrorText) {}

  // After the join: reads once more and reports a stream that went bad.
  // Answers false (having closed the pipe and reported) on a read error.
  bool sync(viz::ostream& errstr, SysRC& readError) {
    char ioBuff[kBlockBytes];
    const ssize_t n = UX::read(m_Pipe.fd(), ioBuff, sizeof ioBuff);
    if (n < 0) {
      readError = lastError(EIO);
      traceCmd(Diagnose::Trace_Error, __LINE__, m_SyncReadErrorText, m_CmdAux, readError);
      tellCaller(errstr, __LINE__, [&](viz::ostream& os) {
        os << m_SyncReadErrorText << m_CmdAux << ": " << viz::msgarg_sysrc(readError);
      });
      m_Pipe.close();
      return false;
    }
    if (n > 0) put(ioBuff, n);
    if (!m_pStream.good()) {
      traceCmd(Diagnose::Trace_Error, __LINE__, m_WriteErrorText, m_CmdAux);
      tellCaller(errstr, __LINE__, [&](viz::ostream& os) { os << m_WriteErrorText << m_CmdAux; });
    }
    return true;
  }

 protected:
  void run(ThreadRC& rc) override {
    const SysRC err = writeOutput();
    if (err != SYSRC_OK) {
      rc = toThreadRC(err);
      traceCmd(Diagnose::Trace_Error, __LINE__, m_ReadErrorText, m_CmdAux, err);
    }
  }

 private:
  // Copies the pipe into the stream until the child closes its end. After
  // the stream has gone bad the rest is read and dropped: a child that goes
  // on writing must not block on a full pipe while the call waits for it.
  SysRC writeOutput() {
    char ioBuff[kBlockBytes];
    for (;;) {
      const ssize_t n = UX::read(m_Pipe.fd(), ioBuff, sizeof ioBuff);
      if (n < 0) return lastError(EIO);
      if (n == 0) return SYSRC_OK;
      put(ioBuff, n);
    }
  }
  void put(const char* data, ssize_t n) {
    if (m_pWriteLock == nullptr) {
      if (m_pStream.good()) m_pStream.write(data, n);
      return;
    }
    std::lock_guard<std::mutex> lock(*m_pWriteLock);
    if (m_pStream.good()) m_pStream.write(data, n);
  }

  viz::ios::stream_guard m_Guard;
  viz::ostream& m_pStream;
  std::mutex* const m_pWriteLock;
  const char* const m_ReadErrorText;
  const char* const m_SyncReadErrorText;
  const char* const m_WriteErrorText;
};

// The three pumps of one child, with the caller's error stream for reports.
class ChildIOThreads {
 public:
  // The streams and `cmd` must outlive this object; the pipe ends become its.
  ChildIOThreads(viz::istream& istr, int inPipe, viz::ostream& ostr, int outPipe,
                 viz::ostream& errstr, int errPipe, const CmdStreamingAux& cmd)
      : m_pEStream(errstr),
        m_IStream(istr, inPipe, cmd),
        m_OStream(ostr, outPipe, cmd, &ostr == &errstr ? &m_SharedWrite : nullptr,
                  "Cannot read into ostream-pipe ", "Cannot read into ostream-pipe (sync) ",
                  "Output stream write error (sync) "),
        m_EStream(errstr, errPipe, cmd, &ostr == &errstr ? &m_SharedWrite : nullptr,
                  "Cannot read into error-pipe ", "Cannot read into error-pipe (sync) ",
                  "Error stream write error (sync) ") {}
  ~ChildIOThreads() {
    close(m_IStream, "input");
    close(m_OStream, "output");
    close(m_EStream, "error");
  }
  ChildIOThreads(const ChildIOThreads&) = delete;
  ChildIOThreads& operator=(const ChildIOThreads&) = delete;

  // Runs the pumps until the child has closed its output and error, then
  // the sync passes.
  void run() {
    m_IStream.start();
    m_OStream.start();
    m_EStream.start();
    ThreadRC inRC, outRC, errRC;
    const bool inOk = m_IStream.join(inRC);
    const bool outOk = m_OStream.join(outRC);
    const bool errOk = m_EStream.join(errRC);
    checkThreadReturn(inOk, inRC, "input");
    const bool outClean = checkThreadReturn(outOk, outRC, "output");
    const bool errClean = checkThreadReturn(errOk, errRC, "error");
    if (outClean) {
      SysRC readError = SYSRC_OK;
      const bool synced = m_OStream.sync(m_pEStream, readError);
      m_OStream.pipe().close();
      if (!synced) {
        checkThreadReturn(true, toThreadRC(readError), "output (sync)");
        return;
      }
    }
    if (errClean) {
      SysRC readError = SYSRC_OK;
      // The error pipe is left for the destructor.
      if (!m_EStream.sync(m_pEStream, readError))
        checkThreadReturn(true, toThreadRC(readError), "error (sync)");
    }
  }

 private:
  bool checkThreadReturn(bool ok, ThreadRC result, const char* name) {
    if (ok && result == nullptr) return true;
    if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, kThisFile, __LINE__);
      ts << "IO error in " << name << " stream (rc:" << static_cast<const void*>(result) << ")";
    }
    tellCaller(m_pEStream, __LINE__, [&](viz::ostream& os) {
      os << "IO error in " << name << " stream (rc:" << static_cast<const void*>(result) << ")";
    });
    try {
      m_pEStream.flush();
    } catch (const viz::exception&) {
    }
    return false;
  }

  void close(IOThreadBase& pump, const char* name) {
    const SysRC rc = pump.pipe().close();
    if (rc == SYSRC_OK) return;
    try {
      if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
        Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, kThisFile, __LINE__);
        ts << "Close error in " << name << " stream: " << viz::msgarg_sysrc(rc);
      }
      tellCaller(m_pEStream, __LINE__, [&](viz::ostream& os) {
        os << "Close error in " << name << " stream:" << viz::msgarg_sysrc(rc);
      });
    } catch (const viz::exception&) {
      // A destructor reports what it can and goes on.
    }
  }

  viz::ostream& m_pEStream;
  std::mutex m_SharedWrite;  // serialises the two output pumps on one stream
  InputStream m_IStream;
  OutputStream m_OStream;
  OutputStream m_EStream;
};

// ---- Spawn objects ----

struct SpawnObjects {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool haveAttr = false;
  bool haveActions = false;

  // Only traced: the child runs (or has failed) either way.
  void destroy(const CmdStreamingAux& cmd) {
    if (haveActions) {
      const int rc = ::posix_spawn_file_actions_destroy(&actions);
      if (rc != 0)
        traceCmd(Diagnose::Trace_Error, __LINE__, "Cannot destroy posix_spawn_file_actions_t for ",
                 cmd, rc);
      haveActions = false;
    }
    if (haveAttr) {
      const int rc = ::posix_spawnattr_destroy(&attr);
      if (rc != 0)
        traceCmd(Diagnose::Trace_Error, __LINE__, "Cannot destroy posix_spawnattr_t for ", cmd, rc);
      haveAttr = false;
    }
  }
};

void traceFileAction(const char* what, int fd, const CmdStreamingAux& cmd, int rc) {
  if (!TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) return;
  Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, kThisFile, __LINE__);
  ts << "Cannot add " << what << " (" << fd << ") to the child " << cmd << ": "
     << viz::msgarg_sysrc(rc);
}

// The child keeps `childEnd` as its standard descriptor `stdFd`; the
// parent's end of the same pipe is closed in the child.
SysRC mapPipe2StdStream(posix_spawn_file_actions_t& actions, int parentEnd, int childEnd, int stdFd,
                        const CmdStreamingAux& cmd) {
  int rc = ::posix_spawn_file_actions_addclose(&actions, parentEnd);
  if (rc != 0) {
    traceFileAction("pipe close", parentEnd, cmd, rc);
    return rc;
  }
  rc = ::posix_spawn_file_actions_addclose(&actions, stdFd);
  if (rc != 0) {
    traceFileAction("standard stream close", stdFd, cmd, rc);
    return rc;
  }
  rc = ::posix_spawn_file_actions_adddup2(&actions, childEnd, stdFd);
  if (rc != 0) traceFileAction("dup2", stdFd, cmd, rc);
  return rc;
}

int failBeforeChild(const char* text, const CmdStreamingAux& cmd, SysRC rc, SysRC* pPreproc) {
  traceCmd(Diagnose::Trace_Error, __LINE__, text, cmd, rc);
  if (pPreproc != nullptr) *pPreproc = rc;
  return rc;
}

void traceEnd(Diagnose::TraceLevel level, int line, const char* text, int code,
              const CmdStreamingAux& cmd) {
  if (!TRACE_BASIS.isTraceActive(level)) return;
  Diagnose::TraceStream ts(TRACE_BASIS, level, kThisFile, line);
  ts << text << code << ", " << cmd;
}

// Decodes a wait status into the call's result.
int childResult(int status, const CmdStreamingAux& cmd) {
  if (WIFEXITED(status)) {
    traceEnd(Diagnose::Trace_Info, __LINE__, "Child process exited: ", WEXITSTATUS(status), cmd);
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    traceEnd(Diagnose::Trace_Info, __LINE__, "Child process signaled: ", WTERMSIG(status), cmd);
    return WTERMSIG(status);
  }
  if (WIFSTOPPED(status)) {
    traceEnd(Diagnose::Trace_Info, __LINE__, "Child process stopped: ", WSTOPSIG(status), cmd);
    return WSTOPSIG(status);
  }
  traceEnd(Diagnose::Trace_Error, __LINE__, "Child process lost: ", status, cmd);
  return status;
}

int runChild(const ArgVector& args, viz::istream& istr, viz::ostream& ostr, viz::ostream& errstr,
             SysRC* pPreproc) {
  if (pPreproc != nullptr) *pPreproc = SYSRC_OK;
  const CmdStreamingAux cmd(args.argv());
  if (!args.complete())
    return failBeforeChild("Cannot pass an argument holding a zero byte to ", cmd, EINVAL,
                           pPreproc);
  impl::checkCloseOnExec();

  // Index 0 is the child's input, 1 its output, 2 its error.
  IOWrapper parentEnd[3], childEnd[3];
  static const char* const kPipeTexts[3] = {"Cannot create pipe for istream ",
                                            "Cannot create pipe for ostream ",
                                            "Cannot create pipe for errstream "};
  for (int i = 0; i < 3; ++i) {
    // The child reads its input pipe and writes the other two.
    const SysRC rc = i == 0 ? makePipe(childEnd[0], parentEnd[0])
                            : makePipe(parentEnd[i], childEnd[i]);
    if (rc != SYSRC_OK) return failBeforeChild(kPipeTexts[i], cmd, rc, pPreproc);
  }

  SpawnObjects spawn;
  struct Destroyer {
    SpawnObjects& s;
    const CmdStreamingAux& c;
    ~Destroyer() { s.destroy(c); }
  } destroyer{spawn, cmd};
  int rc = ::posix_spawnattr_init(&spawn.attr);
  if (rc != 0) return failBeforeChild("Cannot init posix_spawnattr_t for ", cmd, rc, pPreproc);
  spawn.haveAttr = true;
  rc = ::posix_spawn_file_actions_init(&spawn.actions);
  if (rc != 0)
    return failBeforeChild("Cannot init posix_spawn_file_actions_t for ", cmd, rc, pPreproc);
  spawn.haveActions = true;
  sigset_t noSignals;
  sigemptyset(&noSignals);
  rc = ::posix_spawnattr_setsigdefault(&spawn.attr, &noSignals);
  if (rc != 0) return failBeforeChild("Cannot set default signal mask for ", cmd, rc, pPreproc);
  for (int i = 0; i < 3; ++i) {
    rc = mapPipe2StdStream(spawn.actions, parentEnd[i].fd(), childEnd[i].fd(), i, cmd);
    if (rc != 0) return failBeforeChild("Cannot spawn child process ", cmd, rc, pPreproc);
  }

  ChildIOThreads pumps(istr, parentEnd[0].release(), ostr, parentEnd[1].release(), errstr,
                       parentEnd[2].release(), cmd);
  pid_t child = 0;
  rc = ::posix_spawnp(&child, args.argv()[0], &spawn.actions, &spawn.attr, args.argv(), environ);
  if (rc != 0) return failBeforeChild("Cannot spawn child process ", cmd, rc, pPreproc);
  for (IOWrapper& end : childEnd) end.close();
  spawn.destroy(cmd);

  pumps.run();

  int status = 0;
  if (UX::waitpid(child, &status, 0) == child) return childResult(status, cmd);
  const SysRC err = lastError(ECHILD);
  traceCmd(Diagnose::Trace_Error, __LINE__, "Cannot wait for child ", cmd, err);
  if (pPreproc != nullptr) *pPreproc = err;
  return err;
}

void markCloseOnExec(int fd) {
  const int flags = UX::fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) UX::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

namespace impl {

bool markCloseOnExecByWalk() {
  DIR* dir = UX::opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  while (struct dirent64* entry = UX::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd > INT_MAX) continue;
    markCloseOnExec(static_cast<int>(fd));
  }
  UX::closedir(dir);
  return true;
}

void markCloseOnExecUpTo(int bound) {
  for (int fd = 3; fd < bound; ++fd) markCloseOnExec(fd);
}

void checkCloseOnExec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (markCloseOnExecByWalk()) return;
  // No descriptor list: ask every number the descriptor limit allows.
  struct rlimit limit;
  int bound = 1 << 20;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY)
    bound = limit.rlim_max > static_cast<rlim_t>(INT_MAX) ? INT_MAX
                                                          : static_cast<int>(limit.rlim_max);
  markCloseOnExecUpTo(bound);
}

}  // namespace impl

int executeProcess(const viz::vector<viz::string>& arglist, viz::istream& istr, viz::ostream& ostr,
                   viz::ostream& errstr, Diagnose::SysRC* pPreproc) {
  const ArgVector args(arglist);
  return runChild(args, istr, ostr, errstr, pPreproc);
}

int executeProcess(const viz::string& cmd, viz::istream& istr, viz::ostream& ostr,
                   viz::ostream& errstr, Diagnose::SysRC* pPreproc) {
  const ArgVector args(cmd);
  return runChild(args, istr, ostr, errstr, pPreproc);
}

ForkResult forkProcess(ProcessID& childPid) {
  ForkGuard guard;
  impl::checkCloseOnExec();
  const pid_t pid = UX::fork();
  if (pid < 0) {
    const SysRC rc = lastError(EAGAIN);
    viz::exception e(kThisFile, __LINE__, ERR_SYS_GENERIC);
    e << viz::msgarg_text("msg", "fork") << viz::msgarg_sysrc(rc);
    viz::tThrow(e);
  }
  childPid = pid;
  return pid == 0 ? CHILD_PROCESS : PARENT_PROCESS;
}

}  // namespace Process
}  // namespace System

#pragma once
// TROBIX::TraceWriter: the client trace of one process. Every thread writes
// trace lines through its own stream (getTraceStream), whose 256-character
// buffer reaches the writer as whole pieces; the writer puts them into one
// trace file, or hands them to the host's external writer when one is
// installed.
//
// The file is opened on the first write, truncated, readable and writable by
// its owner only (it holds SQL text and connect data), and starts with a
// header. A file this writer wrote before in the process (the trace switched
// to another name and back, or off and on) goes on where it was left, so
// what it held is kept. Each piece is followed by the marker "<CURRENT WRITE POSITION>\n",
// which the next piece overwrites; a piece from another thread than the last
// one is preceded by a thread line. With a maximum size the file wraps: the
// write position goes back to 0, where the header and a wrap warning are
// written again, and older text stays behind the marker.
//
// All operations may be called from any thread: file operations and the
// stream map are guarded by one recursive lock from the runtime. The external
// writer is called without the lock and must cope with concurrent calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <sys/stat.h>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class TraceWriter : public Runtime::TraceContext {
 public:
  // Where the configured file name comes from (the user configuration's
  // getTraceFileName form); a test may point it elsewhere.
  typedef TROBIX_Retcode (*TraceFileNameLookup)(const char* user, const char* component,
                                                const char* virtualhostname, char* filename,
                                                std::size_t length, char* errtext,
                                                std::size_t errtextlength);

  // `runtime` owns the writer and outlives it; the writer takes its global
  // allocator and a lock from it.
  explicit TraceWriter(Runtime* runtime);
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  ~TraceWriter() override;

  Runtime* getRuntime() override { return m_runtime; }
  // The calling thread's stream; the level is ignored.
  TraceOStream* getTraceStream(int level) override;
  // The calling thread's stream, made on its first request; null without a
  // runtime or stream map, or when memory is short (the next call tries again).
  TraceOStream* getTraceStream() override;

  // Writes a piece of text: to the external writer when the runtime has one,
  // else to the file. A file that cannot be opened drops the piece; the next
  // write tries again.
  void write(Runtime* runtime, const char* text, std::size_t length);
  // Opens the file under the expanded name: truncating it, unless this
  // writer wrote it before, where it goes on where it was left. A link at
  // the name, or anything but a regular file of this user with a single
  // name, is not opened: the writer stays closed and the next write tries
  // again.
  void open();
  // Closes an open file and resets the written size and the wrap count.
  void close();
  bool isOpen() const;
  // The wrap size (0: no limit); a non-zero size below what was written
  // closes the file, so the next write starts a fresh one.
  void setMaximumSize(std::size_t size);
  // The file name template ("%p" stands for the process id); empty when the
  // name comes from the user configuration or the default. Valid until the
  // next setFileName: a thread that may meet another's setFileName reads
  // copyFileName instead.
  const char* getFileName() const;
  // The template as getFileName tells it, copied into `target` under the
  // writer's lock.
  void copyFileName(viz::string& target) const;
  // Null empties the template. An open file is closed and opened again
  // under a new name; under the same name it stays as it is.
  void setFileName(const char* name);
  // The name as setFileName takes it, and whether the trace is on, in one
  // step for the threads that write: switched off, the file is closed and
  // no write opens one (a line composed before the switch is dropped, and
  // no file of a name the trace was never on under is made).
  void switchTo(const char* name, bool on);
  // Whether the trace is on, keeping the name.
  void setSwitchedOn(bool on);
  // Flushes the calling thread's stream.
  void flush();
  // The calling thread's stream.
  TraceOStream* stream() { return getTraceStream(); }

  void setTraceFileNameLookup(TraceFileNameLookup lookup) { m_filenamelookup = lookup; }

 private:
  class LockScope;

  void writeHeader();
  void writeExternalHeader(Runtime* runtime);
  void wrap();
  void checkThreadChange();
  // Expands every "%p" of `name` into `out` (size bytes, terminated).
  static void addPID(const char* name, char* out, std::size_t size);
  // The template to open: the set one, the configured one, or the default.
  void chooseTemplate(char* buffer, std::size_t size);
  // `resumable`: a later open of the same name goes on where this file
  // ends now; otherwise that open starts it afresh.
  void closeLocked(bool resumable = true);
  // setFileName and switchTo with the lock held.
  void switchLocked(const char* name, bool on);

  viz::allocator& m_allocator;
  Runtime* const m_runtime;
  const std::uint64_t m_serial;  // tells this writer's cached streams apart
  Runtime::Spinlock* const m_spinlock;
  TraceFileNameLookup m_filenamelookup;

  // Guarded by m_spinlock.
  std::FILE* m_file;
  viz::string m_filename;  // kept empty; the opened name is not stored
  viz::string m_fileNameTemplate;
  std::size_t m_currentsize;
  std::size_t m_maxsize;
  std::uint32_t m_wrapcount;
  std::uint64_t m_currentthread;
  bool m_switchedoff = false;
  // The expanded name of the open file; empty where it could not be kept.
  std::string m_openName;
  // Where each file this writer closed was left.
  struct Left {
    std::size_t size;
    std::uint32_t wraps;
    // Which file it was, as it was left: another one put at the name
    // since, or one written by someone else since, is not the trace's
    // any more, and starts afresh.
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t length;
    std::int64_t modifiedSeconds;
    std::int64_t modifiedNanoseconds;
    // The same file as it was left, whatever the sizes and wraps say.
    bool operator==(const Left& other) const;
  };
  // The file `st` describes, with no size or wraps.
  static Left leftAs(const struct stat& st);
  std::map<std::string, Left> m_left;
  // The file `name`, which this writer closed before at `left`, opened for
  // writing there (m_currentsize and m_wrapcount set to match); another file
  // at the name since is opened as a first open does; null where it cannot
  // be.
  std::FILE* reopenWhereLeft(const char* name, const Left& left);

  // Taken by the first writer to the external writer, which sends the header.
  std::atomic<bool> m_writeexternalheader;
};

}  // namespace TROBIX

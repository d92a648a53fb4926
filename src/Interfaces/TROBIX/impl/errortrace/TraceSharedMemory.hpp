#pragma once
// TROBIX::TraceSharedMemory: the handle on the trace-control file that every
// process of a user maps, so that a controller process can switch the trace
// of a running process (or ask all of them to re-read their configuration)
// and each library process picks the change up at its next flag refresh.
//
// The file, 26,656 bytes, integers 32-bit in machine byte order:
//   offset  size  field
//   0       4     updateCount   raised by one (atomically) by every change
//   4       4     totalSize     26656
//   8       4     version       1 once initialised
//   12      4     globalReRead  1: every process re-reads its configuration
//   16      4     initialized   1 once initialised
//   20      4     spinLock      lock word; not used here
//   24      232   reserved
//   256 + 264*i   part i (0 to 99):
//     0     4     processID     owner (1 to INT_MAX); anything else is free
//     4     4     readCount     the updateCount the owner last took notice of
//     8     256   flags         the owner's trace option text, NUL-terminated
// Example: a new file is all zero bytes; once initialised its bytes 4-19 read
// 20 68 00 00 01 00 00 00 00 00 00 00 01 00 00 00.
//
// The mapping is shared with processes this one does not trust: every value
// read from it is checked before use. Between processes a part is claimed by
// compare-and-swap on its processID; text changes and take-overs run under
// an fcntl lock on the file (the kernel drops a dead holder's lock) and,
// inside this process, under a process-wide spin lock. Every member may be
// called from any thread; attach and detach not while others run.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "viz/base/string.hpp"

namespace TROBIX {

class TraceSharedMemory {
 public:
  static constexpr std::size_t kTotalSize = 26656;
  static constexpr std::size_t kHeaderSize = 256;
  static constexpr std::size_t kPartCount = 100;
  static constexpr std::size_t kFlagsSize = 256;

  struct Header {
    std::uint32_t updateCount;
    std::uint32_t totalSize;
    std::uint32_t version;
    std::uint32_t globalReRead;
    std::uint32_t initialized;
    std::uint32_t spinLock;
    unsigned char reserved[232];
  };
  struct Part {
    std::uint32_t processID;
    std::uint32_t readCount;
    char flags[kFlagsSize];
  };

  TraceSharedMemory();
  TraceSharedMemory(const TraceSharedMemory&) = delete;
  TraceSharedMemory& operator=(const TraceSharedMemory&) = delete;
  ~TraceSharedMemory();

  // Attaches to "<profile directory>/<component>.shm", the profile
  // directory of the secure store for `hostname` (null: none); the caller
  // holds the runtime's secure-store lock. Throws viz::exception: 200303
  // when attached (the attachment stays), 200302 when the file cannot be
  // had safely (the handle stays detached).
  void attach(const char* component, const char* hostname);
  // Another user's profile: not supported here, always throws.
  void attach(const char* component, const char* hostname, const char* user);
  // Attaches to the file at `path` itself. A missing file, or one of another
  // size, is replaced by a new one (mode 0600) renamed into place, so that
  // a process mapping the old file keeps valid memory. An existing file is
  // used only when it is a regular file of the effective user (wider
  // permission bits are cut to 0600); a link, a directory or a foreign file
  // throws 200302. An invalid header is initialised again.
  void attachPath(const char* path);
  // Unmaps and closes; the file stays. Never throws.
  void detach() noexcept;
  bool isAttached() const { return m_header.load(std::memory_order_acquire) != nullptr; }
  // A forked child: from now on the handle speaks for the child's process
  // id and part, and the process-wide lock is free. Call in the child only.
  void onForkChild() noexcept;

  static std::size_t getTotalSize() { return kTotalSize; }
  // The first part; null while detached.
  Part* getAllParts() const;
  // Sets totalSize, version and initialized (under the file lock).
  void initializeSharedMemoryHeader();

  // The change counter moved since this process last took notice. No lock
  // and no system call: it runs at every flag refresh.
  bool isUpdateNeeded() const {
    const Header* header = m_header.load(std::memory_order_acquire);
    return header != nullptr &&
           m_readcount.load(std::memory_order_relaxed) != __atomic_load_n(&header->updateCount, __ATOMIC_ACQUIRE);
  }
  // This process's part, found without claiming one (cached once found).
  Part* getPart();
  // The part of `processID`; claimed when none is found and `create` is
  // set. Null while detached, for an id outside 1..INT_MAX, or when every
  // part belongs to a living process.
  Part* getPart(std::int32_t processID, bool create);
  // Claims a free part, or that of a process that no longer exists.
  Part* createPart(std::int32_t processID);
  // Copies the option text of `processID` (NUL-terminated) into `flags`,
  // which holds kFlagsSize bytes; false without a part or a terminated text.
  bool getCurrentFlags(std::int32_t processID, char* flags);
  // Controller side: sets the option text of `processID` (shorter than
  // kFlagsSize), clears the global request and counts a change. False while
  // detached, for null or too long text, or when no part can be had.
  bool setProcessTraceFlags(std::int32_t processID, const char* flags);
  // Asks `processID` to re-read its configuration (the text "R").
  bool setRefreshConfiguration(std::int32_t processID);
  // Asks every process to re-read its configuration.
  void setRefreshConfiguration();

  // Library side, in this order at a refresh. True once per change that is
  // a global re-read request, marking it read.
  bool checkForConfigurationReRead();
  // True when this process's text differs from the one taken last: the
  // text is taken over and copied into `flags`. A text without terminator
  // in its field is taken but not handed out.
  bool getFlagsIfChanged(char (&flags)[kFlagsSize]);
  // Marks the current change read, unless this process's text changed
  // since it was last taken (then the next refresh takes it).
  void commitChange();

 private:
  class Locked;
  Part* partAt(std::size_t index) const;
  // Opens the file at `path` as attachPath describes; the descriptor.
  int openFile(const char* path);
  void markRead(Part* part, std::uint32_t count);

  std::atomic<Header*> m_header;
  std::atomic<Part*> m_ownpart;
  // The own part as last taken over; under the locks.
  Part m_partcopy;
  // The updateCount last taken notice of.
  std::atomic<std::uint32_t> m_readcount;
  int m_fd;
  viz::string m_sharedmemorypath;
};

}  // namespace TROBIX

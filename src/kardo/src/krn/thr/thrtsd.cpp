/*
 * Gives each thread its own storage for C library functions that otherwise return shared static
 * data. A ThrTs_ function fetches the calling thread's block through one thread key, runs the
 * reentrant variant on the block's fields and returns a pointer into the block or a buffer it
 * owns. Such a result lasts until the same thread calls the same function again or ends, when the
 * key's destructor frees the block. The block is created on first use; if that fails, the
 * functions return null, apart from ThrTs_rand. The wrappers at the end work on the caller's
 * storage instead.
 */
#include "kardo/src/krn/thr/thrtsd.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kardo/src/i18n/zemu16/u16_str.h"
#include "kardo/src/krn/rscp/rscpsca7.h"
#include "kardo/src/krn/thr/thr.h"
#include "kardo/src/krn/thr/thrtsdi.h"

// The per-thread block. The growable buffers are heap blocks it owns; a buffer
// and its recorded length always agree, and a grown buffer keeps its size.
struct thr_tsd_struct {
  // Each function has its own storage, so a ctime call leaves an earlier asctime text of the same
  // thread intact.
  char asctime_buffer[THR_TIME_TEXT_LEN];
  char ctime_buffer[THR_TIME_TEXT_LEN];
  struct tm gmtime_result;
  struct tm localtime_result;
  unsigned int rand_seed;
  // Where the next ThrTs_strtok call continues; null until the thread has passed a string.
  char* strtok_last;
  char* ttyname_buffer;
  size_t ttyname_buffer_len;
  // The pointers in a result structure lead into the buffer beside it, so the two are reused and
  // freed together.
  struct group getgrnam_result;
  char* getgrnam_buffer;
  size_t getgrnam_buffer_len;
  struct group getgrgid_result;
  char* getgrgid_buffer;
  size_t getgrgid_buffer_len;
  struct hostent gethostbyname_result;
  struct hostent gethostbyaddr_result;
  struct hostent gethostent_result;
  // The look-ups store pointers as well as text here, hence the alignment.
  alignas(8) char gethostbyname_buffer[1025];
  alignas(8) char gethostbyaddr_buffer[1025];
  alignas(8) char gethostent_buffer[1025];
  alignas(8) char getservbyname_buffer[1025];
  alignas(8) char getservbyport_buffer[1025];
  alignas(8) char getservent_buffer[1025];
  struct passwd getpwent_result;
  char* getpwent_buffer;
  size_t getpwent_buffer_len;
  char* getlogin_buffer;
  size_t getlogin_buffer_len;
  struct passwd getpwnam_result;
  char* getpwnam_buffer;
  size_t getpwnam_buffer_len;
  struct passwd getpwuid_result;
  char* getpwuid_buffer;
  size_t getpwuid_buffer_len;
  struct servent getservent_result;
  struct servent getservbyname_result;
  struct servent getservbyport_result;
  struct spwd getspent_result;
  char* getspent_buffer;
  size_t getspent_buffer_len;
  struct dirent64 readdir_result;
};

namespace {

// Passed as the length of the char arrays in thr_tsd_struct, so it must not exceed their size.
constexpr size_t kFixedBufferBytes = 1025;
constexpr size_t kGrowthLimitBytes = 1048576;
constexpr size_t kTtynameLimitBytes = 1024;

// One key serves the whole process; the value behind it differs per thread.
THR_KEY_TYPE thr_tsd_key = THR_INVALID_KEY;

// Start size, step and limit of one growable buffer: a failed call with
// ERANGE is retried with the buffer grown by the step while the length just
// tried is at most the limit.
struct Growth {
  size_t start;
  size_t step;
  size_t limit;
};

constexpr Growth kPwGrowth = {1024, 1024, kGrowthLimitBytes};
constexpr Growth kSpGrowth = {1025, 1025, kGrowthLimitBytes};
// Gives the lengths 10, 19, 28 and so on: a login name of 12 characters needs 13 bytes, fails at
// 10 and fits at 19.
constexpr Growth kLoginGrowth = {10, 9, kGrowthLimitBytes};
// The limit is compared with the length just tried, so the last attempt is one step beyond it:
// 1024 still grows, and 1088 is final.
constexpr Growth kTtyGrowth = {64, 64, kTtynameLimitBytes};

// Runs call(buffer, length) -> error number (0 success) with the buffer of
// the thread's block, growing it on ERANGE. done(rc) tells success. Returns
// true on success; false with errno set on failure.
template <typename Call, typename Done>
bool withGrowableBuffer(char** buffer, size_t* length, const Growth& g, Call call, Done done) {
  const int entry_errno = errno;
  bool retry = false;
  for (;;) {
    if (*buffer == nullptr) {
      // Reallocating null allocates a first buffer. The recorded length is set along with the
      // pointer, since a later call on this thread starts with whatever size is recorded.
      char* p = static_cast<char*>(thr_r_calls.realloc(nullptr, g.start));
      if (p == nullptr) {
        errno = ENOMEM;
        return false;
      }
      *buffer = p;
      *length = g.start;
    } else if (retry) {
      // On failure the old buffer stays recorded with its old length.
      char* p = static_cast<char*>(thr_r_calls.realloc(*buffer, *length + g.step));
      if (p == nullptr) {
        errno = ENOMEM;
        return false;
      }
      *buffer = p;
      *length += g.step;
    }
    const size_t tried = *length;
    // A retry starts from the caller's errno, so that an ERANGE of an earlier
    // attempt cannot decide the next one.
    errno = entry_errno;
    const int rc = call(*buffer, tried);
    // The caller decides what success is, because some calls are judged by their result pointer
    // and not by the error number.
    if (done(rc)) return true;
    // A call that returns 0 without a result, such as a look-up of an unknown name, keeps the
    // errno it left.
    if (rc != 0) errno = rc;
    if (rc == ERANGE && tried <= g.limit) {
      retry = true;
      continue;
    }
    return false;
  }
}

// Buffers that were never needed are null, which free ignores; the fixed buffers go with the block
// itself.
void freeBuffers(thr_tsd_struct* b) {
  free(b->getgrnam_buffer);
  free(b->getgrgid_buffer);
  free(b->getlogin_buffer);
  free(b->getpwent_buffer);
  free(b->getpwnam_buffer);
  free(b->getpwuid_buffer);
  free(b->ttyname_buffer);
  free(b->getspent_buffer);
}

// Host look-ups report the resolver's code through h_errno as the C library's
// own functions do.
void setHerrno(int herr) { h_errno = herr; }

}  // namespace

extern "C" {

// Calls that use a growable buffer go through this table, as does realloc. The initialiser is
// positional, so its order must match the members of THRI_R_CALLS.
THRI_R_CALLS thr_r_calls = {
    &getpwuid_r, &getpwnam_r, &getpwent_r, &getgrgid_r, &getgrnam_r,
    &getspent_r, &getlogin_r, &ttyname_r,  &realloc,
};

// Returns the calling thread's block, creating key and block when needed, or null on failure. No
// lock is needed for the block, since other threads get their own.
thr_tsd_struct* ThrIGlobGet(void) {
  if (ThrIProcInit() != THR_ERR_OK) return nullptr;
  if (__atomic_load_n(&thr_tsd_key, __ATOMIC_ACQUIRE) == THR_INVALID_KEY) {
    const THR_ERR_TYPE r = ThrKeyGet(&thr_tsd_key, ThrIDestructor);
    // THR_ERR_EXISTS is no failure here: the key is already there to be used.
    if (r != THR_ERR_OK && r != THR_ERR_EXISTS) return nullptr;
  }
  thr_tsd_struct* b = static_cast<thr_tsd_struct*>(ThrKeyVarGet(&thr_tsd_key));
  if (b != nullptr) return b;
  // Zeroed memory is required: withGrowableBuffer takes a null buffer as not yet allocated, and
  // ThrTs_strtok a null position as nothing to continue.
  b = static_cast<thr_tsd_struct*>(calloc(1, sizeof(thr_tsd_struct)));
  if (b == nullptr) return nullptr;
  // The C standard has rand behave as if seeded with 1 when srand was not called; each thread
  // starts its own sequence there.
  b->rand_seed = 1;
  if (ThrKeyVarSet(&thr_tsd_key, b) != THR_ERR_OK) {
    // Without the key nothing would lead back to the block, so it is freed.
    free(b);
    return nullptr;
  }
  return b;
}

void ThrIDestructor(void* block) {
  // The block is freed even after a teardown of the library: the key and the
  // buffers do not depend on it, and skipping would leak them.
  if (__atomic_load_n(&thr_tsd_key, __ATOMIC_ACQUIRE) == THR_INVALID_KEY) return;
  thr_tsd_struct* b = static_cast<thr_tsd_struct*>(block);
  // At thread exit the block comes as the argument. A null argument means the calling thread's own
  // block, looked up through the key.
  if (b == nullptr) {
    b = static_cast<thr_tsd_struct*>(ThrKeyVarGet(&thr_tsd_key));
    if (b == nullptr) return;
  }
  (void)ThrKeyVarSet(&thr_tsd_key, nullptr);
  // The key's value is cleared before the memory goes, so a later ThrTs_ call on this thread
  // builds a new block and does not find the freed one.
  freeBuffers(b);
  free(b);
}

// ---- Results of fixed size ----

struct tm* ThrTs_localtime(const time_t* timep) {
  thr_tsd_struct* b = ThrIGlobGet();
  // Unlike localtime, localtime_r need not look at TZ again, so a change of it may need a tzset
  // call.
  return b == nullptr ? nullptr : localtime_r(timep, &b->localtime_result);
}

struct tm* ThrTs_gmtime(const time_t* timep) {
  thr_tsd_struct* b = ThrIGlobGet();
  return b == nullptr ? nullptr : gmtime_r(timep, &b->gmtime_result);
}

char* ThrTs_ctime(const time_t* timep) {
  thr_tsd_struct* b = ThrIGlobGet();
  return b == nullptr ? nullptr : ctime_r(timep, b->ctime_buffer);
}

char* ThrTs_asctime(const struct tm* tm) {
  thr_tsd_struct* b = ThrIGlobGet();
  return b == nullptr ? nullptr : asctime_r(tm, b->asctime_buffer);
}

char* ThrTs_strtok(char* str, const char* delim) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  if (str != nullptr) {
    // A new string drops the old position. For "a,b" split at commas the first call returns "a",
    // and a call with null continues from the stored position and returns "b".
    b->strtok_last = nullptr;
  } else if (b->strtok_last == nullptr) {
    // Nothing to continue: the C library's strtok_r would read through null.
    return nullptr;
  }
  return strtok_r(str, delim, &b->strtok_last);
}

int ThrTs_rand(void) {
  thr_tsd_struct* b = ThrIGlobGet();
  // rand has no way to report failure, so the time serves as the number when there is no block.
  if (b == nullptr) return static_cast<int>(time(nullptr));
  return rand_r(&b->rand_seed);
}

struct dirent64* ThrTs_readdir64(DIR* dirp) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct dirent64* entry = nullptr;
  // readdir64_r is deprecated for its fixed-size entry; the entry of the
  // block is the full struct dirent64, which holds any name Linux gives.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const int rc = readdir64_r(dirp, &b->readdir_result, &entry);
#pragma GCC diagnostic pop
  // The end of the directory gives 0 with a null entry, so callers get null both there and on an
  // error.
  return rc == 0 ? entry : nullptr;
}

// ---- Growable buffers ----

struct passwd* ThrTs_getpwuid(uid_t uid) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct passwd* res = nullptr;
  // getpwuid_r returns 0 with a null result for an unknown id. That is not success, and as it is
  // not ERANGE either, it ends without a retry.
  const bool ok = withGrowableBuffer(
      &b->getpwuid_buffer, &b->getpwuid_buffer_len, kPwGrowth,
      [&](char* buf, size_t len) {
        return thr_r_calls.getpwuid_r(uid, &b->getpwuid_result, buf, len, &res);
      },
      [&](int rc) { return rc == 0 && res != nullptr; });
  return ok ? res : nullptr;
}

struct passwd* ThrTs_getpwnam(const char* name) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct passwd* res = nullptr;
  // Uses a buffer apart from the one of ThrTs_getpwuid, so results of both can be held at once.
  const bool ok = withGrowableBuffer(
      &b->getpwnam_buffer, &b->getpwnam_buffer_len, kPwGrowth,
      [&](char* buf, size_t len) {
        return thr_r_calls.getpwnam_r(name, &b->getpwnam_result, buf, len, &res);
      },
      [&](int rc) { return rc == 0 && res != nullptr; });
  return ok ? res : nullptr;
}

struct group* ThrTs_getgrgid(gid_t gid) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct group* res = nullptr;
  // Group entries list their members and can be long; the buffer keeps its grown size, so later
  // calls start from there.
  const bool ok = withGrowableBuffer(
      &b->getgrgid_buffer, &b->getgrgid_buffer_len, kPwGrowth,
      [&](char* buf, size_t len) {
        return thr_r_calls.getgrgid_r(gid, &b->getgrgid_result, buf, len, &res);
      },
      [&](int rc) { return rc == 0 && res != nullptr; });
  return ok ? res : nullptr;
}

struct group* ThrTs_getgrnam(const char* name) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct group* res = nullptr;
  const bool ok = withGrowableBuffer(
      &b->getgrnam_buffer, &b->getgrnam_buffer_len, kPwGrowth,
      [&](char* buf, size_t len) {
        return thr_r_calls.getgrnam_r(name, &b->getgrnam_result, buf, len, &res);
      },
      [&](int rc) { return rc == 0 && res != nullptr; });
  return ok ? res : nullptr;
}

struct passwd* ThrTs_getpwent(void) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct passwd* res = nullptr;
  // The result pointer alone decides. At the end of the database the C library returns an error
  // number with a null result, and withGrowableBuffer passes that number on in errno.
  const bool ok = withGrowableBuffer(
      &b->getpwent_buffer, &b->getpwent_buffer_len, kPwGrowth,
      [&](char* buf, size_t len) {
        // The result is the thread's own, but the C library keeps one reading position for the
        // process, so threads that enumerate together each get part of the entries.
        return thr_r_calls.getpwent_r(&b->getpwent_result, buf, len, &res);
      },
      [&](int) { return res != nullptr; });
  return ok ? res : nullptr;
}

struct spwd* ThrTs_getspent(void) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct spwd* res = nullptr;
  const bool ok = withGrowableBuffer(
      &b->getspent_buffer, &b->getspent_buffer_len, kSpGrowth,
      [&](char* buf, size_t len) {
        return thr_r_calls.getspent_r(&b->getspent_result, buf, len, &res);
      },
      [&](int) { return res != nullptr; });
  return ok ? res : nullptr;
}

char* ThrTs_getlogin(void) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  const bool ok = withGrowableBuffer(
      &b->getlogin_buffer, &b->getlogin_buffer_len, kLoginGrowth,
      [&](char* buf, size_t len) { return thr_r_calls.getlogin_r(buf, len); },
      [&](int rc) { return rc == 0; });
  // Read from the block after the call, because growing may have moved the buffer.
  return ok ? b->getlogin_buffer : nullptr;
}

char* ThrTs_ttyname(int fd) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  const bool ok = withGrowableBuffer(
      &b->ttyname_buffer, &b->ttyname_buffer_len, kTtyGrowth,
      [&](char* buf, size_t len) { return thr_r_calls.ttyname_r(fd, buf, len); },
      [&](int rc) { return rc == 0; });
  return ok ? b->ttyname_buffer : nullptr;
}

// ---- Fixed buffers inside the block, one attempt ----

struct hostent* ThrTs_gethostbyname(const char* name) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  // There is one attempt: an entry that does not fit into the fixed buffer ends in null, just like
  // a name that is not found.
  struct hostent* res = nullptr;
  int herr = 0;
  (void)gethostbyname_r(name, &b->gethostbyname_result, b->gethostbyname_buffer,
                        kFixedBufferBytes, &res, &herr);
  // gethostbyname_r reports through its own argument, while callers of the classic function look
  // at h_errno, so the code is carried over on failure.
  if (res == nullptr) setHerrno(herr);
  return res;
}

struct hostent* ThrTs_gethostbyaddr(const void* addr, socklen_t len, int type) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct hostent* res = nullptr;
  int herr = 0;
  (void)gethostbyaddr_r(addr, len, type, &b->gethostbyaddr_result, b->gethostbyaddr_buffer,
                        kFixedBufferBytes, &res, &herr);
  if (res == nullptr) setHerrno(herr);
  return res;
}

struct hostent* ThrTs_gethostent(void) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct hostent* res = nullptr;
  int herr = 0;
  (void)gethostent_r(&b->gethostent_result, b->gethostent_buffer, kFixedBufferBytes, &res,
                     &herr);
  if (res == nullptr) setHerrno(herr);
  return res;
}

struct servent* ThrTs_getservbyname(const char* name, const char* proto) {
  thr_tsd_struct* b = ThrIGlobGet();
  // Service look-ups have no h_errno code; null is the only sign of failure.
  if (b == nullptr) return nullptr;
  struct servent* res = nullptr;
  (void)getservbyname_r(name, proto, &b->getservbyname_result, b->getservbyname_buffer,
                        kFixedBufferBytes, &res);
  return res;
}

struct servent* ThrTs_getservbyport(int port, const char* proto) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  // The port is in network byte order, as for getservbyport: port 80 is passed as htons(80).
  struct servent* res = nullptr;
  (void)getservbyport_r(port, proto, &b->getservbyport_result, b->getservbyport_buffer,
                        kFixedBufferBytes, &res);
  return res;
}

struct servent* ThrTs_getservent(void) {
  thr_tsd_struct* b = ThrIGlobGet();
  if (b == nullptr) return nullptr;
  struct servent* res = nullptr;
  (void)getservent_r(&b->getservent_result, b->getservent_buffer, kFixedBufferBytes, &res);
  return res;
}

// ---- Wrappers with caller buffers ----

int ThrRand(unsigned int* seed) { return rand_r(seed); }

// Needs no thread block, so it works without the library being initialised.
struct tm* ThrGmtime(const time_t* timep, struct tm* result) { return gmtime_r(timep, result); }

struct tm* ThrLocaltime(const time_t* timep, struct tm* result) {
  return localtime_r(timep, result);
}

// As for ctime_r, buf needs room for at least 26 bytes.
char* ThrCtime(const time_t* timep, char* buf) { return ctime_r(timep, buf); }

char* ThrAsctime(const struct tm* tm, char* buf) { return asctime_r(tm, buf); }

char* ThrStrtok(char* str, const char* delim, char** save_ptr) {
  return strtok_rRFB(str, delim, save_ptr);
}

char* ThrStrError(int errnum, char* buf, int32_t len) {
  // Checked before the first write, since a length of 0 leaves no room even for the terminator.
  if (len <= 0) return nullptr;
  buf[0] = '\0';
  // The description without the "Unknown error" fallback, which is also safe
  // on any thread: null tells an unknown number.
  const char* text = strerrordesc_np(errnum);
  // A7sToUcs gets no length, so the text must fit with its terminator. "No such file or directory"
  // has 25 characters: a len of 26 takes it, 25 gives the message about its length.
  if (text != nullptr && strlen(text) < static_cast<size_t>(len)) {
    A7sToUcs(buf, text);
  } else {
    if (text != nullptr) {
      // snprintf cuts this to len and still terminates it: error 2 with a len of 5 leaves "(2) ".
      snprintf(buf, static_cast<size_t>(len), "(%d) - error text too long", errnum);
    } else {
      snprintf(buf, static_cast<size_t>(len), "(%d) - illegal errno", errnum);
    }
  }
  return buf;
}

}  // extern "C"

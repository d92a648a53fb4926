// Binds the C library's non-reentrant names to the thread-safe replacements.
// The definitions are hidden: every call from inside the module binds to
// them, while the host process keeps the C library's own functions. Only the
// shared module defines KARDO_BIND_LIBC_NAMES; unit tests link the prefixed
// functions and leave the C library untouched.
//
// Written in C because C++ would demand the exception specifications of the
// C library's declarations on each definition.

#define _GNU_SOURCE 1

#include <dirent.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <shadow.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "kardo/src/krn/thr/thrtsd.h"

#ifdef KARDO_BIND_LIBC_NAMES

#define KARDO_HIDDEN __attribute__((visibility("hidden")))

KARDO_HIDDEN char* ttyname(int fd) { return ThrTs_ttyname(fd); }
KARDO_HIDDEN struct tm* localtime(const time_t* timep) { return ThrTs_localtime(timep); }
KARDO_HIDDEN struct tm* gmtime(const time_t* timep) { return ThrTs_gmtime(timep); }
KARDO_HIDDEN char* ctime(const time_t* timep) { return ThrTs_ctime(timep); }
KARDO_HIDDEN char* asctime(const struct tm* tm) { return ThrTs_asctime(tm); }
KARDO_HIDDEN char* strtok(char* str, const char* delim) { return ThrTs_strtok(str, delim); }
KARDO_HIDDEN int rand(void) { return ThrTs_rand(); }
KARDO_HIDDEN struct dirent64* readdir64(DIR* dirp) { return ThrTs_readdir64(dirp); }
KARDO_HIDDEN struct spwd* getspent(void) { return ThrTs_getspent(); }
KARDO_HIDDEN struct servent* getservent(void) { return ThrTs_getservent(); }
KARDO_HIDDEN struct servent* getservbyport(int port, const char* proto) {
  return ThrTs_getservbyport(port, proto);
}
KARDO_HIDDEN struct servent* getservbyname(const char* name, const char* proto) {
  return ThrTs_getservbyname(name, proto);
}
KARDO_HIDDEN struct passwd* getpwuid(uid_t uid) { return ThrTs_getpwuid(uid); }
KARDO_HIDDEN struct passwd* getpwnam(const char* name) { return ThrTs_getpwnam(name); }
KARDO_HIDDEN struct passwd* getpwent(void) { return ThrTs_getpwent(); }
KARDO_HIDDEN char* getlogin(void) { return ThrTs_getlogin(); }
KARDO_HIDDEN struct hostent* gethostent(void) { return ThrTs_gethostent(); }
KARDO_HIDDEN struct hostent* gethostbyaddr(const void* addr, socklen_t len, int type) {
  return ThrTs_gethostbyaddr(addr, len, type);
}
KARDO_HIDDEN struct hostent* gethostbyname(const char* name) { return ThrTs_gethostbyname(name); }
KARDO_HIDDEN struct group* getgrgid(gid_t gid) { return ThrTs_getgrgid(gid); }
KARDO_HIDDEN struct group* getgrnam(const char* name) { return ThrTs_getgrnam(name); }

#else

// Keeps the translation unit from being empty when nothing is bound.
typedef int kardo_thrbind_unused;

#endif

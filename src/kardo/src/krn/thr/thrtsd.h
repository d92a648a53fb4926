#pragma once
// Thread-safe replacements of the C library's non-reentrant look-ups and
// conversions. Each ThrTs_<name> has the signature and result of the C
// library's <name>, calls its reentrant _r form and keeps the result in a
// block that belongs to the calling thread, so threads never share a result,
// a buffer or a strtok position. A result stays valid until the same thread
// calls the same function again; the functions do not share storage with one
// another. Inside the final module the C names are bound to these functions
// with hidden visibility (see thrbind.c), so the host keeps its own C library.
//
// Failure: null (with errno ENOMEM when a buffer could not be allocated or
// grown, else errno as the C library left it); rand without a per-thread block
// returns the current time in seconds. The enumeration position of getpwent,
// getspent, gethostent and getservent is the C library's own, shared by all
// threads.
//
// Beside them stand the reentrant wrappers with caller buffers (ThrRand,
// ThrGmtime, ThrLocaltime, ThrCtime, ThrAsctime, ThrStrError, ThrStrtok).

#include <dirent.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <shadow.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of the caller buffers of ThrCtime and ThrAsctime.
#define THR_TIME_TEXT_LEN 26

char* ThrTs_ttyname(int fd);
struct tm* ThrTs_localtime(const time_t* timep);
struct tm* ThrTs_gmtime(const time_t* timep);
char* ThrTs_ctime(const time_t* timep);
char* ThrTs_asctime(const struct tm* tm);
char* ThrTs_strtok(char* str, const char* delim);
int ThrTs_rand(void);
struct dirent64* ThrTs_readdir64(DIR* dirp);
struct spwd* ThrTs_getspent(void);
struct servent* ThrTs_getservent(void);
struct servent* ThrTs_getservbyport(int port, const char* proto);
struct servent* ThrTs_getservbyname(const char* name, const char* proto);
struct passwd* ThrTs_getpwuid(uid_t uid);
struct passwd* ThrTs_getpwnam(const char* name);
struct passwd* ThrTs_getpwent(void);
char* ThrTs_getlogin(void);
struct hostent* ThrTs_gethostent(void);
struct hostent* ThrTs_gethostbyaddr(const void* addr, socklen_t len, int type);
struct hostent* ThrTs_gethostbyname(const char* name);
struct group* ThrTs_getgrgid(gid_t gid);
struct group* ThrTs_getgrnam(const char* name);

// rand_r(seed).
int ThrRand(unsigned int* seed);
struct tm* ThrGmtime(const time_t* timep, struct tm* result);
struct tm* ThrLocaltime(const time_t* timep, struct tm* result);
// buf holds THR_TIME_TEXT_LEN characters.
char* ThrCtime(const time_t* timep, char* buf);
char* ThrAsctime(const struct tm* tm, char* buf);
// The library's own reentrant tokenizer (strtok_rRFB).
char* ThrStrtok(char* str, const char* delim, char** save_ptr);
// The system's text for errnum, in buf of len characters. len <= 0 returns
// null and leaves buf alone; a text that does not fit gives "(%d) - error text
// too long" (an unknown number "(%d) - illegal errno"), cut to len - 1.
char* ThrStrError(int errnum, char* buf, int32_t len);

#ifdef __cplusplus
}
#endif

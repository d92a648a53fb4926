#pragma once
// Access to the user's secure store: the logon data behind a connection key,
// the store key change, and the user store directory <home>/.zyr/<identity>
// that the logon data, the user configuration and the trace control file
// live in. Every function throws viz::exception with one of the codes of
// SecureStoreErrors.hpp.
//
// The functions reach the engine's process-wide state: callers hold the
// runtime's secure-store lock around every call.

#include <sys/types.h>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/string.hpp"

namespace SecureStore {

// Reads the connection environment, user and password of `key` (letters and
// digits only, case-insensitive). False when one of the three entries does
// not exist; the out-parameters read before it are already set. A null
// `virtualhost` counts as empty.
bool getLoginInformation(const char* key, const char* virtualhost, TROBIX::EncodedString& environment,
                         TROBIX::EncodedString& username, TROBIX::EncodedString& password);

// As getLoginInformation for the environment and the user only. A non-empty
// `systemuser` (another operating-system user's store) is refused.
bool getKeyInformation(const char* key, const char* virtualhost, const char* systemuser,
                       TROBIX::EncodedString& environment, TROBIX::EncodedString& username);

// Re-encrypts the current user's logon-data store under a fresh key; the
// number of encrypted records converted.
int changeKey();

namespace UserProfile {

// The user store directory (no trailing "/"), both levels created 0700 when
// missing. `allowOverrideByEnvironment` lets a valid ZYR_USE_IDENT choose
// the identity.
void getUserProfilePath(viz::string& path, const viz::string& virtualhost, bool allowOverrideByEnvironment);

// Working in another user's directory is not supported here: each of these
// throws the impersonation error and changes nothing.
void openUserProfilePath(viz::string& path, const viz::string& user, const viz::string& virtualhost,
                         bool allowOverrideByEnvironment);
void closeUserProfilePath(const viz::string& user, const viz::string& virtualhost, bool allowOverrideByEnvironment);
void setOwner(const viz::string& path, const viz::string& account);

// A non-empty text of ASCII letters, digits, "_" and "-".
bool ident_is_valid(const char* ident);

// Makes sure `path` is a directory, creating it 0700 when it does not exist.
void checkDirectory(const viz::string& path);

// Test seam: the home directory of an effective user id, null (with errno)
// when there is none. Null restores the password-database lookup.
typedef const char* (*HomeDirectoryLookup)(uid_t uid);
void setHomeDirectoryLookup(HomeDirectoryLookup lookup);

}  // namespace UserProfile
}  // namespace SecureStore

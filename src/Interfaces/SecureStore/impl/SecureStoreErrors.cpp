/*
 * Holds the numbered error records of the secure store, each behind an accessor that returns a
 * reference to a function-local static. C++ initialises such a static once, even when threads race
 * for the first call, so later calls hand out the same object. A record joins a number, a text and
 * a symbolic name; the $name$ parts of the text are arguments filled in per error and looked up by
 * that name, so renaming one also affects the code that reads it. The numbers run in groups: 91001
 * to 91008 for the store, 91101 to 91112 for the command line, 91201 for the password prompt.
 */
#include "Interfaces/SecureStore/impl/SecureStoreErrors.hpp"

// Each record is made and registered on the first call of its accessor.
const viz::error_code& SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED() {
  // $call$ names the failed call and $sysrc$ carries the error number as decimal text. For a home
  // that is no directory, the tests expect "stat" and the value of ENOTDIR.
  static const viz::impl::ErrorCodeImpl code(91001, "System call '$call$' failed, rc=$sysrc$:$sysmsg$", "ERR_SECSTORE_SYSTEM_CALL_FAILED");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_DIRECTORY_UNAVAILABLE() {
  // The tests expect number 91002, with the offending path in $dir$, for a plain file and for a
  // symbolic link alike.
  static const viz::impl::ErrorCodeImpl code(91002, "File $dir$ exists and is not a directory, cannot read or store profile data", "ERR_SECSTORE_DIRECTORY_UNAVAILABLE");
  return code;
}

// The same number for a directory another user owns: callers that test the
// number find the store unavailable as before; the text says why.
const viz::error_code& SecureStore__ERR_SECSTORE_DIRECTORY_NOT_OWNED() {
  // $owner$ and $user$ are numeric ids written in decimal, such as "65534" and "0".
  static const viz::impl::ErrorCodeImpl code(91002, "Directory $dir$ is owned by user id $owner$, not by this user (id $user$), cannot read or store profile data", "ERR_SECSTORE_DIRECTORY_NOT_OWNED");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_INVALID_KEY() {
  // An empty key does not lead here: the lookup returns false for it, while a null key does raise
  // this number.
  static const viz::impl::ErrorCodeImpl code(91003, "Invalid secure store key", "ERR_SECSTORE_INVALID_KEY");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED() {
  static const viz::impl::ErrorCodeImpl code(91004, "API initialization failed for read access of secure store", "ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED() {
  // $msg$ takes over the store engine's own message, which is where the actual cause is found.
  static const viz::impl::ErrorCodeImpl code(91005, "Secure store call failed: $msg$", "ERR_SECSTORE_SECURESTORE_CALL_FAILED");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_MUST_BE_ADMIN() {
  static const viz::impl::ErrorCodeImpl code(91006, "Administrative privileges required", "ERR_SECSTORE_MUST_BE_ADMIN");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION() {
  // The key is checked earlier, so a call with both a bad key and another user reports 91003
  // instead.
  static const viz::impl::ErrorCodeImpl code(91007, "Impersonation not supported, use sudo on this platform", "ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_RNG_FAILED() {
  static const viz::impl::ErrorCodeImpl code(91008, "Random number generator failed", "ERR_SECSTORE_RNG_FAILED");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_USER_OPTION_NEEDS_VALUE() {
  static const viz::impl::ErrorCodeImpl code(91101, "Option -u needs an argument", "ERR_SECSTORE_USER_OPTION_NEEDS_VALUE");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_UNKNOWN_OPTION() {
  static const viz::impl::ErrorCodeImpl code(91102, "Unknown option $option$", "ERR_SECSTORE_UNKNOWN_OPTION");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_UNKNOWN_COMMAND() {
  static const viz::impl::ErrorCodeImpl code(91104, "Unknown command $command$", "ERR_SECSTORE_UNKNOWN_COMMAND");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_KEY_MISSING() {
  static const viz::impl::ErrorCodeImpl code(91105, "Profile key missing for command $command$", "ERR_SECSTORE_KEY_MISSING");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_ENV_MISSING() {
  static const viz::impl::ErrorCodeImpl code(91106, "Connection environment argument missing for command $command$", "ERR_SECSTORE_ENV_MISSING");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_USERNAME_MISSING() {
  static const viz::impl::ErrorCodeImpl code(91107, "Username argument missing for command $command$", "ERR_SECSTORE_USERNAME_MISSING");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_TOO_MANY_ARGUMENTS() {
  static const viz::impl::ErrorCodeImpl code(91108, "Too many arguments for command $command$", "ERR_SECSTORE_TOO_MANY_ARGUMENTS");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_INVALID_CHAR_IN_KEY() {
  // Unlike 91003, this record names the rejected key.
  static const viz::impl::ErrorCodeImpl code(91109, "Invalid character in connection profile key $key$", "ERR_SECSTORE_INVALID_CHAR_IN_KEY");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE() {
  static const viz::impl::ErrorCodeImpl code(91111, "Option -H needs an argument", "ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE");
  return code;
}

const viz::error_code& SecureStore__ERR_SECSTORE_PASSWORD_MISSING() {
  static const viz::impl::ErrorCodeImpl code(91112, "Password argument missing for command $command$ in non-interactive mode", "ERR_SECSTORE_PASSWORD_MISSING");
  return code;
}

const viz::error_code& GetPassword__ERR_GETPASSWD_SYSTEM_CALL_FAILED() {
  // The text equals that of 91001; only the number and the symbolic name tell the two apart.
  static const viz::impl::ErrorCodeImpl code(91201, "System call '$call$' failed, rc=$sysrc$:$sysmsg$", "ERR_GETPASSWD_SYSTEM_CALL_FAILED");
  return code;
}

#pragma once
// The error codes of the secure store access layer (91001 to 91201). The
// codes of the command-line utility's options and prompt are defined here
// too, though the library never raises them.

#include "viz/base/error_code.hpp"

const viz::error_code& SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED();
const viz::error_code& SecureStore__ERR_SECSTORE_DIRECTORY_UNAVAILABLE();
// 91002 for a directory that is one but belongs to another user.
const viz::error_code& SecureStore__ERR_SECSTORE_DIRECTORY_NOT_OWNED();
const viz::error_code& SecureStore__ERR_SECSTORE_INVALID_KEY();
const viz::error_code& SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED();
const viz::error_code& SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED();
const viz::error_code& SecureStore__ERR_SECSTORE_MUST_BE_ADMIN();
const viz::error_code& SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION();
const viz::error_code& SecureStore__ERR_SECSTORE_RNG_FAILED();
const viz::error_code& SecureStore__ERR_SECSTORE_USER_OPTION_NEEDS_VALUE();
const viz::error_code& SecureStore__ERR_SECSTORE_UNKNOWN_OPTION();
const viz::error_code& SecureStore__ERR_SECSTORE_UNKNOWN_COMMAND();
const viz::error_code& SecureStore__ERR_SECSTORE_KEY_MISSING();
const viz::error_code& SecureStore__ERR_SECSTORE_ENV_MISSING();
const viz::error_code& SecureStore__ERR_SECSTORE_USERNAME_MISSING();
const viz::error_code& SecureStore__ERR_SECSTORE_TOO_MANY_ARGUMENTS();
const viz::error_code& SecureStore__ERR_SECSTORE_INVALID_CHAR_IN_KEY();
const viz::error_code& SecureStore__ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE();
const viz::error_code& SecureStore__ERR_SECSTORE_PASSWORD_MISSING();
const viz::error_code& GetPassword__ERR_GETPASSWD_SYSTEM_CALL_FAILED();

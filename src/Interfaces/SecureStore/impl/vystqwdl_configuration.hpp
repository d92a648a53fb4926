#pragma once
// Where the store files of the running operation are: the data, backup, lock
// and key file paths, from the explicit configuration or, unless that is
// switched off, from the environment (ZEMSYSTEMNAME, VYST_QWDL_DATAPATH,
// VYST_QWDL_KEYPATH). Built anew at the start of every operation and
// forgotten at its end, so a changed environment takes effect at the next
// call. Callers hold the engine's mutex.

#include <string>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

struct Configuration {
  vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
  std::string failure;  // reported by the first step that needs the configuration
  std::string pDataFile, pDataFileBackup, pKeyFile, pKeyFileBackup, pLockFile;
};

// Sets state().config for the running operation. A missing part is not
// reported here but kept in the configuration's rc and failure text.
void buildConfiguration();

// OK when the running operation has its file paths; else the failure kept
// by buildConfiguration, now collected as the operation's message.
vyst_qwdl_rc needConfiguration();

}  // namespace impl
}  // namespace vystqwdl

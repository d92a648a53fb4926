/*
 * Settles system name, data path and key path and derives the store's five file paths from them.
 * buildConfiguration takes all three from one source, never a mixture, and leaves either the paths
 * or a failure in state().config, which needConfiguration checks later.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_configuration.hpp"

#include <cstdlib>

#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"

namespace vystqwdl {
namespace impl {
namespace {

// An unset and an empty variable give the same result.
std::string nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

void buildConfiguration() {
  EngineState& s = state();
  Configuration c;
  std::string system, data, key;
  // An explicit configuration wins even when the environment is disabled.
  if (s.explicitSet) {
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Using explicitly set configuration data");
    system = s.systemName;
    data = s.dataPath;
    key = s.keyPath;
  } else if (s.environmentDisabled) {
    VYSTQWDL_MSG(VYSTQWDL_TRC1, "Evaluation of the environment is explicitly disabled");
  } else {
    system = nonEmptyEnv("ZEMSYSTEMNAME");
    data = nonEmptyEnv("VYST_QWDL_DATAPATH");
    key = nonEmptyEnv("VYST_QWDL_KEYPATH");
    if (system.empty() || data.empty() || key.empty()) {
      c.rc = VYST_QWDL_RC_ENVIRONMENT;
      c.failure =
          "ZEM-Profile is not used; in this case, all three environment parameters ZEMSYSTEMNAME, "
          "VYST_QWDL_DATAPATH and VYST_QWDL_KEYPATH must exist and have non-initial values";
      s.config = c;
      return;
    }
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Configuration data read from environment parameters");
  }
  // Reached with an incomplete explicit configuration or a disabled environment.
  if (system.empty() || data.empty() || key.empty()) {
    c.rc = VYST_QWDL_RC_ENVIRONMENT;
    c.failure = "Not all configuration data (systemname, datapath, keypath) could be determined from profile or environment";
    s.config = c;
    return;
  }
  // System "ABC" with data path "/d" gives "/d/QWDL_ABC.DAT".
  const std::string base = "/QWDL_" + system;
  c.pDataFile = data + base + ".DAT";
  c.pDataFileBackup = data + base + ".DA_";
  c.pLockFile = data + base + ".LCK";
  c.pKeyFile = key + base + ".KEY";
  c.pKeyFileBackup = key + base + ".KE_";
  s.config = c;
}

vyst_qwdl_rc needConfiguration() {
  const Configuration& c = state().config;
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  if (c.rc != VYST_QWDL_RC_OK) return VYSTQWDL_FAIL(c.rc, "%s", c.failure.c_str());
  return VYST_QWDL_RC_OK;
}

}  // namespace impl
}  // namespace vystqwdl

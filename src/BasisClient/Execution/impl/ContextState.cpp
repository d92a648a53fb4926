/*
 * Defines one object for each execution state, holding the name that getStateName returns; Thread
 * swaps an atomic pointer to these objects, so a state is told by which object it is and the text
 * serves messages only.
 */
#include "BasisClient/Execution/ContextState.hpp"

namespace Execution {

// Constant-initialised, so they are valid before any static initialiser runs.
constexpr ContextState ContextState::Unknown("Unknown");
constexpr ContextState ContextState::Initialized("Initialized");
constexpr ContextState ContextState::Starting("Starting");
constexpr ContextState ContextState::Running("Running");
constexpr ContextState ContextState::Suspended("Suspended");
constexpr ContextState ContextState::Terminating("Terminating");
constexpr ContextState ContextState::Terminated("Terminated");
constexpr ContextState ContextState::NetworkRead("Network Read");
constexpr ContextState ContextState::NetworkWrite("Network Write");
constexpr ContextState ContextState::NetworkConnect("Network Connect");

}  // namespace Execution

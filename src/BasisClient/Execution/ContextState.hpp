#pragma once
// Execution::ContextState: what an execution context is doing. The states
// are ten constant objects compared by identity, never by text; their names
// appear in traces and error texts.

namespace Execution {

class ContextState {
 public:
  ContextState(const ContextState&) = delete;
  ContextState& operator=(const ContextState&) = delete;

  const char* getStateName() const { return m_Name; }
  bool operator==(const ContextState& other) const { return this == &other; }
  bool operator!=(const ContextState& other) const { return this != &other; }

  static const ContextState Unknown;
  static const ContextState Initialized;
  static const ContextState Starting;
  static const ContextState Running;
  static const ContextState Suspended;
  static const ContextState Terminating;
  static const ContextState Terminated;
  static const ContextState NetworkRead;
  static const ContextState NetworkWrite;
  static const ContextState NetworkConnect;

 private:
  explicit constexpr ContextState(const char* name) : m_Name(name) {}

  const char* const m_Name;
};

}  // namespace Execution

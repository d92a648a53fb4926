#pragma once
// Diagnose::TraceTopic, the trace levels and the basis layer's own topic.
//
// A trace line of level L is written for a topic whose level is at least L
// and whose key is not null; the test is one byte compare, so a trace site
// reads
//   if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Info)) {
//     Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Info, __FILE__, __LINE__);
//     ts << "...";
//   }
// Topics are declared as global TraceTopic objects, constant-initialised
// with makeTraceTopic, and registered by a static initialiser of
// their source file (see TRACE_BASIS in TraceTopic.cpp).
//
// Level names and letters are fixed: traces and configuration texts use them.

#include <cstddef>
#include <cstdint>

#include "BasisClient/Diagnose/DiagTopic.hpp"

namespace viz {
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace Diagnose {

enum TraceLevel : std::int32_t {
  Trace_Default = -3,
  Trace_None = -2,
  Trace_Undefined = -1,
  Trace_Fatal = 0,
  Trace_Error = 1,
  Trace_Warning = 2,
  Trace_Info = 3,
  Trace_Interface = 4,
  Trace_Debug = 5,
  Trace_InterfaceFull = 6,
  Trace_FullDebug = 7,
  Trace_LevelMax = 7
};

class TraceTopic {
 public:
  DiagTopic m_Topic;

  operator DiagTopic&() { return m_Topic; }              // NOLINT: a topic is used as its DiagTopic
  operator const DiagTopic&() const { return m_Topic; }  // NOLINT

  void init() { m_Topic.init(); }
  void destroy() { m_Topic.destroy(); }
  const char* getKey() const { return m_Topic.getKey(); }
  const char* getDescription() const { return m_Topic.getDescription(); }
  std::int8_t getGlobalLevel() const { return m_Topic.getGlobalLevel(); }
  std::int8_t getActiveLevel() const { return m_Topic.getActiveLevel(); }
  std::int8_t setGlobalLevel(std::int8_t level) { return m_Topic.setGlobalLevel(level); }

  // setGlobalLevel with the level narrowed to 8 bits; answers the previous
  // level.
  TraceLevel setGlobalTraceLevel(TraceLevel level) {
    return static_cast<TraceLevel>(m_Topic.setGlobalLevel(static_cast<std::int8_t>(level)));
  }
  TraceLevel getGlobalTraceLevel() const { return static_cast<TraceLevel>(getGlobalLevel()); }
  TraceLevel getActiveTraceLevel() const { return static_cast<TraceLevel>(getActiveLevel()); }
  // The test of every trace site.
  bool isTraceActive(TraceLevel level) const {
    return m_Topic.getActiveLevel() >= static_cast<std::int8_t>(level) &&
           m_Topic.m_pTopicKey.load(std::memory_order_relaxed) != nullptr;
  }
  bool isNullTraceTopic() const { return getKey() == nullptr; }

  // ---- Levels as text ----
  // The display name; "Invalid Level" outside Trace_Default..Trace_LevelMax.
  static const char* levelToString(TraceLevel level);
  // The one-letter code; raises viz::exception
  // ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR outside the scale.
  static char levelToChar(TraceLevel level);
  // The level of a letter (case-sensitive); an unknown letter is traced and
  // raises viz::exception ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR.
  static TraceLevel charToLevel(char c);
  // The first level whose name starts with the first `len` characters of
  // `text`, ignoring case; Trace_Undefined (traced, never raised) when none.
  static TraceLevel stringToLevel(const char* text, std::size_t len);
  // stringToLevel with Trace_Debug turned into Trace_FullDebug.
  static TraceLevel stringToLevelAdjustDebug(const char* text, std::size_t len);
  // Whether the text names a level a user may configure ("Undefined" does
  // not count).
  static bool isValidTraceLevelString(const char* text, std::size_t len);

  // ---- Topics by name (ignoring case) ----
  // Raises viz::exception ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR when there
  // is no trace topic of that name.
  static TraceTopic& getTraceTopicByName(const char* name);
  static bool hasTraceTopic(const char* name);

  // ---- The start-up default level ----
  static void setDefaultTraceLevel(TraceLevel level);
  static TraceLevel getDefaultTraceLevel();
};

// A trace topic for constant initialisation: level Trace_Fatal, the key and
// description, everything else empty.
constexpr TraceTopic makeTraceTopic(const char* key, const char* description) {
  return TraceTopic{
      {{0}, {key}, description, DiagTopic::Kind_Trace, nullptr, {nullptr}, {nullptr}, {}}};
}

namespace impl {
// The level named by ZYR_BOOT_TRACE_LEVEL, or `fallback` when the variable
// is unset or names no valid level.
std::int8_t getStartUpTraceLevelFromEnv(std::int8_t fallback);
}  // namespace impl

}  // namespace Diagnose

// The basis layer's topic, key "Basis".
extern Diagnose::TraceTopic TRACE_BASIS;

namespace viz {
// Writes the level's name.
basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os,
                                                   Diagnose::TraceLevel level);
}  // namespace viz

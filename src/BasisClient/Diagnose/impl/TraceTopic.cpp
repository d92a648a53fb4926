/*
 * Defines the TRACE_BASIS topic and translates trace levels between enum values, letters, names
 * and configuration texts. One table holds letter and name of each level; a second list fixes the
 * order in which shortened names are tried. Failed lookups are handled differently: some
 * conversions throw, others return a substitute value, and several first write an Error line to
 * TRACE_BASIS. Topics are found by name through DiagTopic, and the start-up level can come from
 * the environment.
 */
#include "BasisClient/Diagnose/TraceTopic.hpp"

#include <strings.h>

#include <cstring>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/System/Environment.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/ostream.hpp"

Diagnose::TraceTopic TRACE_BASIS = Diagnose::makeTraceTopic("Basis", "Basis operations");

namespace {

// Registers TRACE_BASIS while the module's static objects are built.
class TRACE_BASIS_TraceInitializer {
 public:
  TRACE_BASIS_TraceInitializer() { TRACE_BASIS.init(); }
};
// Must stay below TRACE_BASIS: static objects of one source file are initialised in the order of
// their definition.
const TRACE_BASIS_TraceInitializer TRACE_BASIS_TraceInstance;

}  // namespace

namespace Diagnose {

namespace {

// Letters differ by case alone for some levels, such as 'd' for Debug and 'D' for DebugFull, so
// they must be compared exactly.
struct LevelInfo {
  TraceLevel level;
  char letter;
  const char* name;
};

// In the order of the scale; the names are what configurations spell.
const LevelInfo kLevels[] = {
    {Trace_Default, '.', "Default"},     {Trace_None, 'n', "None"},
    {Trace_Undefined, '?', "Undefined"}, {Trace_Fatal, 'f', "Fatal"},
    {Trace_Error, 'e', "Error"},         {Trace_Warning, 'w', "Warning"},
    {Trace_Info, 'i', "Info"},           {Trace_Interface, 'a', "Interface"},
    {Trace_Debug, 'd', "Debug"},         {Trace_InterfaceFull, 'A', "InterfaceFull"},
    {Trace_FullDebug, 'D', "DebugFull"},
};

// Gives null for a value outside the table, for instance one cast from an arbitrary number.
const LevelInfo* findLevel(TraceLevel level) {
  for (const LevelInfo& info : kLevels) {
    if (info.level == level) return &info;
  }
  return nullptr;
}

// The order in which texts are matched: a prefix selects the first name
// that starts with it, so "d" means Default and "deb" Debug.
const TraceLevel kTextOrder[] = {
    Trace_Default, Trace_None,      Trace_Undefined,     Trace_Fatal, Trace_Error,    Trace_Warning,
    Trace_Info,    Trace_Interface, Trace_InterfaceFull, Trace_Debug, Trace_FullDebug};

// Compares at most len characters without regard to case. "in" gives Info, which is tried before
// Interface, while "int" gives Interface. A text longer than the name fails at the name's
// terminator, and length 0 matches the first entry, Default. The result of findLevel is used
// unchecked, so each level in kTextOrder needs an entry in kLevels.
const TraceLevel* matchText(const char* text, std::size_t len) {
  for (const TraceLevel& level : kTextOrder) {
    if (::strncasecmp(text, findLevel(level)->name, len) == 0) return &level;
  }
  return nullptr;
}

}  // namespace

// An unknown value gives a fixed text and no exception, so a level can be streamed whatever its
// value; levelToChar throws instead.
const char* TraceTopic::levelToString(TraceLevel level) {
  const LevelInfo* info = findLevel(level);
  return info != nullptr ? info->name : "Invalid Level";
}

char TraceTopic::levelToChar(TraceLevel level) {
  const LevelInfo* info = findLevel(level);
  if (info == nullptr) {
    viz::exception e(__FILE__, __LINE__, Diagnose::ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR);
    e << viz::message_argument<long>("level", static_cast<long>(level));
    viz::tThrow(e);
  }
  return info->letter;
}

// Case matters here, unlike in stringToLevel. An unknown letter is traced first and then thrown.
TraceLevel TraceTopic::charToLevel(char c) {
  for (const LevelInfo& info : kLevels) {
    if (info.letter == c) return info.level;
  }
  if (TRACE_BASIS.isTraceActive(Trace_Error)) {
    TraceStream ts(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    ts << "unknown trace level character: " << c;
  }
  viz::exception e(__FILE__, __LINE__, Diagnose::ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR);
  e << viz::message_argument<char>("level", c);
  viz::tThrow(e);
}

// Trace_Undefined is the answer both for unknown text and for the name "Undefined" itself.
TraceLevel TraceTopic::stringToLevel(const char* text, std::size_t len) {
  const TraceLevel* level = text != nullptr ? matchText(text, len) : nullptr;
  if (level != nullptr) return *level;
  if (TRACE_BASIS.isTraceActive(Trace_Error)) {
    TraceStream ts(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    ts << "unknown trace level string: ";
    // The text need not be terminated, so its length is limited by len.
    if (text != nullptr) ts.write(text, static_cast<viz::streamsize>(::strnlen(text, len)));
  }
  return Trace_Undefined;
}

// Raises Debug to FullDebug and leaves other levels alone: "deb" gives FullDebug, "info" stays
// Info.
TraceLevel TraceTopic::stringToLevelAdjustDebug(const char* text, std::size_t len) {
  const TraceLevel level = stringToLevel(text, len);
  return level == Trace_Debug ? Trace_FullDebug : level;
}

// Answers without a trace line. "Undefined" is refused although the table knows it, because it is
// also the failure result of stringToLevel.
bool TraceTopic::isValidTraceLevelString(const char* text, std::size_t len) {
  if (text == nullptr) return false;
  const TraceLevel* level = matchText(text, len);
  return level != nullptr && *level != Trace_Undefined;
}

TraceTopic& TraceTopic::getTraceTopicByName(const char* name) {
  DiagTopic* topic = DiagTopic::findByKeyNoCase(name);
  // A topic found without a trace part is treated like an unknown name.
  TraceTopic* trace = topic != nullptr ? topic->getTraceTopic() : nullptr;
  if (trace != nullptr) return *trace;
  if (TRACE_BASIS.isTraceActive(Trace_Error)) {
    TraceStream ts(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    ts << "unknown trace topic: " << (name != nullptr ? name : "");
  }
  viz::exception e(__FILE__, __LINE__, Diagnose::ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR);
  e << viz::msgarg_text("topic", name);
  viz::tThrow(e);
}

bool TraceTopic::hasTraceTopic(const char* name) {
  return DiagTopic::findByKeyNoCase(name) != nullptr;
}

// The level is kept as an 8-bit number, and getDefaultTraceLevel casts it back.
void TraceTopic::setDefaultTraceLevel(TraceLevel level) {
  DiagTopic::getDefaultTraceLevel().store(static_cast<std::int8_t>(level));
}

TraceLevel TraceTopic::getDefaultTraceLevel() {
  return static_cast<TraceLevel>(DiagTopic::getDefaultTraceLevel().load());
}

namespace impl {

// An unset, unknown or "Undefined" value gives the fallback. The check comes first, so a bad value
// never reaches the error trace in stringToLevel. "deb" stays Debug here, as the raising variant
// is not used.
std::int8_t getStartUpTraceLevelFromEnv(std::int8_t fallback) {
  const char* value = System::Environment::getenv("ZYR_BOOT_TRACE_LEVEL", nullptr);
  if (value == nullptr) return fallback;
  const std::size_t len = std::strlen(value);
  if (!TraceTopic::isValidTraceLevelString(value, len)) return fallback;
  return static_cast<std::int8_t>(TraceTopic::stringToLevel(value, len));
}

}  // namespace impl
}  // namespace Diagnose

namespace viz {

basic_ostream<char>& operator<<(basic_ostream<char>& os, Diagnose::TraceLevel level) {
  return os << Diagnose::TraceTopic::levelToString(level);
}

}  // namespace viz

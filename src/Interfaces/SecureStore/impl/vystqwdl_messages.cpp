/*
 * Formats a message, adds errors to the running operation's error text and passes the line to the
 * trace callback if its level is within the registered maximum. While a DeferredTrace lives on the
 * thread, lines are queued per thread instead, and the destructor of the outermost one hands them
 * over in the order they were raised.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"

namespace vystqwdl {
namespace impl {
namespace {

std::string vformat(const char* fmt, va_list args) {
  std::vector<char> buffer(1024);
  for (;;) {
    // vsnprintf uses up the argument list, so a retry with a larger buffer needs a fresh copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer.data(), buffer.size(), fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    // Leaves room for the terminating zero: n = 1024 gives 2048.
    buffer.resize((static_cast<std::size_t>(n) / 1024 + 1) * 1024);
  }
}

// The callback is kept with its line, so a line goes to the one registered when it was raised.
struct PendingTrace {
  VystQwdlTraceCallback callback;
  int level;
  std::string text;
};
thread_local int t_guardDepth = 0;
thread_local std::vector<PendingTrace> t_pendingTrace;

void emit(int level, const char* file, int line, const std::string& text) {
  EngineState& s = state();
  const bool collected = level != VYSTQWDL_TRC1 && level != VYSTQWDL_TRC2 && level != VYSTQWDL_TRC3;
  if (collected) {
    // With "A" collected, "B" makes "B <-- A"; a second "B" in a row changes nothing.
    if (s.errorText.empty()) {
      s.errorText = text;
    } else if (s.errorText.compare(0, text.size(), text) != 0) {
      s.errorText = text + " <-- " + s.errorText;
    }
  }
  if (s.callback != nullptr) {
    int mapped = level;
    if (level == VYSTQWDL_TRC2_RETURNED) mapped = VYSTQWDL_TRC2;
    else if (level < VYSTQWDL_TRCERR || level > VYSTQWDL_TRC3) mapped = VYSTQWDL_TRCERR;
    if (mapped <= s.maxLevel) {
      char lineText[32];
      std::snprintf(lineText, sizeof(lineText), " %d]", line);
      std::string out = "VystQwdl: " + text + " [" + file + lineText;
      if (t_guardDepth > 0) {
        t_pendingTrace.push_back(PendingTrace{s.callback, mapped, std::move(out)});
      } else {
        s.callback(mapped, out.c_str());
      }
    }
  }
}

}  // namespace

DeferredTrace::DeferredTrace() noexcept { ++t_guardDepth; }

DeferredTrace::~DeferredTrace() {
  if (--t_guardDepth != 0) return;
  std::vector<PendingTrace> lines;
  // Emptied before delivery, so a callback that enters the engine again queues into a fresh list,
  // not the one being walked.
  lines.swap(t_pendingTrace);
  for (const PendingTrace& line : lines) line.callback(line.level, line.text.c_str());
}

void msg(int level, const char* file, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  emit(level, file, line, text);
}

void dump(const char* what, std::size_t n) {
  EngineState& s = state();
  if (s.callback == nullptr || s.maxLevel <= 2) return;
  VYSTQWDL_MSG(VYSTQWDL_TRC3, "%s (%lu bytes): ***", what, static_cast<unsigned long>(n));
}

}  // namespace impl
}  // namespace vystqwdl

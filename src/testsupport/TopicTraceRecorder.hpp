/*
 * Installs an output handler that appends each piece written to a chosen topic to one string,
 * which tests then search, count in or clear. The constructor installs the handler before it
 * changes the topics' levels; the destructor puts the levels back first and then the handler. The
 * topics are held as plain pointers and used again in the destructor, so they must outlive the
 * recorder.
 */
#pragma once
// testsupport::TopicTraceRecorder: collects the text written to a few trace
// topics while installed, at the level given; the previous handler and
// levels come back when it goes. One per test; not for use across threads.

#include <cstddef>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "viz/base/allocator.hpp"

namespace testsupport {

class TopicTraceRecorder {
 public:
  TopicTraceRecorder(std::initializer_list<Diagnose::TraceTopic*> topics, Diagnose::TraceLevel level) {
    viz::allocator& a = viz::allocator::global_allocator();
    m_pHandler = new (a.allocate(sizeof(Handler))) Handler(a, topics);
    Diagnose::TraceOutputHandlerHandle handle(m_pHandler);
    // Taken before the handle is passed on, so that the recorder has a handle of its own while it
    // uses m_pHandler.
    m_Keep = handle.copy();
    m_Previous = Diagnose::TraceBaseOutputHandler::setOutputHandler(handle);
    for (Diagnose::TraceTopic* t : topics) m_OldLevels.push_back(t->setGlobalTraceLevel(level));
  }
  TopicTraceRecorder(const TopicTraceRecorder&) = delete;
  TopicTraceRecorder& operator=(const TopicTraceRecorder&) = delete;
  ~TopicTraceRecorder() {
    // m_OldLevels[i] belongs to m_Topics[i], as both were filled in the order of the constructor's
    // list.
    for (std::size_t i = 0; i < m_OldLevels.size(); ++i) m_pHandler->m_Topics[i]->setGlobalTraceLevel(m_OldLevels[i]);
    Diagnose::TraceOutputHandlerHandle removed = Diagnose::TraceBaseOutputHandler::resetOutputHandler();
    if (m_Previous.is_valid()) Diagnose::TraceBaseOutputHandler::setOutputHandler(m_Previous);
  }

  const std::string& text() const { return m_pHandler->m_Text; }
  bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
  void clear() { m_pHandler->m_Text.clear(); }
  // How often needle occurs in the recorded text.
  std::size_t count(const std::string& needle) const {
    // Matches do not overlap: "aa" occurs twice in "aaaa", at 0 and 2. The needle must not be
    // empty, since the search advances by its length.
    std::size_t n = 0;
    for (std::size_t pos = text().find(needle); pos != std::string::npos;
         pos = text().find(needle, pos + needle.size())) {
      ++n;
    }
    return n;
  }

 private:
  class Handler : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
   public:
    Handler(viz::allocator& a, std::initializer_list<Diagnose::TraceTopic*> topics)
        : Diagnose::TraceBaseOutputHandler(a), m_Topics(topics) {}
    void doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel, const char* piece) override {
      // Topics are compared by address, and pieces are joined without a separator, so a needle may
      // span several.
      for (Diagnose::TraceTopic* t : m_Topics) {
        if (&stream.getTopic() == t) m_Text += piece;
      }
    }
    std::vector<Diagnose::TraceTopic*> m_Topics;
    std::string m_Text;
  };

  Handler* m_pHandler;
  Diagnose::TraceOutputHandlerHandle m_Keep;
  Diagnose::TraceOutputHandlerHandle m_Previous;
  std::vector<Diagnose::TraceLevel> m_OldLevels;
};

}  // namespace testsupport

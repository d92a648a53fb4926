/*
 * Keeps one announced level at a time, with its session and the generation it came in, and judges
 * its age by comparing generations. An announcement made in generation 0 is outdated once
 * supersedeAnnounced has moved the count to 1, even if it was taken out before.
 */
#include "Interfaces/TROBIX/impl/connection/IsolationLevel.hpp"

#include <cstring>
#include <utility>

namespace TROBIX {
namespace {

// Indexed by level 0 to 3.
const char* const kNames[4] = {"READ COMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE"};

}  // namespace

const char* IsolationLevel::nameOf(std::int32_t level) {
  return kNames[level >= 0 && level <= 3 ? level : kDefault];
}

void IsolationLevel::statementFor(std::int32_t level, char (&statement)[64]) {
  std::strcpy(statement, "SET TRANSACTION ISOLATION LEVEL ");
  // The longest text is 32 characters plus the 15 of REPEATABLE READ, which fits 64 with its
  // terminating zero.
  std::strncat(statement, nameOf(level), sizeof statement - std::strlen(statement) - 1);
}

void IsolationLevel::announce(std::int32_t level, ClientConnectionID session) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_announced = Announced{level, session, m_generation};
  m_waiting.store(level >= 0, std::memory_order_release);
}

IsolationLevel::Announced IsolationLevel::takeAnnounced() {
  Announced announced{-1, 0, 0};
  std::lock_guard<std::mutex> lock(m_lock);
  // The swap leaves level -1 behind, so a second take finds nothing.
  std::swap(announced, m_announced);
  m_waiting.store(false, std::memory_order_release);
  return announced;
}

std::int32_t IsolationLevel::announcedLevel() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_announced.level;
}

void IsolationLevel::supersedeAnnounced() {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_generation;
}

bool IsolationLevel::isOutdated(const Announced& announced) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return announced.generation != m_generation;
}

}  // namespace TROBIX

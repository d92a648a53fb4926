#pragma once
// The one test every rows-affected part of a reply passes before a count of
// it is taken, whether by a single execute, a batch or a batch stream.

namespace Communication {
namespace Protocol {
class RowsAffectedPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {
namespace impl {

// Whether every count `part` announces lies inside its data and means
// something: rows changed, -1 (done, count unknown), -2 (done without count)
// or -3 (failed). Any other negative count is no count at all: as a row
// status it would leave the row as it was. A part without counts passes;
// whether one is wanted is the caller's question. A part that fails makes
// the reply a broken one. Neither traces nor changes a count.
bool rowsAffectedCountsHold(const Communication::Protocol::RowsAffectedPart& part) noexcept;

}  // namespace impl
}  // namespace TROBIX

#pragma once
// TROBIX::DistributionMode: how a connection spreads its work over the
// volumes of the database, as the client asked and the server granted.
// Bit 0: connection distribution (further sessions to other volumes);
// bit 1: statement distribution (a statement goes to the session of the
// volume its data lies on).

namespace TROBIX {

enum DistributionMode {
  DISTRIBUTION_OFF = 0,
  DISTRIBUTION_CONNECTION = 1,
  DISTRIBUTION_STATEMENT_ONLY = 2,
  DISTRIBUTION_STATEMENT_CONNECTION = 3,
};

// Whether statements go to the session of their data's volume (bit 1).
constexpr bool distributesStatements(DistributionMode mode) { return (mode & DISTRIBUTION_STATEMENT_ONLY) != 0; }

// The mode a connect reply's option gives: one outside the four known
// ones is taken as no distribution.
constexpr DistributionMode distributionModeOf(int value) {
  return value >= 0 && value <= 3 ? static_cast<DistributionMode>(value) : DISTRIBUTION_OFF;
}

}  // namespace TROBIX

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

}  // namespace TROBIX

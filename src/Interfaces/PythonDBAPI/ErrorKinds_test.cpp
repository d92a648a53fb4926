#include "Interfaces/PythonDBAPI/ErrorKinds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"

namespace voredede {
namespace {

using K = ErrorKind;

// The class of every code the module may raise, written out from the
// guide's table of exception classes: every number of the library's table
// of errors is here, so a new number is a decision, not a DatabaseError by
// default.
const std::map<long, ErrorKind> kGuide = {
    // IntegrityError: constraints.
    {301, K::Integrity}, {287, K::Integrity}, {461, K::Integrity},
    // ProgrammingError: the statement or its use.
    {257, K::Programming}, {259, K::Programming}, {260, K::Programming}, {288, K::Programming},
    {328, K::Programming}, {1281, K::Programming}, {5, K::Programming}, {7, K::Programming},
    {-10601, K::Programming}, {-10603, K::Programming}, {-10604, K::Programming},  // statements
    {-10300, K::Programming}, {-10304, K::Programming}, {-10310, K::Programming},  // parameter and column index
    {-10101, K::Programming},
    // DataError: values.
    {414, K::Data}, {314, K::Data}, {266, K::Data},
    {-10401, K::Data}, {-10811, K::Data}, {-10802, K::Data}, {-10404, K::Data}, {-10408, K::Data},
    {-10411, K::Data}, {-10412, K::Data}, {-10413, K::Data},
    {-10415, K::Data}, {-10416, K::Data}, {-10417, K::Data}, {-10418, K::Data}, {-10419, K::Data},
    {-10427, K::Data}, {-10428, K::Data},
    // OperationalError: the session, the connect, the server's state.
    {-10807, K::Operational}, {-10108, K::Operational}, {-10821, K::Operational}, {-10709, K::Operational},
    {10, K::Operational}, {139, K::Operational}, {131, K::Operational}, {-10757, K::Operational},
    {3, K::Operational}, {-10760, K::Operational}, {-10512, K::Operational},
    // NotSupportedError.
    {-10503, K::NotSupported}, {-10808, K::NotSupported}, {-10003, K::NotSupported}, {-10333, K::NotSupported},
    {-10343, K::NotSupported}, {-10345, K::NotSupported}, {-10347, K::NotSupported},
    // InternalError: the client library's internal errors, a row count or
    // row error the server gave wrong.
    {-10999, K::Internal}, {-10922, K::Internal}, {-10921, K::Internal}, {-10920, K::Internal},
    {-10919, K::Internal}, {-10918, K::Internal}, {-10917, K::Internal}, {-10916, K::Internal},
    {-10915, K::Internal}, {-10914, K::Internal}, {-10913, K::Internal}, {-10912, K::Internal},
    {-10911, K::Internal}, {-10910, K::Internal}, {-10908, K::Internal}, {-10907, K::Internal},
    {-10905, K::Internal}, {-10903, K::Internal}, {-10902, K::Internal}, {-10901, K::Internal},
    {-10511, K::Internal}, {-10426, K::Internal},
    // InterfaceError: the module's own refusals, the client's sequence,
    // stream, LOB and row set misuse.
    {0, K::Interface},
    {-10200, K::Interface}, {-10201, K::Interface}, {-10210, K::Interface}, {-10104, K::Interface},
    {-10301, K::Interface}, {-10305, K::Interface}, {-10306, K::Interface}, {-10307, K::Interface},
    {-10308, K::Interface}, {-10312, K::Interface}, {-10313, K::Interface}, {-10314, K::Interface},
    {-10316, K::Interface}, {-10317, K::Interface}, {-10318, K::Interface}, {-10319, K::Interface},
    {-10320, K::Interface}, {-10321, K::Interface}, {-10322, K::Interface}, {-10323, K::Interface},
    {-10324, K::Interface}, {-10325, K::Interface}, {-10326, K::Interface}, {-10327, K::Interface},
    {-10331, K::Interface}, {-10332, K::Interface}, {-10340, K::Interface}, {-10342, K::Interface},
    {-10348, K::Interface}, {-10500, K::Interface}, {-10501, K::Interface}, {-10502, K::Interface},
    {-10504, K::Interface}, {-10513, K::Interface}, {-10856, K::Interface}, {-10861, K::Interface},
    {-10862, K::Interface},
    // DatabaseError: any other code; these of the library's table on purpose.
    {-10899, K::Database}, {-10346, K::Database}, {100, K::Database},
    {-10688, K::Database}, {-10689, K::Database}, {-10691, K::Database}, {-10692, K::Database},
    {-10694, K::Database}, {-10695, K::Database}, {-10696, K::Database}, {-10697, K::Database},
    {-10698, K::Database}, {-10699, K::Database},
};

TEST(ErrorKinds, EveryErrorOfTheLibrarysTableHasTheGuidesClass) {
  for (int e = 0; e < TROBIX::TROBIX_ERR_MAX; ++e) {
    const auto error = static_cast<TROBIX::ErrorCode>(e);
    SCOPED_TRACE(e);
    // An error without an entry of its own reads the first entry's number.
    const long number = TROBIX::errorNumber(error);
    const auto expected = kGuide.find(number);
    ASSERT_NE(kGuide.end(), expected) << number << " has no class in the guide's table";
    EXPECT_EQ(static_cast<int>(expected->second), static_cast<int>(errorKindOf(number))) << number;
  }
}

TEST(ErrorKinds, EveryCodeOfTheGuidesTableAndItsNeighbours) {
  for (const auto& entry : kGuide) {
    SCOPED_TRACE(entry.first);
    EXPECT_EQ(static_cast<int>(entry.second), static_cast<int>(errorKindOf(entry.first)));
    // A code next to a listed one is its own: a DatabaseError unless listed.
    for (long near : {entry.first - 1, entry.first + 1}) {
      if (kGuide.count(near) == 0) {
        EXPECT_EQ(static_cast<int>(K::Database), static_cast<int>(errorKindOf(near))) << near;
      }
    }
  }
}

}  // namespace
}  // namespace voredede

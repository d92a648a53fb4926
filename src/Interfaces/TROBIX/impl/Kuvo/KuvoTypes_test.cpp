/*
 * Checks the type name lookup on both sides of its upper limit, 38 and 39, and the instance number
 * rule for copied descriptors.
 */
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

#include <gtest/gtest.h>

namespace TROBIX {
namespace {

TEST(KuvoTypes, TypeNamesAtTheEdgesOfTheTable) {
  const struct {
    unsigned code;
    const char* name;
  } cases[] = {{0, "TYPC"},         {7, "TYPFLOAT"},   {10, "TYPINT1"},        {19, "TYPCSTRING"},
               {27, "TYPINT8"},     {37, "TYPnull"},   {38, "TYPE_COUNT"},     {39, "UNKNOWN KUVO TYPE"},
               {0x80, "UNKNOWN KUVO TYPE"}, {255, "UNKNOWN KUVO TYPE"}};
  for (const auto& c : cases) EXPECT_STREQ(kuvoTypeName(static_cast<std::uint8_t>(c.code)), c.name) << c.code;
}

TEST(KuvoTypes, CopiedInstanceIdAboveSegmentId999) {
  TROBIX_ShmDescriptor d{};
  d.shmInstanceId = 7;
  // The comparison is strict: 999 still keeps the descriptor's own number 7, and 1000 is the first
  // id that yields 99.
  d.shmId = 999;
  EXPECT_EQ(copiedShmInstanceId(d), 7);
  d.shmId = 1000;
  EXPECT_EQ(copiedShmInstanceId(d), 99);
}

}  // namespace
}  // namespace TROBIX

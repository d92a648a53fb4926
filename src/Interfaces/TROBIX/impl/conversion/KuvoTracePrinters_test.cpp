/*
 * Feeds small hand-made records to the trace printers and compares the text in a string stream.
 * Because the printers are templates, local structs with matching field names are enough. Besides
 * the text, the tests pin down the state each stream is left in, by printing one more value
 * afterwards.
 */
#include "Interfaces/TROBIX/impl/conversion/KuvoTracePrinters.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// Records with the printed fields, as the Kuvo data exchange lays them out.
struct Itab {
  std::uint32_t lsize;
  std::uint32_t bsize;
  std::uint64_t initial_bref;
  std::uint64_t initial_sref;
  std::uint64_t initial_xsref;
  // Never printed, like `itab_descr` in ParamData, so a null pointer does no harm here.
  const void* flist;
  std::uint16_t fcnt;
};
struct Shm {
  std::int32_t shmId;
  void* shmPtr;
  std::uint64_t shmOffset;
  std::uint64_t shmSize;
  std::int32_t shmInstanceId;
};
struct Version {
  std::int16_t major;
  std::int16_t minor;
};
struct ParamData {
  Version version;
  const Itab* itab_descr;
  const Shm* shm_descr;
};
struct KuvoItab {
  std::int16_t major;
  std::int16_t minor;
  void* itabDescriptor;
  void* memoryDescriptor;
  void* userData;
  int tableComplete;
  void (*callback)();
};

// A stream that the printers accept as a TraceOStream and whose text c_str() returns.
typedef viz::basic_ostringstream<char, viz::char_traits<char>> Stream;

TEST(KuvoTracePrinters, ItabDescriptorLeavesTheStreamDecimal) {
  Stream os(viz::allocator::global_allocator());
  const Itab itab = {16, 32, 0x1A, 0x2B, 0, nullptr, 3};
  // Starts in hexadecimal to prove that the printer sets decimal itself: lsize 16 must not come
  // out as 10.
  os << viz::hex;
  traceItabDescriptor(os, itab);
  os << " " << 10;
  EXPECT_STREQ("ITAB(lsize=16, bsize=32, initial_bref=0x1a, initial_sref=0x2b, initial_xsref=0x0, fcnt=3) 10",
               os.c_str());
}

TEST(KuvoTracePrinters, ParamDataMarksAMissingDescriptor) {
  Stream os(viz::allocator::global_allocator());
  const ParamData block = {{1, 2}, nullptr, nullptr};
  traceItabParamData(os, block);
  EXPECT_STREQ("BDX VERSION: 1.2\nSHM_DESC(none)\n", os.c_str());
  Stream withShm(viz::allocator::global_allocator());
  const Shm shm = {7, nullptr, 8, 9, 10};
  const ParamData full = {{1, 0}, nullptr, &shm};
  traceItabParamData(withShm, full);
  const std::string text = withShm.c_str();
  // The pointer's own text is left out of the comparison by checking the parts before and after
  // it.
  EXPECT_NE(std::string::npos, text.find("SHM_DESC(shmId=7, shmPtr=["));
  EXPECT_NE(std::string::npos, text.find("], shmOffset=8, shmSize=9, shmInstanceId=10)\n"));
}

TEST(KuvoTracePrinters, KuvoItabPrintsWordsForTheFlag) {
  Stream os(viz::allocator::global_allocator());
  const KuvoItab k = {1, 5, nullptr, nullptr, nullptr, 0, nullptr};
  traceKuvoItab(os, k);
  // Printing `true` as a word instead of 1 shows that boolalpha is still set.
  os << true;
  const std::string text = os.c_str();
  EXPECT_EQ(0u, text.find("KUVO ITAB:\n  MAJOR: 1\n  MINOR: 5\n"));
  EXPECT_NE(std::string::npos, text.find("  TABLECOMPLETE: false\n"));
  EXPECT_EQ("true", text.substr(text.size() - 4));
}

}  // namespace
}  // namespace TROBIX

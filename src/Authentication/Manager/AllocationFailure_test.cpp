// The allocating paths of the token codec, the SCRAM client methods and the
// client manager with each allocation failing in turn: each run raises
// viz::bad_alloc or reports the failure, and leaves nothing behind.

#include <gtest/gtest.h>

#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/Method.hpp"
#include "Authentication/Manager/MethodSCRAM.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "testsupport/ScramTestServer.hpp"
#include "viz/base/construct.hpp"

namespace {

using Authentication::Codec;
using Authentication::Manager;
using Authentication::Method;
using Authentication::testing::Bytes;
using Authentication::testing::bytesOf;
using Authentication::testing::list;
using testsupport::stepAllocationFailures;

TEST(AuthenticationAllocationFailure, Codec) {
  viz::testing::BlockCountingAllocator alloc;
  // Covers the three shapes of a parameter: 11 bytes behind a one-byte length, 300 bytes that need
  // the three-byte prefix, and an empty one.
  const Bytes token = list({bytesOf("SCRAMSHA256"), Bytes(300, 7), Bytes()});
  EXPECT_LE(3, stepAllocationFailures(alloc, [&] {
              viz::smart_ptr<Codec> writer = Codec::create(alloc);
              // The empty parameter is passed as "" and not as null, because writeParameter
              // refuses null even with length 0.
              if (!writer->writeParameter("SCRAMSHA256") || !writer->writeParameter(Bytes(300, 7).data(), 300) ||
                  !writer->writeParameter(static_cast<const void*>(""), 0)) {
                return false;
              }
              void* data = nullptr;
              std::size_t length = 0;
              // The pointer leads into the writer's own buffer, so the comparison must come before
              // anything else changes the writer.
              EXPECT_TRUE(writer->get(data, length));
              EXPECT_EQ(token, Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + length));
              viz::smart_ptr<Codec> copy = Codec::create(alloc);
              if (!copy->assign(token.data(), token.size())) return false;
              // Moves the first parameter out and leaves two in copy; the append below then brings
              // it to five, so both the shrinking and the growing path allocate.
              viz::smart_ptr<Codec> first = copy->splice(1);
              if (first->getParameterCount() != 1) return false;
              return copy->append(token.data(), token.size());
            }));
}

TEST(AuthenticationAllocationFailure, ScramClientMethods) {
  for (Authentication::MethodType type : {Authentication::TypeSCRAMSHA256, Authentication::TypeSCRAMMD5}) {
    // A fresh allocator for each method type keeps the block counts of the two apart.
    viz::testing::BlockCountingAllocator alloc;
    EXPECT_LE(2, stepAllocationFailures(alloc, [&] {
                Method* m = Method::create(type, "user", alloc);
                // Destroys the method on each way out, including the early returns and a bad_alloc
                // passing through.
                struct Destroy {
                  Method* m;
                  ~Destroy() { Method::destroy(m); }
                } destroy{m};
                if (!m->setPlainVerifier("pw")) return false;
                void* out = nullptr;
                std::size_t outLength = 0;
                Manager::Status status = Manager::StatusInitial;
                // The first step has no input and produces the client's opening message. A
                // reported failure must also have set StatusError.
                if (!m->evaluate(nullptr, 0, out, outLength, status)) {
                  EXPECT_EQ(Manager::StatusError, status);
                  return false;
                }
                // The two methods expect different sizes: 16 and 48 bytes for SCRAMSHA256, 8 and
                // 32 for SCRAMMD5.
                const Bytes challenge = type == Authentication::TypeSCRAMSHA256
                                            ? list({Bytes(16, 1), Bytes(48, 2)})
                                            : list({Bytes(8, 1), Bytes(32, 2)});
                // The challenge is a token of its own, nested as the second parameter after the
                // method name.
                const Bytes reply = list({bytesOf(m->getMethodName()), challenge});
                if (!m->evaluate(reply.data(), reply.size(), out, outLength, status)) {
                  EXPECT_EQ(Manager::StatusError, status);
                  return false;
                }
                EXPECT_EQ(Manager::StatusFinal, status);
                return true;
              }));
  }
}

TEST(AuthenticationAllocationFailure, ClientManager) {
  viz::testing::BlockCountingAllocator alloc;
  EXPECT_LE(2, stepAllocationFailures(alloc, [&] {
              Manager::Initiator* manager = Manager::createInitiator(alloc);
              // Holds the allocator as well, since viz::destroy needs the one the manager was
              // created with.
              struct Destroy {
                Manager::Initiator* p;
                viz::allocator& a;
                ~Destroy() { viz::destroy(p, a); }
              } destroy{manager, alloc};
              manager->setLogonName("user");
              // The result of initialize tells the stepping helper whether this run succeeded.
              return manager->initialize(true);
            }));
}

}  // namespace

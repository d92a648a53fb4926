#pragma once
// Authentication::ZemLogon: the logon-ticket verifier that a hosting server
// plugs in, its result codes, ticket kinds and the record it fills. The
// holder owns the installed manager (with the allocator that made it) and
// destroys it when replaced, reset or at process exit; it is plain and
// unsynchronised. This system never installs a manager.

#include <cstddef>

#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {
namespace ZemLogon {

enum ErrorCode { OK = 0, FAILURE = 1 };
enum LogonType { ZEMLOGON = 0, ZEMASSERTION = 1 };

struct AuthenticationInfo {
  // Empty strings in alloc; dbUserExists false.
  explicit AuthenticationInfo(viz::allocator& alloc)
      : username(alloc), systemId(alloc), client(alloc), dbUserExists(false) {}

  viz::string username;
  viz::string systemId;
  viz::string client;
  bool dbUserExists;
};

class AbstractZemLogonManager {
 public:
  AbstractZemLogonManager() = default;
  AbstractZemLogonManager(const AbstractZemLogonManager&) = delete;
  AbstractZemLogonManager& operator=(const AbstractZemLogonManager&) = delete;
  virtual ~AbstractZemLogonManager();

  // The installed manager, or null.
  static AbstractZemLogonManager* getZemLogonManager();
  // For the host: installs manager (made in alloc, now owned by the holder);
  // a different installed one is destroyed first.
  static void setZemLogonManager(AbstractZemLogonManager* manager, viz::allocator& alloc);
  static void resetZemLogonManager();

  virtual ErrorCode authenticate(bool forcedActivation, const void* ticket, std::size_t length,
                                 viz::string& user, LogonType& type, AuthenticationInfo& info) = 0;
  virtual ErrorCode createAssertionTicket(const char* user, const char* systemId,
                                          const char* client, const char* recipient,
                                          viz::string& ticket) = 0;
  virtual bool isInitialized() = 0;
  // The text of the last failure; owned by the manager.
  virtual const char* getErrorMessage() = 0;
};

}  // namespace ZemLogon
}  // namespace Authentication

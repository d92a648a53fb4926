#pragma once
// Authentication::MethodType: the kinds of authentication method. The
// values travel between components and are fixed.

namespace Authentication {

enum MethodType {
  TypeNone = 0,
  TypePlain = 1,
  TypeSCRAMMD5 = 2,
  TypeSCRAMSHA256 = 3,
  TypeGSSAPI = 4,
  TypeSAML = 5,
  TypeZemLogon = 6,
  TypeSessionCookie = 7,
  TypeX509Internal = 8,
  TypeSpnegoInternal = 9
};

}  // namespace Authentication

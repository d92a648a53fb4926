#pragma once
// The switchboard of the fake GSS-API library that the GSS tests load in
// place of the system's: what the fake answers, and what it was asked.
// The test finds it with dlsym("fakeGssControl") on the library it loaded.

#include <cstddef>

#include <gssapi/gssapi.h>

struct FakeGssControl {
  enum MechMode {
    SpnegoAndKerberos5 = 0,  // SPNEGO, then Kerberos 5
    Kerberos5Only = 1,
    WithoutKerberos5 = 2,    // SPNEGO and a mechanism of no interest
    NoMechanisms = 3,        // a set with count 0
    HundredAndOne = 4,       // 101 mechanisms, Kerberos 5 the last
    IndicateFails = 5,       // GSS_S_FAILURE and no set
  };
  int mechMode;
  OM_uint32 acceptMajor;      // what gss_accept_sec_context answers
  int displayMessages;        // messages per status in gss_display_status (1 or 2)
  bool failDisplayName;       // gss_display_name answers GSS_S_BAD_NAME, minor 3

  int indicateCalls;
  int releaseOidSetCalls;
  int importNameCalls;
  int releaseNameCalls;
  int acquireCredCalls;
  std::size_t lastAcquireMechCount;
  int releaseCredCalls;
  int initCalls;
  OM_uint32 lastInitFlags;
  bool lastInitHadInput;    // false when the input token was GSS_C_NO_BUFFER
  int acceptCalls;
  int deleteContextCalls;
  int releaseBufferCalls;
  int liveHandles;  // names, credentials, contexts and buffers not given back
};

typedef FakeGssControl* (*FakeGssControlFunction)();

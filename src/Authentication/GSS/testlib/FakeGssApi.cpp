// A fake GSS-API library: the entry points the binding resolves, answering
// as FakeGssControl says and counting what it was asked. Built as loadable
// modules (with some entry points left out) for the GSS tests only.

#pragma GCC visibility push(default)

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Authentication/GSS/testlib/FakeGssControl.hpp"

namespace {

// Zero-initialised, so without any setup the fake offers the first mechanism set, gives one
// message per status and accepts contexts, as GSS_S_COMPLETE is 0. Every entry point shares it and
// nothing in the library resets it, so counters run on until the test clears them through
// fakeGssControl().
FakeGssControl g_control = {};

// Handles are plain heap blocks; each one alive counts in liveHandles.
void* newHandle() {
  ++g_control.liveHandles;
  return std::malloc(8);
}

// A null handle returns before the count, so releasing GSS_C_NO_NAME or GSS_C_NO_CREDENTIAL leaves
// liveHandles balanced.
void freeHandle(void* p) {
  if (p == nullptr) return;
  --g_control.liveHandles;
  std::free(p);
}

// Counts the block itself, since it does not come from newHandle but goes back through freeHandle.
// At least one byte is allocated, so value is meant to be non-null even for empty text and its
// release counts down. The text carries no terminating zero; readers must go by length.
void setBuffer(gss_buffer_t buffer, const char* text) {
  const std::size_t n = std::strlen(text);
  buffer->value = std::malloc(n == 0 ? 1 : n);
  std::memcpy(buffer->value, text, n);
  buffer->length = n;
  ++g_control.liveHandles;
}

// The number is the byte count of the literal without its terminating zero, such as 3 for the
// three escapes of kOther. The arrays below copy these descriptors, so they must stay defined
// first.
gss_OID_desc kSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kKerberos5 = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kOther = {3, const_cast<char*>("\x2a\x03\x04")};
gss_OID_desc kPrincipalType = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02\x01")};

// The sets live for the life of the library, so a set the binding keeps
// (as it does with 101 elements) is not a leak.
gss_OID_desc g_both[] = {kSpnego, kKerberos5};
gss_OID_desc g_withoutKerberos5[] = {kSpnego, kOther};
gss_OID_desc g_many[101];
// Indexed directly by mechMode, so the order must match FakeGssControl::MechMode. Entry 1 also
// serves as the mechanism answer of gss_acquire_cred and gss_inquire_cred.
gss_OID_set_desc g_sets[] = {
    {2, g_both},
    {1, &kKerberos5},
    {2, g_withoutKerberos5},
    {0, nullptr},
    {101, g_many},
};

// What a gss_ctx_id_t points to. It is allocated with calloc, so it starts with rounds 0 and not
// open; gss_init_sec_context advances rounds, and gss_inquire_context reports open.
struct Context {
  int rounds;
  bool open;
};

}  // namespace

extern "C" {

FakeGssControl* fakeGssControl() { return &g_control; }

OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* set) {
  ++g_control.indicateCalls;
  *minor = 0;
  // Must come before the lookup: IndicateFails is 5, one past the last index of g_sets.
  if (g_control.mechMode == FakeGssControl::IndicateFails) {
    *set = GSS_C_NO_OID_SET;
    return GSS_S_FAILURE;
  }
  // Refilled with the same values on each call. Kerberos 5 sits at index 100, so a search that
  // stops after 100 elements misses it.
  for (int i = 0; i < 100; ++i) g_many[i] = kOther;
  g_many[100] = kKerberos5;
  *set = &g_sets[g_control.mechMode];
  return GSS_S_COMPLETE;
}

#ifndef FAKE_GSS_WITHOUT_RELEASE_OID
// Nothing to free: the one OID handed out on its own, by gss_display_name, is the static
// kPrincipalType.
OM_uint32 gss_release_oid(OM_uint32* minor, gss_OID*) {
  *minor = 0;
  return GSS_S_COMPLETE;
}
#endif

// Only counts the call and clears the caller's pointer, because the sets are static.
OM_uint32 gss_release_oid_set(OM_uint32* minor, gss_OID_set* set) {
  ++g_control.releaseOidSetCalls;
  *minor = 0;
  *set = GSS_C_NO_OID_SET;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_import_name(OM_uint32* minor, gss_buffer_t text, gss_OID, gss_name_t* name) {
  ++g_control.importNameCalls;
  // Exactly these three bytes are refused, so "bad1" passes. The length is tested first because
  // the buffer need not be terminated. On refusal no handle is made and *name keeps its value.
  if (text->length == 3 && std::memcmp(text->value, "bad", 3) == 0) {
    *minor = 7;
    return GSS_S_BAD_NAME;
  }
  *minor = 0;
  *name = static_cast<gss_name_t>(newHandle());
  return GSS_S_COMPLETE;
}

OM_uint32 gss_export_name(OM_uint32* minor, const gss_name_t, gss_buffer_t) {
  *minor = 0;
  return GSS_S_FAILURE;
}

OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
  ++g_control.releaseNameCalls;
  *minor = 0;
  freeHandle(*name);
  *name = GSS_C_NO_NAME;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_canonicalize_name(OM_uint32* minor, const gss_name_t, const gss_OID, gss_name_t*) {
  *minor = 0;
  return GSS_S_FAILURE;
}

OM_uint32 gss_acquire_cred(OM_uint32* minor, gss_name_t, OM_uint32, gss_OID_set desired,
                           gss_cred_usage_t, gss_cred_id_t* cred, gss_OID_set* actual,
                           OM_uint32* timeRec) {
  ++g_control.acquireCredCalls;
  // 0 stands both for GSS_C_NO_OID_SET and for a set with no elements.
  g_control.lastAcquireMechCount = desired == GSS_C_NO_OID_SET ? 0 : desired->count;
  *minor = 0;
  *cred = static_cast<gss_cred_id_t>(newHandle());
  // The answer is the Kerberos 5 set whatever was desired; being static, it does not count in
  // liveHandles.
  if (actual != nullptr) *actual = &g_sets[1];
  if (timeRec != nullptr) *timeRec = GSS_C_INDEFINITE;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_release_cred(OM_uint32* minor, gss_cred_id_t* cred) {
  ++g_control.releaseCredCalls;
  *minor = 0;
  freeHandle(*cred);
  *cred = GSS_C_NO_CREDENTIAL;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_inquire_cred(OM_uint32* minor, gss_cred_id_t, gss_name_t* name, OM_uint32* lifetime,
                           gss_cred_usage_t* usage, gss_OID_set* mechs) {
  *minor = 0;
  // A fresh handle on each call that asks for the name; the caller must release it or liveHandles
  // stays up.
  if (name != nullptr) *name = static_cast<gss_name_t>(newHandle());
  if (lifetime != nullptr) *lifetime = GSS_C_INDEFINITE;
  if (usage != nullptr) *usage = GSS_C_ACCEPT;
  if (mechs != nullptr) *mechs = &g_sets[1];
  return GSS_S_COMPLETE;
}

OM_uint32 gss_display_name(OM_uint32* minor, gss_name_t, gss_buffer_t text, gss_OID* type) {
  // The failure leaves text and type untouched and allocates nothing, so there is no buffer to
  // release.
  if (g_control.failDisplayName) {
    *minor = 3;
    return GSS_S_BAD_NAME;
  }
  *minor = 0;
  setBuffer(text, "fake/principal@FAKE");
  if (type != nullptr) *type = &kPrincipalType;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
  ++g_control.releaseBufferCalls;
  *minor = 0;
  // Clearing value afterwards keeps a second release of the same buffer from counting down twice.
  if (buffer->value != nullptr) freeHandle(buffer->value);
  buffer->value = nullptr;
  buffer->length = 0;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_init_sec_context(OM_uint32* minor, gss_cred_id_t, gss_ctx_id_t* context, gss_name_t,
                               gss_OID, OM_uint32 flags, OM_uint32, gss_channel_bindings_t,
                               gss_buffer_t input, gss_OID*, gss_buffer_t output, OM_uint32*,
                               OM_uint32*) {
  ++g_control.initCalls;
  g_control.lastInitFlags = flags;
  g_control.lastInitHadInput = input != GSS_C_NO_BUFFER;
  *minor = 0;
  // The first call makes the context; later calls must pass the same one back. It is counted by
  // hand because it does not come from newHandle.
  if (*context == GSS_C_NO_CONTEXT) {
    Context* c = static_cast<Context*>(std::calloc(1, sizeof(Context)));
    ++g_control.liveHandles;
    *context = reinterpret_cast<gss_ctx_id_t>(c);
  }
  Context* c = reinterpret_cast<Context*>(*context);
  // The handshake takes two calls: rounds goes from 0 to 1 and "init-1" is sent with
  // GSS_S_CONTINUE_NEEDED, then to 2 and the context opens with an empty token.
  if (++c->rounds == 1) {
    setBuffer(output, "init-1");
    return GSS_S_CONTINUE_NEEDED;
  }
  c->open = true;
  output->value = nullptr;
  output->length = 0;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_accept_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_cred_id_t,
                                 gss_buffer_t, gss_channel_bindings_t, gss_name_t* source,
                                 gss_OID*, gss_buffer_t output, OM_uint32* flags,
                                 OM_uint32* timeRec, gss_cred_id_t* delegated) {
  ++g_control.acceptCalls;
  *minor = 0;
  if (*context == GSS_C_NO_CONTEXT) {
    Context* c = static_cast<Context*>(std::calloc(1, sizeof(Context)));
    ++g_control.liveHandles;
    *context = reinterpret_cast<gss_ctx_id_t>(c);
  }
  // The context counts as open only when the test asked for GSS_S_COMPLETE; any other answer
  // leaves it closed.
  reinterpret_cast<Context*>(*context)->open = g_control.acceptMajor == GSS_S_COMPLETE;
  // Source, delegated credential and output token are made anew on every call, even when
  // acceptMajor is a failure, so the caller has to release them after each round.
  if (source != nullptr) *source = static_cast<gss_name_t>(newHandle());
  if (delegated != nullptr) *delegated = static_cast<gss_cred_id_t>(newHandle());
  if (flags != nullptr) *flags = 0;
  if (timeRec != nullptr) *timeRec = 0;
  setBuffer(output, "accept");
  return g_control.acceptMajor;
}

OM_uint32 gss_delete_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t) {
  ++g_control.deleteContextCalls;
  *minor = 0;
  if (*context != GSS_C_NO_CONTEXT) {
    --g_control.liveHandles;
    std::free(reinterpret_cast<Context*>(*context));
  }
  *context = GSS_C_NO_CONTEXT;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_inquire_context(OM_uint32* minor, gss_ctx_id_t context, gss_name_t* source,
                              gss_name_t* target, OM_uint32*, gss_OID*, OM_uint32*, int*,
                              int* open) {
  *minor = 0;
  if (source != nullptr) *source = static_cast<gss_name_t>(newHandle());
  if (target != nullptr) *target = static_cast<gss_name_t>(newHandle());
  // Reads the context itself, so asking for open needs a live context.
  if (open != nullptr) *open = reinterpret_cast<Context*>(context)->open ? 1 : 0;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_wrap(OM_uint32* minor, gss_ctx_id_t, int, gss_qop_t, gss_buffer_t, int*,
                   gss_buffer_t) {
  *minor = 0;
  return GSS_S_FAILURE;
}

OM_uint32 gss_unwrap(OM_uint32* minor, gss_ctx_id_t, gss_buffer_t, gss_buffer_t, int*,
                     gss_qop_t*) {
  *minor = 0;
  return GSS_S_FAILURE;
}

OM_uint32 gss_get_mic(OM_uint32* minor, gss_ctx_id_t, gss_qop_t, gss_buffer_t, gss_buffer_t) {
  *minor = 0;
  return GSS_S_FAILURE;
}

#ifndef FAKE_GSS_WITHOUT_VERIFY_MIC
OM_uint32 gss_verify_mic(OM_uint32* minor, gss_ctx_id_t, gss_buffer_t, gss_buffer_t,
                         gss_qop_t*) {
  *minor = 0;
  return GSS_S_FAILURE;
}
#endif

OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 status, int type, gss_OID,
                             OM_uint32* messageContext, gss_buffer_t text) {
  *minor = 0;
  char line[64];
  std::snprintf(line, sizeof line, "fake %s %u part %u", type == GSS_C_GSS_CODE ? "major" : "minor",
                status, *messageContext + 1);
  setBuffer(text, line);
  // Values below 1 count as 1, so a zeroed control gives one message. With 2, a context of 0
  // yields "part 1" and becomes 1; the next call yields "part 2" and, as 2 < 2 fails, sets it back
  // to 0, which ends the caller's loop.
  const int messages = g_control.displayMessages < 1 ? 1 : g_control.displayMessages;
  *messageContext = *messageContext + 1 < static_cast<OM_uint32>(messages) ? *messageContext + 1 : 0;
  return GSS_S_COMPLETE;
}

}  // extern "C"

#pragma GCC visibility pop

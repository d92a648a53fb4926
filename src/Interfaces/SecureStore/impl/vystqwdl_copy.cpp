#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "Interfaces/SecureStore/impl/vystqwdl_configuration.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_convert.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_keys.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_list.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_lock.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_read.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_secret.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_write.hpp"

// The public functions of the engine: each takes the engine's mutex, runs
// its operation in a frame and hands the result back through the request.
// The operations themselves live in files of their own (vystqwdl_read.cpp,
// vystqwdl_write.cpp, vystqwdl_list.cpp, vystqwdl_convert.cpp,
// vystqwdl_lock.cpp).

using namespace vystqwdl::impl;

namespace {

// The frame of every operation: entry trace, configuration, and on exit the
// processing information with the collected text.
class Frame {
 public:
  explicit Frame(const char* name) : m_name(name) {
    state().errorText.clear();
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Entering function \"%s\"", name);
    buildConfiguration();
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  VystProcessingInfo* finish(vyst_qwdl_rc rc) {
    EngineState& s = state();
    VystProcessingInfo* info = engineNew<VystProcessingInfo>(__LINE__);
    if (info != nullptr) {
      info->rc = rc;
      if (!s.errorText.empty()) {
        info->pErrorText = engineStrdup(s.errorText, __LINE__);
        if (info->pErrorText == nullptr) {
          engineFree(info);
          info = nullptr;
        }
      }
    }
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Exiting function \"%s\" with return code %d (message: %s)", m_name,
                 static_cast<int>(rc), s.errorText.empty() ? "<No message available>" : s.errorText.c_str());
    s.errorText.clear();
    s.errorText.shrink_to_fit();
    s.config = Configuration();
    return info != nullptr ? info : &g_lowMemoryInfo;
  }

 private:
  const char* m_name;
};

void releaseInfo(VystProcessingInfo* info) {
  if (info == nullptr || info == &g_lowMemoryInfo) return;
  if (info->pErrorText != nullptr) engineFree(info->pErrorText);
  engineFree(info);
}

// Runs one operation in its frame. No exception leaves the engine: one that
// escapes the operation becomes its result, and when even the frame fails the
// static low-memory information is handed out.
template <class Op>
VystProcessingInfo* runOperation(const char* name, Op op) {
  try {
    Frame frame(name);
    vyst_qwdl_rc rc;
    try {
      rc = op();
    } catch (const std::bad_alloc&) {
      rc = VYSTQWDL_FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
    } catch (const std::exception& e) {
      rc = VYSTQWDL_FAIL(VYST_QWDL_RC_SEE_TRACE_FILE, "Internal failure: %s", e.what());
    } catch (...) {
      rc = VYSTQWDL_FAIL(VYST_QWDL_RC_SEE_TRACE_FILE, "Internal failure: unknown exception");
    }
    return frame.finish(rc);
  } catch (...) {
    EngineState& s = state();
    s.errorText.clear();
    s.config = Configuration();
    return &g_lowMemoryInfo;
  }
}

// Runs the body of a public function under the engine's mutex. Nothing
// leaves through the C interface: not a failed first construction of the
// state (bad_alloc), not a failed lock (std::system_error), not anything the
// body throws. The caller then gets `failed`.
template <class F, class R>
R guarded(F body, R failed) noexcept {
  const DeferredTrace deferred;
  try {
    std::lock_guard<std::mutex> guard(state().mutex);
    return body();
  } catch (...) {
    return failed;
  }
}

// The same for functions without a result: a failure leaves the state as
// it was, or a request unreleased.
template <class F>
void guarded(F body) noexcept {
  const DeferredTrace deferred;
  try {
    std::lock_guard<std::mutex> guard(state().mutex);
    body();
  } catch (...) {
    // No result to carry it: a C caller cannot take an exception.
  }
}

// A zeroed request; a new request also ends a low-memory state.
template <class T>
T* newRequest() {
  EngineState& s = state();
  s.lowMemory = false;
  s.memoryError = false;
  return engineNew<T>(__LINE__);
}

// A zeroed request with its zeroed opaque part; null, with nothing left
// allocated, when memory ran low.
template <class Request>
Request* newRequestWithOpaque() {
  Request* r = newRequest<Request>();
  if (r == nullptr) return nullptr;
  r->internalOpaque = engineNew<std::remove_pointer_t<decltype(r->internalOpaque)>>(__LINE__);
  if (r->internalOpaque == nullptr) {
    engineFree(r);
    return nullptr;
  }
  return r;
}

// The ...APIGet of a request without an opaque part.
template <class Request>
Request* getRequest() {
  return guarded([]() -> Request* { return newRequest<Request>(); }, static_cast<Request*>(nullptr));
}

// Runs `op` on the request in an operation frame; the processing information
// ends up in the request, the static low-memory one when the operation
// cannot even run.
template <class Request, class Op>
void runRequest(Request* request, const char* name, Op op) {
  if (request == nullptr) return;
  request->out_pProcessingInfo = &g_lowMemoryInfo;  // unless the operation runs
  guarded([&] { request->out_pProcessingInfo = runOperation(name, [&] { return op(*request); }); });
}

// Releases a request: its processing information, what `releaseParts` frees
// of the request's own engine memory, and the request itself.
template <class Request, class ReleaseParts>
void releaseRequest(Request* request, ReleaseParts releaseParts) {
  if (request == nullptr) return;
  guarded([&] {
    releaseInfo(request->out_pProcessingInfo);
    releaseParts(*request);
    engineFree(request);
  });
}

template <class Request>
void releaseRequest(Request* request) {
  releaseRequest(request, [](Request&) {});
}

int copyBytes(unsigned char** out, unsigned char* outEnd, const unsigned char** in, const unsigned char* inEnd,
              std::size_t* non7bit) {
  if (non7bit != nullptr) *non7bit = 0;
  while (*in < inEnd) {
    if (*out >= outEnd) return 32;
    *(*out)++ = *(*in)++;
  }
  return 0;
}

}  // namespace

// ---- Public operations ----
Tesk_VystQwdlGetRecordAPI* Tesk_VystQwdlGetRecordAPIGet() {
  return guarded(
      []() -> Tesk_VystQwdlGetRecordAPI* {
        Tesk_VystQwdlGetRecordAPI* r = newRequestWithOpaque<Tesk_VystQwdlGetRecordAPI>();
        if (r != nullptr) r->internalOpaque->out_keySource = VYSTQWDL_KEYSOURCE_DEFAULT;
        return r;
      },
      static_cast<Tesk_VystQwdlGetRecordAPI*>(nullptr));
}

void Tesk_VystQwdlGetRecord(Tesk_VystQwdlGetRecordAPI* request) {
  runRequest(request, "VystQwdlGetRecord", [](Tesk_VystQwdlGetRecordAPI& r) { return getRecord(r); });
}

void Tesk_VystQwdlGetRecordAPIRelease(Tesk_VystQwdlGetRecordAPI* request) {
  releaseRequest(request, [](Tesk_VystQwdlGetRecordAPI& r) {
    if (r.out_pValue != nullptr) {
      wipe(r.out_pValue, std::strlen(r.out_pValue));
      engineFree(r.out_pValue);
    }
    if (r.out_pValueX != nullptr) {
      wipe(r.out_pValueX, r.out_pValueXLen);
      engineFree(r.out_pValueX);
    }
    if (r.internalOpaque != nullptr) {
      if (r.internalOpaque->out_pEnvironmentInfo != nullptr) engineFree(r.internalOpaque->out_pEnvironmentInfo);
      engineFree(r.internalOpaque);
    }
  });
}

Tesk_VystQwdlPutRecordAPI* Tesk_VystQwdlPutRecordAPIGet() {
  return guarded([]() -> Tesk_VystQwdlPutRecordAPI* { return newRequestWithOpaque<Tesk_VystQwdlPutRecordAPI>(); },
                 static_cast<Tesk_VystQwdlPutRecordAPI*>(nullptr));
}

void Tesk_VystQwdlPutRecord(Tesk_VystQwdlPutRecordAPI* request) {
  runRequest(request, "VystQwdlPutRecord", [](Tesk_VystQwdlPutRecordAPI& r) { return putRecord(r); });
}

void Tesk_VystQwdlPutRecordAPIRelease(Tesk_VystQwdlPutRecordAPI* request) {
  releaseRequest(request, [](Tesk_VystQwdlPutRecordAPI& r) {
    if (r.internalOpaque != nullptr) engineFree(r.internalOpaque);
  });
}

VystQwdlListRecordsAPI* VystQwdlListRecordsAPIGet() { return getRequest<VystQwdlListRecordsAPI>(); }

void VystQwdlListRecords(VystQwdlListRecordsAPI* request) {
  runRequest(request, "VystQwdlListRecords", [](VystQwdlListRecordsAPI& r) { return listRecords(r); });
}

void VystQwdlListRecordsAPIRelease(VystQwdlListRecordsAPI* request) {
  releaseRequest(request, [](VystQwdlListRecordsAPI& r) {
    if (r.out_pRecords != nullptr) {
      for (std::size_t i = 0; i < r.out_numberActiveRecords; ++i) {
        if (r.out_pRecords[i].pKey != nullptr) engineFree(r.out_pRecords[i].pKey);
      }
      engineFree(r.out_pRecords);
    }
    if (r.out_pDatafile != nullptr) engineFree(r.out_pDatafile);
    if (r.out_pKeyfile != nullptr) engineFree(r.out_pKeyfile);
  });
}

VystQwdlConvertAPI* VystQwdlConvertAPIGet() { return getRequest<VystQwdlConvertAPI>(); }

void VystQwdlConvert(VystQwdlConvertAPI* request) {
  runRequest(request, "VystQwdlConvert", [](VystQwdlConvertAPI& r) { return convert(r); });
}

void VystQwdlConvertAPIRelease(VystQwdlConvertAPI* request) { releaseRequest(request); }

VystQwdlRemoveLockAPI* VystQwdlRemoveLockAPIGet() { return getRequest<VystQwdlRemoveLockAPI>(); }

void VystQwdlRemoveLock(VystQwdlRemoveLockAPI* request) {
  runRequest(request, "VystQwdlRemoveLock", [](VystQwdlRemoveLockAPI&) { return removeLock(); });
}

void VystQwdlRemoveLockAPIRelease(VystQwdlRemoveLockAPI* request) { releaseRequest(request); }

// ---- Settings ----
void Tesk_VystQwdlSetConfiguration(const char* systemName, const char* dataPath, const char* keyPath) {
  guarded([&] {
    // Copied first: a failed copy leaves the configuration as it was.
    std::string system(systemName != nullptr ? systemName : "");
    std::string data(dataPath != nullptr ? dataPath : "");
    std::string key(keyPath != nullptr ? keyPath : "");
    EngineState& s = state();
    s.explicitSet = true;
    s.systemName = std::move(system);
    s.dataPath = std::move(data);
    s.keyPath = std::move(key);
  });
}

void vystqwdl_disableEnvironmentEvaluation() {
  guarded([&] { state().environmentDisabled = true; });
}

void VystQwdlSetTraceCallback(VystQwdlTraceCallback callback, int maxLevel) {
  guarded([&] {
    state().callback = callback;
    state().maxLevel = maxLevel;
  });
}

const char* getVystQwdlVersion() { return "VystQwdl 1.0"; }

void vystqwdl_activateMemoryCheck(int flag) {
  guarded([&] {
    EngineState& s = state();
    s.blocks.clear();
    s.memoryError = false;
    s.lowMemory = false;
    s.memoryCheck = flag != 0;
  });
}

int vystqwdl_checkMemoryState() {
  return guarded(
      [&]() -> int {
        EngineState& s = state();
        if (!s.blocks.empty()) s.memoryError = true;
        const bool checking = s.memoryCheck;
        s.memoryCheck = false;  // free the leftovers without looking them up
        for (const Block& b : s.blocks) std::free(b.p);
        s.blocks.clear();
        s.memoryCheck = checking;
        return s.memoryError ? 1 : 0;
      },
      1);
}

// ---- Character copies ----
int VystQwdlUcnToUtf8n(unsigned char** out, unsigned char* outEnd, const unsigned char** in,
                       const unsigned char* inEnd, int, std::size_t* non7bit) {
  return copyBytes(out, outEnd, in, inEnd, non7bit);
}

int VystQwdlUtf8nToUcn(unsigned char** out, unsigned char* outEnd, const unsigned char** in,
                       const unsigned char* inEnd, int, std::size_t* non7bit) {
  return copyBytes(out, outEnd, in, inEnd, non7bit);
}

void Tesk_UcnToA7n(char* destination, const char* source, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    destination[i] = static_cast<unsigned char>(source[i]) >= 0x80 ? '#' : source[i];
  }
}

void Tesk_A7nToUcn(char* destination, const char* source, std::size_t n) { Tesk_UcnToA7n(destination, source, n); }

// ---- Test seams ----
void vystqwdl_setFileStepHook(VystQwdlFileStepHook hook) {
  guarded([&] { state().hook = hook; });
}

void vystqwdl_setRetryPause(unsigned int microseconds) {
  guarded([&] { state().retryPause = microseconds; });
}

void vystqwdl_clearDefaultKey(unsigned char out[VYSTQWDL_KEY_SIZE]) { clearDefaultKey(out); }

void vystqwdl_clearHashKey(unsigned char out[VYSTQWDL_HASH_KEY_SIZE]) { clearHashKey(out); }

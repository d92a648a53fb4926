#pragma once
// One process-wide, initially empty viz::smart_ptr<T> per T, for the hook
// slots a hosting process may fill. Created once (thread-safe first call) in
// static storage of its own and never destroyed, so a late user during
// process exit still finds it.

#include <new>

#include "viz/base/smart_ptr.hpp"

namespace Crypto {

template <class T>
viz::smart_ptr<T>& emptyStaticSlot() {
  alignas(viz::smart_ptr<T>) static unsigned char storage[sizeof(viz::smart_ptr<T>)];
  static viz::smart_ptr<T>* const slot = new (storage) viz::smart_ptr<T>();
  return *slot;
}

}  // namespace Crypto

#include "Authentication/Catalog/AbstractCatalogInfo.hpp"

#include "Authentication/Common/Owned.hpp"

namespace Authentication {
namespace Catalog {

namespace {

// Destroyed at process exit, which destroys the installed catalog.
impl::OwnedHook<AbstractCatalogInfo> _catalogInfo;

}  // namespace

AbstractCatalogInfo::~AbstractCatalogInfo() {}

AbstractCatalogInfo* AbstractCatalogInfo::getInstance() { return _catalogInfo.get(); }

void AbstractCatalogInfo::setCatalogInfoHandle(AbstractCatalogInfo* instance,
                                               viz::allocator& alloc) {
  _catalogInfo.install(instance, alloc);
}

void AbstractCatalogInfo::resetCatalogInfoHandle() { _catalogInfo.reset(); }

}  // namespace Catalog
}  // namespace Authentication

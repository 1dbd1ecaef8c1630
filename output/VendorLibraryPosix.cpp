/*
 * Loads only a library named by an absolute path in the environment variable, binding its symbols
 * at once and keeping them local.
 */
#include <dlfcn.h>

#include <cstdlib>

#include "output/VendorLibrary.h"

void* VendorLibrary::load() {
  const char* path = std::getenv(kPathVariable);
  if (path == nullptr || path[0] != '/') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

c86::CreateInstanceFn VendorLibrary::createInstance(void* library) {
  return reinterpret_cast<c86::CreateInstanceFn>(dlsym(library, c86::kCreateInstance));
}

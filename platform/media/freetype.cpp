/*
 * Keeps the process's one library in a function-local slot and copies bytes between native
 * addresses.
 */
#include "platform/media/freetype.h"

#include <cstring>

namespace platform {

namespace {
std::unique_ptr<FreeTypeLibrary>& Slot() {
  static std::unique_ptr<FreeTypeLibrary> library;
  return library;
}
}  // namespace

std::int32_t FreeTypeLibrary::PtrMemcpy(void* destination, const void* source,
                                        std::int32_t size) {
  if (destination == nullptr || source == nullptr || size <= 0) return 0;
  // memmove, unlike memcpy, allows the two ranges to overlap.
  std::memmove(destination, source, static_cast<std::size_t>(size));
  return size;
}

FreeTypeLibrary* FreeTypeLibrary::Current() { return Slot().get(); }

void FreeTypeLibrary::Install(std::unique_ptr<FreeTypeLibrary> library) {
  // Destroys the previous library, so pointers taken earlier from Current() dangle.
  Slot() = std::move(library);
}

}  // namespace platform

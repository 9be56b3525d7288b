/*
 * Renders exceptions as "type: message" text without letting a second exception escape.
 */
#include "foundation/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Core {
namespace {

std::string Demangle(const char* name) {
  int status = 0;
  // The demangler allocates with malloc, hence the free deleter.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

std::string ExceptionText(const std::exception& e) noexcept {
  try {
    return Demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    // Building the text can itself throw, and leaving a noexcept function that way would terminate
    // the process.
    return std::string();
  }
}

std::string CurrentExceptionText() noexcept {
  std::exception_ptr current = std::current_exception();
  if (!current) return "unknown exception";
  try {
    // Rethrowing gives access to the exception's type.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return ExceptionText(e);
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace Core

// The exception types of the runtime. Each one's what() is the system's exact text
// ("Data out of bounds", "Empty heap.", ...): callers, logs and tests compare it verbatim.
//
// Outside input that is bad raises one of these; nothing here allocates beyond the message.
// Thread-safety: the types are plain values; ExceptionText may be called from any thread.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace Core {

// Base of every error the runtime raises itself; catch it to take any of them.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Malformed or truncated data, file and stream failures ("Data out of bounds", "invalid number:31").
class IOError : public Error {
 public:
  explicit IOError(const std::string& message) : Error(message) {}
};

// An argument no caller may pass ("WriteLength:invalid len:-1").
class ArgumentError : public Error {
 public:
  explicit ArgumentError(const std::string& message) : Error(message) {}
};

// An operation the object's state does not allow ("Empty heap.").
class InvalidOperation : public Error {
 public:
  explicit InvalidOperation(const std::string& message) : Error(message) {}
};

// A composite format text that does not fit its arguments (bad index, bad spec, unbalanced brace).
class FormatError : public Error {
 public:
  explicit FormatError(const std::string& message) : Error(message) {}
};

// A key that may occur once was given twice.
class DuplicateKey : public Error {
 public:
  explicit DuplicateKey(const std::string& message) : Error(message) {}
};

// A kind or mode this build does not support ("NotSupportedException:7").
class NotSupported : public Error {
 public:
  explicit NotSupported(const std::string& message) : Error(message) {}
};

// The full text of an exception as the callback runners report it to their OnException sinks:
// the type's name, ": ", then what(). Never throws.
std::string ExceptionText(const std::exception& e) noexcept;
// The same for the exception being handled (call inside a catch block); a value that is no
// std::exception gives "unknown exception".
std::string CurrentExceptionText() noexcept;

}  // namespace Core

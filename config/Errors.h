// Errors the program raises. Each carries the message shown to the user; the class name is
// shown too when an error ends the start-up ("Application Error").
#pragma once

#include <stdexcept>
#include <string>

namespace cobalune {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The class name the user sees in the start-up error box.
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

// A text that is not a valid integer or colour.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// "Unable to write to %s": the configuration file could not be written.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EIniFileException"; }
};

// "List index out of bounds (%d)".
class EStringListError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EStringListError"; }
};

// The class name of any error, for the start-up error box.
inline const char* ErrorClassName(const std::exception& error) {
  if (auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
  return "Exception";
}

}  // namespace cobalune

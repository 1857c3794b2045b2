#pragma once
// The error classes that the system raises. Each names its class, since
// log texts and exception reports show the class name of a caught error.

#include <stdexcept>
#include <string>

namespace kelvra {

class KelvraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const { return "Exception"; }
};

// A text that does not convert to a number.
class EConvertError : public KelvraError {
 public:
  using KelvraError::KelvraError;
  const char* ClassName() const override { return "EConvertError"; }
};

// A file that cannot be opened, read, created or written.
class EInOutError : public KelvraError {
 public:
  using KelvraError::KelvraError;
  const char* ClassName() const override { return "EInOutError"; }
};

// A registry operation that failed.
class ERegistryException : public KelvraError {
 public:
  using KelvraError::KelvraError;
  const char* ClassName() const override { return "ERegistryException"; }
};

// The class name of any caught exception.
inline const char* ClassNameOf(const std::exception& e) {
  if (auto* k = dynamic_cast<const KelvraError*>(&e)) return k->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  return "Exception";
}

}  // namespace kelvra

namespace kelvra {

// A name that cannot be resolved or a datagram the socket layer refuses.
class ESocketError : public KelvraError {
 public:
  using KelvraError::KelvraError;
  const char* ClassName() const override { return "ESocketError"; }
};

}  // namespace kelvra

namespace kelvra {

// Marks an error that a restart would only meet again: a history file (or
// the settings file) the service refuses to load. The marked error keeps
// its class name and message, so the lines that show them stay as they
// were. An error a restart may cure (no descriptors, no memory) is never
// marked.
class RefusedFile {
 public:
  explicit RefusedFile(std::string file_name) : file_name_(std::move(file_name)) {}
  virtual ~RefusedFile() = default;
  const std::string& RefusedFileName() const { return file_name_; }

 private:
  std::string file_name_;
};

template <class Error>
class Refused : public Error, public RefusedFile {
 public:
  Refused(const Error& error, std::string file_name)
      : Error(error), RefusedFile(std::move(file_name)) {}
};

// The refusal mark of a caught error; nullptr when it has none.
inline const RefusedFile* RefusalOf(const std::exception& e) {
  return dynamic_cast<const RefusedFile*>(&e);
}

// Runs load, which reads the file file_name; an EConvertError it raises (a
// line that does not parse) comes out marked as a refusal of that file.
// An EInOutError passes as load raised it: the reader marks the failures
// that are refusals (what stands there, a file too large) and leaves those
// a restart may cure (no descriptors, no memory) unmarked.
template <class Load>
void LoadRefusingOnError(const std::string& file_name, Load&& load) {
  try {
    load();
  } catch (const EConvertError& e) {
    if (RefusalOf(e) != nullptr) throw;
    throw Refused<EConvertError>(e, file_name);
  }
}

}  // namespace kelvra

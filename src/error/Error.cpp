/*
 * Rethrows a captured exception so that catch clauses can sort it by type; null is answered first,
 * because rethrowing a null pointer is undefined behaviour.
 */
#include "error/Error.h"

namespace quarn {

std::string failure_text(std::exception_ptr failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

bool is_error_of_kind(std::exception_ptr failure, ErrorKind kind) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    return e.kind() == kind;
  } catch (...) {
    return false;
  }
}

}  // namespace quarn

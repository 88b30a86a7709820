/*
 * Builds input/output error messages from system error codes and adds 32-bit integers, throwing on
 * overflow instead of wrapping.
 */
#include "Exception.h"

#include "System.h"

std::string IoErrorMessage(const std::string& action, const std::string& path, int error) {
  return action + " \"" + path + "\": " + SystemErrorText(error) + ".";
}

int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) throw EIntOverflow();
  return sum;
}

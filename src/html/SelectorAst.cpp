#include "html/SelectorAst.h"

namespace quarn::html {

bool NthPattern::matches(std::int64_t position) const {
  if (a == 0) return position == b;
  const std::int64_t distance = position - b;
  // Some n >= 0 with a*n == distance.
  return distance % a == 0 && distance / a >= 0;
}

}  // namespace quarn::html

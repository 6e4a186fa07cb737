#pragma once

#include <string>

namespace quarn::text {

// A duration, rate or percentage as reports write it: fixed notation, rounded to two decimals
// ("3.14", "0.00", "1234.50").
std::string two_decimals(double value);

}  // namespace quarn::text

// Decimal numbers as text for files, reports and the screen: always a point
// before the fraction. The process locale never enters: a window toolkit sets
// it from the environment, and a decimal comma (de_DE) would split a CSV
// field and differ from what the client writes.
#pragma once

#include <string>

// `value` rounded to `decimals` places (0 to 17): "2.9", "5012.0", "84.82".
std::string FixedDecimal(double value, int decimals);

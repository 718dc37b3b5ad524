// Text as a JSON string, quoted and escaped.
#pragma once

#include <string>

std::string JsonString(const std::string& text);

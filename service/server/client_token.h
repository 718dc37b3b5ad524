// A client's token against the service's: every front-end's check.
#pragma once

#include <string>

// Whether `given` is `expected`, in a time that does not depend on where
// they differ; never for an empty `expected`.
bool SameToken(const std::string& expected, const std::string& given);

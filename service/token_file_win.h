// Windows only: the token of m2100d run as a system service.
#pragma once

#include <string>

// WriteTokenFile, with SYSTEM and the Administrators group given access
// beside the account it runs as (for a service, SYSTEM itself): the
// administrators who give the token to the service's clients may read it,
// other users may not.
bool WriteServiceTokenFile(const std::string& path, const std::string& token, std::string& error);

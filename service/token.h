// The service's access token: a random 128-bit value written as 32 hex
// digits to a file only its user may read. A client gives it as
// "Authorization: Bearer", a WebSocket "token" query or first message, or a
// text port AUTH line. Tokens are never logged; each front-end compares
// one given in constant time (server/client_token.h).
#pragma once

#include <string>

// 32 lowercase hex digits from the system's random source; empty when it
// gave none.
std::string NewToken();

// Where --new-token and --token-file look when given no file: the user's
// state folder ($XDG_STATE_HOME/VEK_RT_Com_M2100/m2100d.token on POSIX,
// %LOCALAPPDATA%\VEK_RT_Com_M2100\m2100d.token on Windows); empty when the
// system names none (token_file_<system>.cpp).
std::string DefaultTokenFile();

// Writes `token` and a line end to `path`, readable and writable by its
// owner alone, making its folder when missing; false with `error` set.
bool WriteTokenFile(const std::string& path, const std::string& token, std::string& error);

// The token in `path` (its first line, blanks trimmed); false with `error`
// set when unreadable, shorter than 16 characters, or not private
// (TokenFilePrivate).
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);

// Whether the file at `path` belongs to this user and no one else may read
// or write it; false with `error` saying why (token_file_<system>.cpp).
bool TokenFilePrivate(const std::string& path, std::string& error);

// The panel's own files over HTTP: GET and HEAD only, the Host rule as for
// the API, no token (the page has to load to ask for it). Every other path
// is left to the API's routes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/http/api_routes.h"
#include "service/http/page_files.h"

struct PageAnswer {
  const PageFile* file = nullptr;  // answer with this file
  std::optional<ApiAnswer> error;  // or with this (403, 405)
  std::string allow;               // a 405's Allow header
  bool head = false;               // the headers without the body
};

// The file `request` names ("/" is "/index.html"), or nothing when the path
// is none of the page's.
const PageFile* FindPageFile(const std::string& path);

// Nothing when the request is not for a page file.
std::optional<PageAnswer> RoutePage(const ApiRequest& request, const AccessRules& rules);

// The headers a page file is sent with, beside its Content-Type: a policy
// that lets the page load only its own files and talk only to this
// service's API and WebSocket at `host` (a Host the rules accepted).
std::vector<std::pair<std::string, std::string>> PageHeaders(const std::string& host);

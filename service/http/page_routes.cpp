#include "service/http/page_routes.h"

#include <cstring>

namespace {

// A Host that passed the Host rule is a loopback name, a bound address or a
// configured name; only these characters go into the policy, so a header
// can never add a directive.
bool PlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

const PageFile* FindPageFile(const std::string& path) {
  const std::string name = path == "/" ? "/index.html" : path;
  for (const PageFile* file = PageFilesBegin(); file != PageFilesEnd(); ++file) {
    if (name == file->path) return file;
  }
  return nullptr;
}

std::optional<PageAnswer> RoutePage(const ApiRequest& request, const AccessRules& rules) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  const PageFile* file = FindPageFile(path);
  if (file == nullptr) return std::nullopt;
  PageAnswer answer;
  const bool head = request.method == "HEAD";
  if (auto refused = CheckAccess(request, rules, false, false)) {
    answer.error = refused;
  } else if (request.method != "GET" && !head) {
    answer.error = ErrorAnswer(405, "method-not-allowed", "use GET or HEAD");
    answer.allow = "GET, HEAD";
  } else {
    answer.file = file;
    answer.head = head;
  }
  return answer;
}

std::vector<std::pair<std::string, std::string>> PageHeaders(const std::string& host) {
  // 'self' covers the same host's ws: in current browsers; older ones need
  // the WebSocket's address spelled out.
  std::string connect = "connect-src 'self'";
  if (PlainHost(host)) connect += " ws://" + host;
  return {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; " + connect +
           "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-cache"},
  };
}

// The token file on Windows. A new file would inherit its folder's access
// list: in %LOCALAPPDATA% that is the user, SYSTEM and Administrators, but
// a FILE given elsewhere (C:\ProgramData, a share) may let every user read
// it. So the file is created with an access list of its own, protected from
// inheritance, that gives this user alone any access (the service's token
// also SYSTEM and Administrators), and this user as its owner (an elevated
// administrator's files are otherwise owned by the Administrators group).
//
// The list is given when the file is created, and never set afterwards:
// wine's SetSecurityInfo adds the folder's inheritable entries to a list it
// is given unless the file's current one is protected, and wine keeps a
// file's list as its POSIX mode, whose "other" bits it reads back as
// Everyone. A token file set after creation in a folder of mode 0755 thus
// became readable by Everyone (S-1-1-0), and was refused.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "log/log_platform.h"
#include "platform/system_text.h"
#include "platform/win_text.h"
#include "service/token.h"
#include "service/token_file_win.h"

namespace {

// The rights that let a holder read the token or change the file.
constexpr DWORD kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                DELETE | GENERIC_READ | GENERIC_WRITE | GENERIC_ALL;

// The SID of the user this process runs as; empty, with `error` set, when
// the process's token cannot be read.
std::vector<unsigned char> CurrentUserSid(DWORD& error) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = GetLastError();
    return {};
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size);
  if (!ok) error = GetLastError();
  CloseHandle(token);
  if (!ok) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  std::vector<unsigned char> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "another account";
  const std::string result = WideToUtf8(text);
  LocalFree(text);
  return result;
}

// SYSTEM and the Administrators group can take any file whatever its list
// says: an entry for them gives nothing away (as root on POSIX).
bool MayHoldAnyFile(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

bool Fail(std::string& error, DWORD code) {
  error = SystemErrorText(code);
  return false;
}

// A well-known SID as bytes; empty when the system has none.
std::vector<unsigned char> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Writes the token file into a folder that exists, the user (its owner)
// and `alsoSystem` (SYSTEM and Administrators) given any access.
bool WriteTokenFileIn(const std::string& path, const std::string& token, bool alsoSystem, std::string& error) {
  DWORD code = 0;
  std::vector<std::vector<unsigned char>> sids{CurrentUserSid(code)};
  if (sids[0].empty()) return Fail(error, code);
  if (alsoSystem) {
    for (const auto type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
      sids.push_back(WellKnownSid(type));
      if (sids.back().empty()) return Fail(error, GetLastError());
      if (EqualSid(sids.back().data(), sids[0].data())) sids.pop_back();  // the service runs as SYSTEM
    }
  }
  std::size_t aclSize = sizeof(ACL);
  for (const auto& sid : sids) aclSize += sizeof(ACCESS_ALLOWED_ACE) + sid.size();
  std::vector<unsigned char> aclBytes(aclSize);
  const PACL acl = reinterpret_cast<PACL>(aclBytes.data());
  const PSID owner = sids[0].data();
  SECURITY_DESCRIPTOR descriptor{};
  bool built = InitializeAcl(acl, static_cast<DWORD>(aclBytes.size()), ACL_REVISION);
  for (auto& sid : sids) built = built && AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid.data());
  if (!built || !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorOwner(&descriptor, owner, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return Fail(error, GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // Written beside it and moved over it: a write that fails half-way (a
  // full disk) leaves the token there before whole, and no file of its own.
  // A file left there by an earlier run would keep its own list: it goes,
  // and the new one must be new.
  const std::wstring target = Utf8ToWide(path);
  const std::wstring fresh = target + L".new";
  if (!DeleteFileW(fresh.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return Fail(error, GetLastError());
  const HANDLE file =
      CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(error, GetLastError());
  const std::string text = token + "\n";
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size() ||
      !FlushFileBuffers(file)) {
    code = GetLastError();
    // A write cut short may leave no error code behind: it failed all the same.
    if (code == ERROR_SUCCESS) code = ERROR_WRITE_FAULT;
  }
  if (!CloseHandle(file) && code == ERROR_SUCCESS) code = GetLastError();
  if (code == ERROR_SUCCESS &&
      !MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
  }
  if (code != ERROR_SUCCESS) DeleteFileW(fresh.c_str());
  return code == ERROR_SUCCESS || Fail(error, code);
}

// WriteTokenFile, the access list's SYSTEM and Administrators entries with
// `alsoSystem`.
bool WriteTokenFileMakingFolders(const std::string& path, const std::string& token, bool alsoSystem,
                                 std::string& error) {
  // A write that fails leaves nothing of its own, not even the folders it
  // made (one that is not empty by then is someone else's and stays).
  const auto slash = path.find_last_of("\\/");
  std::vector<std::string> made;
  bool ok = slash == std::string::npos || slash == 0 || MakeFolders(path.substr(0, slash), error, &made);
  ok = ok && WriteTokenFileIn(path, token, alsoSystem, error);
  if (!ok) RemoveMadeFolders(made);
  return ok;
}

}  // namespace

std::string DefaultTokenFile() {
  const std::string folder = UserLogFolder();
  return folder.empty() ? std::string() : folder + "\\m2100d.token";
}

bool WriteTokenFile(const std::string& path, const std::string& token, std::string& error) {
  return WriteTokenFileMakingFolders(path, token, false, error);
}

bool WriteServiceTokenFile(const std::string& path, const std::string& token, std::string& error) {
  return WriteTokenFileMakingFolders(path, token, true, error);
}

bool TokenFilePrivate(const std::string& path, std::string& error) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetNamedSecurityInfoW(Utf8ToWide(path).c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                           &acl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return Fail(error, code);
  DWORD userCode = 0;
  std::vector<unsigned char> user = CurrentUserSid(userCode);
  bool ok = false;
  const std::string fix = "; m2100d --new-token FILE makes a private one";
  if (user.empty()) {
    error = SystemErrorText(userCode);
  } else if (owner == nullptr || !EqualSid(owner, user.data())) {
    error = "it belongs to another user; the token must be this user's own";
  } else if (acl == nullptr) {
    error = "other users may read or change it (it has no access list)" + fix;
  } else {
    ok = true;
    for (DWORD i = 0; ok && i < acl->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(acl, i, &entry)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        error = "its access list holds an entry of a kind this check does not read" + fix;
        ok = false;
        break;
      }
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      if ((allowed->Mask & kReadOrChange) == 0 || EqualSid(sid, user.data()) || MayHoldAnyFile(sid)) continue;
      error = "other users may read or change it (the account " + SidText(sid) + ")" + fix;
      ok = false;
    }
  }
  LocalFree(descriptor);
  return ok;
}

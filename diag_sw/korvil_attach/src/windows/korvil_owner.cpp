/*
 * Builds owner-only security attributes for new kernel objects and checks existing objects against
 * the same rule. Both sides compare with the user SID read from this process's token. OpenOwnMutex
 * joins them: it creates with the attributes, and if the name was already taken it accepts the
 * mutex only after the ownership check. Failures leave a reason in the thread's last error, which
 * LastErrorText turns into words.
 */
#include "korvil_owner.h"

#include <aclapi.h>

#include <cstdio>

namespace korvil_attach::detail {
namespace {

// The TOKEN_USER of this process's token, in `into`; false when it can't be read.
bool ReadTokenUser(std::vector<unsigned char>& into) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // The first query passes no buffer and fails by design, leaving the needed size in bytes; zero
  // means even the size is unknown.
  DWORD bytes = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
  into.assign(bytes, 0);
  const bool ok =
      bytes != 0 && ::GetTokenInformation(token, TokenUser, into.data(), bytes, &bytes) != 0;
  ::CloseHandle(token);
  return ok;
}

// The SID lies inside the buffer, so it is valid only while the vector lives and is not resized.
PSID UserOf(std::vector<unsigned char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

OwnerOnly::OwnerOnly() {
  if (!ReadTokenUser(user_)) return;
  PSID sid = UserOf(user_);
  // The entry's SidStart already covers the SID's first four bytes, so this leaves four spare: a
  // 28-byte SID gives 8 + 12 + 28 = 48, of which 44 are used.
  acl_.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid), 0);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  // The descriptor stores pointers to the SID and the list rather than copies, so both stay in
  // members.
  ok_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
        ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
        ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) &&
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

Ownership OwnershipOf(HANDLE object) {
  std::vector<unsigned char> user;
  if (!ReadTokenUser(user)) return Ownership::kUnknown;
  PSID me = UserOf(user);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The owner and list returned point into the descriptor, which is therefore freed only after the
  // loop.
  const DWORD result = ::GetSecurityInfo(object, SE_KERNEL_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    ::SetLastError(result);
    return Ownership::kUnknown;
  }
  // A null list grants everyone access, whereas a list with no entries grants nobody and passes.
  bool ours = owner != nullptr && ::EqualSid(owner, me) && dacl != nullptr;
  for (DWORD i = 0; ours && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      ours = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // What is granted must be granted to this user alone; what is denied is denied anyway.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
        !::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, me))
      ours = false;
  }
  ::LocalFree(descriptor);
  return ours ? Ownership::kThisUser : Ownership::kOther;
}

HANDLE OpenOwnMutex(const std::wstring& name, bool initiallyOwned, bool& existed,
                    std::string& error) {
  OwnerOnly only;
  existed = false;
  if (only.attributes() == nullptr) {
    error = "cannot read this process's user: " + LastErrorText();
    return nullptr;
  }
  // The initial-owner flag counts only for a new mutex; when existed comes back true, the caller
  // must still wait for it.
  HANDLE mutex = ::CreateMutexW(only.attributes(), initiallyOwned ? TRUE : FALSE, name.c_str());
  if (mutex == nullptr) {
    error = LastErrorText();
    return nullptr;
  }
  existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed && OwnershipOf(mutex) != Ownership::kThisUser) {
    ::CloseHandle(mutex);
    error = "its mutexes belong to another user or are open to others; refused";
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return mutex;
}

std::string LastErrorText() {
  // Read first, before another call can overwrite it.
  const DWORD code = ::GetLastError();
  char text[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
  std::string words(text, length);
  // "Access is denied.\r\n" becomes "Access is denied", ready to embed in a longer message.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
    words.pop_back();
  if (words.empty()) {
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(code));
    words = text;
  }
  return words;
}

}  // namespace korvil_attach::detail

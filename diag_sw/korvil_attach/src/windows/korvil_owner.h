// Objects only this user may open, on Windows: the security descriptor a trace buffer's mapping
// and its mutexes are made with (the current user as owner, an access list that grants that user
// alone), and the check of an object that exists against it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace korvil_attach::detail {

// The security attributes to make an object with; attributes() is null when the process's
// token could not be read (the object would get the token's default, so callers fail instead).
class OwnerOnly {
 public:
  OwnerOnly();
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;  // TOKEN_USER and the SID it points into
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

enum class Ownership { kThisUser, kOther, kUnknown };

// The object's owner is the current user, and its access list grants no one else: kThisUser.
// A missing access list (open to everyone), another owner or another SID granted: kOther.
// kUnknown when the system can't tell (the handle lacks READ_CONTROL, say).
Ownership OwnershipOf(HANDLE object);

// Opens the named mutex `name` or makes it, owner-only; null when it can't or when the mutex of
// that name is not this user's alone (`error` says which).
HANDLE OpenOwnMutex(const std::wstring& name, bool initiallyOwned, bool& existed,
                    std::string& error);

// The system's words for GetLastError().
std::string LastErrorText();

}  // namespace korvil_attach::detail

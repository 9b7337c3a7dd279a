/*
 * Builds an access list for files private to the current user, and judges who owns existing files
 * and who else may write to them. Both sides take the user's SID from the process token. Building
 * runs in the constructor, which marks the object ready only when each step has worked. The checks
 * read a file's security descriptor through an open handle, compare SIDs and free the descriptor
 * at the end.
 */
#include "sys/win32_security.h"

#include <aclapi.h>

#include <vector>

namespace bk::sys {
namespace {

// A SID from this process's token in a buffer of its own: the user (TokenUser), or the owner its
// new files get (TokenOwner; the Administrators group for an elevated administrator). Empty when
// the token cannot be read.
std::vector<unsigned char> fromToken(TOKEN_INFORMATION_CLASS which) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // The first call has no buffer and fails on purpose: it only reports the size needed, which
  // stays 0 if even that is unknown.
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool read = size > 0 && GetTokenInformation(token, which, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) return {};
  const PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  // The SID lies inside the token buffer, which goes away on return, so its bytes are copied out.
  std::vector<unsigned char> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

std::vector<unsigned char> currentUser() { return fromToken(TokenUser); }

bool same(PSID sid, std::vector<unsigned char>& other) {
  // An empty SID, from a token that could not be read, matches nobody.
  return !other.empty() && EqualSid(sid, other.data());
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// The system itself and the machine's administrators may change anything, as root may on POSIX.
bool mayChangeAnything(PSID sid) {
  return isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid);
}

// WRITE_DAC and WRITE_OWNER count as writing because their holder can grant themselves the rest.
constexpr ACCESS_MASK kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

}  // namespace

PrivateSecurity::PrivateSecurity() {
  std::vector<unsigned char> user = currentUser();
  if (user.empty()) return;
  // ACCESS_ALLOWED_ACE already includes the SID's first four bytes, so this is slightly more than
  // needed: 8 + 12 + 28 = 48 bytes for a 28-byte SID, where 44 would do.
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user.data());
  acl_ = std::make_unique<unsigned char[]>(size);
  auto* acl = reinterpret_cast<ACL*>(acl_.get());
  // The list has one entry, full access for the user. Marking it protected keeps the folder's
  // inheritable entries from being added. The descriptor only points at the list, so acl_ has to
  // live as long as the attributes are in use.
  if (!InitializeAcl(acl, size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user.data()) ||
      !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  ready_ = true;
}

PrivateSecurity::~PrivateSecurity() = default;

// On failure it returns false and leaves `info` untouched. `owner` and `dacl` point into
// `descriptor`, so that is freed only after their last use.
bool readOwnership(HANDLE file, FileInfo& info) {
  PSID owner = nullptr;
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // What this user's own programs create counts as theirs.
  std::vector<unsigned char> user = currentUser();
  std::vector<unsigned char> defaultOwner = fromToken(TokenOwner);
  // An elevated administrator's new files may belong to the Administrators group rather than the
  // user, hence the second comparison.
  info.ownedByCurrentUser = owner != nullptr && (same(owner, user) || same(owner, defaultOwner));
  // No access list at all grants everyone everything.
  info.writableByOthers = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    // Inherit-only entries apply to a folder's children, not to the object itself. Deny entries
    // are passed over too, so a right granted to others counts even where a denial would override
    // it.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    // SidStart is the first part of the SID stored in the entry itself, so its address is the
    // SID's.
    const PSID sid = &allowed->SidStart;
    // Creator Owner stands for whoever owns the object, so it is no other party. An entry giving
    // Users FILE_WRITE_DATA gets past this and sets the flag; one giving Everyone only reading was
    // dropped by the mask above.
    if ((owner != nullptr && EqualSid(sid, owner)) || mayChangeAnything(sid) ||
        isWellKnown(sid, WinCreatorOwnerSid)) {
      continue;
    }
    info.writableByOthers = true;
  }
  LocalFree(descriptor);
  return true;
}

bool sameOwner(HANDLE a, HANDLE b) {
  PSID owners[2] = {nullptr, nullptr};
  PSECURITY_DESCRIPTOR descriptors[2] = {nullptr, nullptr};
  const HANDLE files[2] = {a, b};
  bool read = true;
  for (int i = 0; i < 2; ++i) {
    // After a first failure the second call is skipped and its descriptor stays null, which
    // LocalFree accepts.
    read = read && GetSecurityInfo(files[i], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owners[i], nullptr,
                                   nullptr, nullptr, &descriptors[i]) == ERROR_SUCCESS;
  }
  // Compared before the loop below frees the descriptors that hold both SIDs. An owner that can't
  // be read counts as different.
  const bool same = read && owners[0] != nullptr && owners[1] != nullptr && EqualSid(owners[0], owners[1]);
  for (PSECURITY_DESCRIPTOR d : descriptors) LocalFree(d);
  return same;
}

}  // namespace bk::sys

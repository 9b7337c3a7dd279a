// Windows-only file fixtures.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "sys/win32_text.h"

namespace bk::testsupport {

// A file whose access list lets everyone write it, the way another account's tool might leave it.
// Set after creation: a list given at creation passes through the file-creation mask under wine.
inline void writeSharedFile(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  ACL* everyone = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &everyone, &defaulted));
  const HANDLE file = CreateFileW(sys::toWide(path).c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "{}", 2, &written, nullptr);
  EXPECT_EQ(
      SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, everyone, nullptr),
      static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(file);
  LocalFree(descriptor);
}

// Gives `path` the owner named by the SDDL account alias `owner` ("BA": the Administrators group).
// False when the file does not have that owner afterwards: the account may not give it, and wine
// reports success but keeps the creator.
inline bool setOwner(const std::string& path, const wchar_t* owner) {
  PSID wanted = nullptr;
  if (!ConvertStringSidToSidW(owner, &wanted)) return false;
  std::wstring wide = sys::toWide(path);
  PSID now = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool set = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, wanted,
                                         nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                   GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &now,
                                         nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                   now != nullptr && EqualSid(now, wanted);
  LocalFree(descriptor);
  LocalFree(wanted);
  return set;
}

}  // namespace bk::testsupport

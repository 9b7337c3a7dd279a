// Windows' counterpart of file modes: an access list that grants only the current user, and what
// a file's owner and access list say about who may change it.
#pragma once

#include <windows.h>

#include <memory>

#include "sys/files.h"

namespace bk::sys {

// Security attributes for a new file or folder: owned by the current user, who alone is granted
// access, and nothing inherited from the folder it is made in (the counterpart of 0600/0700).
class PrivateSecurity {
 public:
  PrivateSecurity();
  ~PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  // Null when the current user could not be read: the caller then makes nothing, since the
  // system's default list could let others read it.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

  // What a caller says when attributes() is null.
  static constexpr const char* kUnavailable = "the access list that keeps it private could not be made";

 private:
  bool ready_ = false;
  SECURITY_ATTRIBUTES attributes_{};
  SECURITY_DESCRIPTOR descriptor_{};
  std::unique_ptr<unsigned char[]> acl_;
};

// Fills in the owner and write-access fields of `info` for an open file; false when its security
// information cannot be read.
bool readOwnership(HANDLE file, FileInfo& info);

// Whether two open files have the same owner; false when either cannot be read.
bool sameOwner(HANDLE a, HANDLE b);

}  // namespace bk::sys

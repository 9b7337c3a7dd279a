// Key material in the vault lives in crypto's wiped buffers.
#pragma once

#include "crypto/secret_bytes.h"

namespace bk::vault {

using crypto::asBytes;
using crypto::constantTimeEqual;
using crypto::SecretBytes;
using crypto::wipe;

}  // namespace bk::vault

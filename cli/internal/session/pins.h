// Identity pinning: which signing key this device trusts for each teammate, and which versions
// and key material it has already used for each environment key and team key. Every rule here is
// a defence against a server that lies; none of them changes the pins when it refuses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/pins.h"
#include "errors/errors.h"
#include "session/projects.h"
#include "session/session.h"
#include "vault/identity.h"

namespace bk::session {

// The two kinds of key whose versions and check values are remembered.
enum class KeyKind { environment, team };

// The answers of guardKey for the key about to be opened.
struct KeyUse {
  bool seen = false;       // some version of this key was confirmed here before
  bool confirmed = false;  // this very version was
};

// "server|userId": whose pins these are.
std::string pinScope(const Session& session);

// The session's pins, loaded on first use and kept for the rest of the invocation.
Result<config::Pins*> loadPins(Session& session);
// Writes the session's pins under its scope.
Status savePins(Session& session);

// Before opening: refuses a version older than one already used; changes nothing.
Result<KeyUse> guardKey(Session& session, KeyKind kind, std::string_view id, int64_t version);

// After opening and verifying: remembers the key's check value and raises the stored version.
Status confirmKey(Session& session, KeyKind kind, std::string_view id, int64_t version,
                  std::span<const uint8_t> key);

// Whether a grant made by `signer`, offered with signing key `offered` (may be empty), may be
// used; the identity to verify it with.
Result<vault::Identity> trustedSigner(Session& session, const ProjectEnvironments& envs,
                                      std::string_view signer, std::string_view offered, KeyUse use);

// trustedSigner for a grant that comes without an offered key: judged by the key the project's
// people list shows for the signer.
Result<vault::Identity> trusted(Session& session, const ProjectEnvironments& envs, std::string_view signer);

// A teammate's identity key is not the one this device trusts.
struct IdentityChanged {
  std::string who;  // label of the person
  std::string was;  // the fingerprint trusted before, or "(never verified on this device)"
  std::string now;  // the fingerprint offered now

  std::string message() const;
  // The error to return, carrying this record as its detail.
  Error error() const;
};

inline constexpr ErrorId kIdentityChanged{"identity changed"};

}  // namespace bk::session

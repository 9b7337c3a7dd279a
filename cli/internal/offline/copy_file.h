// The file of a saved copy: the GET answers that opened one environment, exactly as the server
// sent them (so still sealed: never a plaintext value, key or token), with who fetched them from
// where and when, sealed with an HMAC keyed from the sign-in's or machine token's bearer token.
// The file is one indented JSON document, read strictly: anything but the exact bytes this
// program writes is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/client.h"
#include "crypto/secret_bytes.h"
#include "errors/errors.h"
#include "json/json.h"

namespace bk::offline {

inline constexpr int64_t kCopyFormat = 1;
// A file larger than this is not read: the answers of one walk are at most api::kMaxWalkBytes.
inline constexpr size_t kMaxCopyBytes = size_t{288} << 20;

struct Copy {
  int64_t Format = kCopyFormat;
  std::string Server;
  std::string Project;  // id
  std::string ProjectName;
  std::string Environment;  // id
  std::string EnvironmentName;
  std::string Account;  // the signed-in user's id; empty for a machine token
  std::string TokenID;  // the machine token's id; empty when signed in
  std::string Holder;   // names the bearer token the seal is keyed from, without giving it away
  std::string SavedAt;  // RFC 3339, UTC, whole seconds
  std::vector<api::Answer> Answers;
  std::string Seal;  // standard base64 of the HMAC of the document with this member empty

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"format", &Copy::Format},
                      json::Field{"server", &Copy::Server},
                      json::Field{"project", &Copy::Project},
                      json::Field{"projectName", &Copy::ProjectName},
                      json::Field{"environment", &Copy::Environment},
                      json::Field{"environmentName", &Copy::EnvironmentName},
                      json::Field{"account", &Copy::Account},
                      json::Field{"tokenId", &Copy::TokenID},
                      json::Field{"holder", &Copy::Holder},
                      json::Field{"savedAt", &Copy::SavedAt},
                      json::Field{"answers", &Copy::Answers},
                      json::Field{"seal", &Copy::Seal}};
  }
};

// The key a copy is sealed with, derived from a bearer token, and the holder text it gives.
struct CopyKey {
  crypto::SecretBytes key;
  std::string holder;
};
CopyKey copyKey(std::string_view bearerToken);

// The file's bytes: `copy` with Holder and Seal set from `key`.
std::string sealCopy(Copy copy, const CopyKey& key);

// A copy read from a file's bytes, not yet checked against any key: any JSON that is not exactly
// what sealCopy writes in this format fails with kNotACopy.
inline constexpr ErrorId kNotACopy{"not a saved copy"};
Result<Copy> parseCopy(std::string_view bytes);

// Whether `copy` carries the seal `key` makes.
bool sealedWith(const Copy& copy, const CopyKey& key);

}  // namespace bk::offline

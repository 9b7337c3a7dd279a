// The saved sign-in of this device: credentials.json in the configuration directory.
#pragma once

#include <string>
#include <tuple>

#include "errors/errors.h"
#include "json/json.h"

namespace bk::config {

// The account's public keys exactly as the server sent them at sign-in.
struct Keys {
  std::string PublicKey;
  std::string SigningPublicKey;
  std::string KeyBindingSignature;

  bool operator==(const Keys&) const = default;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"publicKey", &Keys::PublicKey},
                      json::Field{"signingPublicKey", &Keys::SigningPublicKey},
                      json::Field{"keyBindingSignature", &Keys::KeyBindingSignature}};
  }
};

struct Credentials {
  std::string Server;  // normalized at sign-in
  std::string Token;   // the device's bearer token; empty means not signed in
  std::string UserID;
  std::string Email;
  std::string Name;  // may be empty
  config::Keys Keys;
  std::string PrivateKeys;  // standard base64 of the private-key bundle
  bool Insecure = false;    // signed in to a plain http:// server on purpose

  bool operator==(const Credentials&) const = default;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"server", &Credentials::Server},
                      json::Field{"token", &Credentials::Token},
                      json::Field{"userId", &Credentials::UserID},
                      json::Field{"email", &Credentials::Email},
                      json::Field{"name", &Credentials::Name},
                      json::Field{"keys", &Credentials::Keys},
                      json::Field{"privateKeys", &Credentials::PrivateKeys},
                      json::OmitEmpty{"insecure", &Credentials::Insecure}};
  }
};

// Identity of the not-signed-in error; compare with err.is(kNotSignedIn).
inline constexpr ErrorId kNotSignedIn{"not signed in"};

// "not signed in: run `brindlekeep login` first", with identity kNotSignedIn.
Error notSignedIn();

// credentials.json in the configuration directory.
Result<std::string> credentialsPath();

// The saved record. A missing file, a file that is not JSON of the right shape and a record
// without a token all give notSignedIn(); a link or other non-regular file gives its own error.
Result<Credentials> loadCredentials();

// Writes the record (two-space indented, no final line end, mode 0600) and returns the file's
// full path.
Result<std::string> saveCredentials(const Credentials& record);

// Removes credentials.json and any temporary files left by interrupted saves. Succeeds when
// nothing is saved.
Status deleteCredentials();

}  // namespace bk::config

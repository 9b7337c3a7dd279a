// Device sign-in and sign-out. `login` makes a fresh X25519 key pair, registers a sign-in request
// with its public half, shows a link and a short code, and polls until the user approves in the
// browser; the approval carries the account's private keys sealed to the device key, which are
// checked against the account's published keys before anything is saved. `logout` revokes the
// session token if it can and deletes the saved credentials in any case.
//
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "config/credentials.h"
#include "encoding/rfc3339.h"
#include "errors/errors.h"
#include "json/json.h"
#include "session/check_server.h"
#include "session/session.h"
#include "vault/primitives.h"

namespace bk::session {

// The reply to the creation of a sign-in request.
struct LoginStart {
  std::string ID;
  std::string PollToken;
  std::string ExpiresAt;  // RFC 3339

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &LoginStart::ID}, json::Field{"pollToken", &LoginStart::PollToken},
                      json::Field{"expiresAt", &LoginStart::ExpiresAt}};
  }
};

struct LoginUser {
  std::string ID;
  std::string Email;
  std::string Name;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &LoginUser::ID}, json::Field{"email", &LoginUser::Email},
                      json::Field{"name", &LoginUser::Name}};
  }
};

// The reply to a poll. Status is "approved" once the user has approved; anything else means not yet.
struct LoginResult {
  std::string Status;
  std::string Token;
  std::string Sealed;
  LoginUser User;
  config::Keys Keys;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"status", &LoginResult::Status}, json::Field{"token", &LoginResult::Token},
                      json::Field{"sealed", &LoginResult::Sealed}, json::Field{"user", &LoginResult::User},
                      json::Field{"keys", &LoginResult::Keys}};
  }
};

// What a sign-in waits with and starts; tests replace them to run without real time or browsers.
struct LoginHooks {
  std::function<encoding::TimePoint()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Status(std::string_view link)> openBrowser;
};

// The real clock, sleep and browser opener.
LoginHooks systemLoginHooks();

// Whether sign-in starts the user's browser on the link (--no-browser: skip).
enum class Browser { open, skip };

// How `login` was asked to sign in.
struct SignInOptions {
  std::string_view server;  // --server; empty for BRINDLEKEEP_SERVER or the built-in default
  Browser browser = Browser::open;
  PlainHttp plainHttp = PlainHttp::refuse;
  std::chrono::milliseconds pollInterval{2000};
};

// `login`: the device sign-in.
Status login(std::ostream& out, const SignInOptions& options);

// login with the given hooks.
Status loginWith(const LoginHooks& hooks, std::ostream& out, const SignInOptions& options);

// Checks an approved sign-in (user id, opening the sealed keys, matching them with the account's
// public keys) and only then saves the credentials. The opened keys are wiped on every path.
Status finishLogin(std::ostream& out, std::string_view server, PlainHttp plainHttp,
                   std::string_view requestID, const vault::CurveKey* devicePrivateKey,
                   const LoginResult& result);

// server (trailing "/" removed) + "/cli?request=" + id + "#k=" + the device key in unpadded
// URL-safe base64; "the server returned an invalid sign-in request" for an id that is not a
// canonical UUID or a key that is not 32 bytes.
Result<std::string> loginLink(std::string_view server, std::string_view requestID,
                              std::span<const uint8_t> devicePublicKey);

// `logout`: revokes the saved token on the saved server, whether or not a session would open
// with them, says so when the server could not be told, and removes the credentials from this
// device in any case.
Status logout(std::ostream& out);

}  // namespace bk::session

/*
 * Signs a device in through the browser and signs it out again. loginWith settles the server
 * address, registers a new device key, prints the link and code, then polls until approval, an
 * error reply or the deadline. An approved reply goes to finishLogin, which must open and match
 * the keys before it writes any credentials. logout runs in the opposite order: it loads the saved
 * token, tries to revoke it, and then deletes the file, since revoking needs what the deletion
 * removes.
 */
#include "session/signin.h"

#include <climits>
#include <thread>

#include "api/client.h"
#include "build_config.h"
#include "buildinfo/version.h"
#include "encoding/base64.h"
#include "encoding/uuid.h"
#include "session/browser.h"
#include "session/check_server.h"
#include "sys/environment.h"
#include "text/sanitize.h"
#include "vault/device.h"
#include "vault/identity.h"
#include "vault/secret_bytes.h"

namespace bk::session {
namespace {

using encoding::Base64;

struct LoginCreate {
  std::string PublicKey;
  std::string DeviceName;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"publicKey", &LoginCreate::PublicKey},
                      json::Field{"deviceName", &LoginCreate::DeviceName}};
  }
};

// Sent with each poll; the token comes from the reply that created the request.
struct LoginPoll {
  std::string PollToken;
  static constexpr auto json_fields() { return std::tuple{json::Field{"pollToken", &LoginPoll::PollToken}}; }
};

// Query-component escaping: unreserved characters stay, a space becomes "+", the rest %XX.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because a negative char from 0x80 up would make `c >> 4` a
  // negative index into kHex.
  for (const unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // High half first, then low: "/" is 0x2F, which gives "%2F".
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// POST /auth/logout to the saved server with the saved token.
Status revokeSaved(const Result<config::Credentials>& saved) {
  // A load error is passed on so that logout can show it as the reason the server was not told.
  if (!saved) return saved.error();
  // Plain http is let through here if the saved sign-in allowed it; when checkServer refuses, the
  // token is not sent.
  Result<std::string> server = checkServer(saved->Server, plainHttpWhen(saved->Insecure));
  if (!server) return server.error();
  api::Client client = api::newClient(*server, saved->Token, buildinfo::userAgent());
  return client.call("POST", "/auth/logout", nullptr, nullptr).outcome;
}

}  // namespace

LoginHooks systemLoginHooks() {
  return {
      [] { return encoding::TimePoint(std::chrono::system_clock::now()); },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      [](std::string_view link) { return openBrowser(link); },
  };
}

Result<std::string> loginLink(std::string_view server, std::string_view requestID,
                              std::span<const uint8_t> devicePublicKey) {
  // The id comes from the server and the result is handed to the browser, so its form is checked
  // before the link is built.
  if (!encoding::isUUID(requestID) || devicePublicKey.size() != vault::kKeySize) {
    return Error("the server returned an invalid sign-in request");
  }
  while (server.ends_with('/')) server.remove_suffix(1);
  // The key stands after "#", in the fragment, which browsers do not send to the server. Its 32
  // bytes become 43 characters.
  return std::string(server) + "/cli?request=" + queryEscape(requestID) +
         "#k=" + encoding::encodeBase64(devicePublicKey, Base64::kUrlSafeUnpadded);
}

Status finishLogin(std::ostream& out, std::string_view server, PlainHttp plainHttp,
                   std::string_view requestID, const vault::CurveKey* devicePrivateKey,
                   const LoginResult& result) {
  if (!encoding::isUUID(result.User.ID)) return Error("the server returned an invalid identifier");
  // SecretBytes wipes the opened document on every way out.
  Result<vault::SecretBytes> opened = vault::openDeviceKeys(devicePrivateKey, requestID, result.Sealed);
  if (!opened)
    return Error("the keys sent to this device could not be opened: run `brindlekeep login` again");
  const vault::AccountPublicKeys keys{result.Keys.PublicKey, result.Keys.SigningPublicKey,
                                      result.Keys.KeyBindingSignature};
  // Only success matters here; the unlocked keys are not kept.
  if (!vault::unlockWithPrivateKeys(result.User.ID, *opened, keys)) {
    return Error("the keys sent to this device don't match your account, so they were not saved");
  }

  config::Credentials creds;
  creds.Server = server;
  creds.Token = result.Token;
  creds.UserID = result.User.ID;
  creds.Email = result.User.Email;
  creds.Name = result.User.Name;
  creds.Keys = result.Keys;
  creds.PrivateKeys = encoding::encodeBase64(*opened, Base64::kStandard);
  creds.Insecure = plainHttp == PlainHttp::allow && server.starts_with("http://");
  Result<std::string> path = config::saveCredentials(creds);
  // Wiped before the result is looked at, so a failed save clears these copies too.
  vault::wipe(creds.PrivateKeys);
  vault::wipe(creds.Token);
  if (!path) return std::move(path).error();
  // The address is the server's text and could carry terminal control sequences.
  out << "Signed in as " << text::sanitize(result.User.Email) << ". Keys saved to " << *path
      << " (readable only by you).\n";
  return ok();
}

Status loginWith(const LoginHooks& hooks, std::ostream& out, const SignInOptions& options) {
  const std::string chosen = requestedServer(options.server, build::kDefaultServer);
  Result<std::string> normalized = checkServer(chosen, options.plainHttp);
  if (!normalized) {
    // This one refusal is reworded to name the --insecure flag; other errors pass through as they
    // are.
    if (normalized.error().is(kPlainHTTPRefused)) {
      return Error(
          "refusing to sign in over plain http://: use an https:// server, or pass --insecure if you trust "
          "the "
          "network");
    }
    return std::move(normalized).error();
  }

  const vault::PrivateKey device = vault::newDeviceKey();
  const vault::PublicKeyBytes devicePublic = vault::x25519PublicKey(device.get());
  api::Client client = api::newClient(*normalized, "", buildinfo::userAgent());
  client.Origin = requestedServerOrigin(options.server, "sign in to");

  const LoginCreate create{encoding::encodeBase64(devicePublic, Base64::kStandard), sys::hostName()};
  LoginStart start;
  if (api::Reply r = client.call("POST", "/cli/logins", &create, &start); !r) return r.error();
  // This also vets start.ID for the poll path below, which is joined without escaping.
  Result<std::string> link = loginLink(*normalized, start.ID, devicePublic);
  if (!link) return std::move(link).error();
  // A missing deadline reads as long past: the request ends at once.
  encoding::TimePoint expiresAt = encoding::TimePoint::min();
  if (!start.ExpiresAt.empty()) {
    const std::optional<encoding::TimePoint> parsed = encoding::parseRFC3339(start.ExpiresAt);
    if (!parsed) return Error("unexpected response from server: expiresAt is not an RFC 3339 time");
    expiresAt = *parsed;
  }

  out << "Open this link to sign in:\n\n  " << *link << "\n\nCheck that the browser shows the code  "
      << vault::deviceCode(devicePublic) << "\n\n";
  // With Browser::skip the hook is not called. An opener that fails only changes the waiting line,
  // since the user can still follow the printed link.
  const bool opened = options.browser == Browser::open && hooks.openBrowser(*link).ok();
  out << (opened ? "Opened your browser. Waiting for approval\u2026\n" : "Waiting for approval\u2026\n");
  // The link must be visible before the wait, which prints nothing more until it ends.
  out.flush();

  const std::string pollPath = "/cli/logins/" + start.ID + "/poll";
  const LoginPoll poll{start.PollToken};
  // The deadline is tested before each poll, on this device's clock. With 7 seconds left and a 3
  // second interval it polls at 0, 3 and 6 seconds, and the sleep after the last one ends the
  // loop.
  while (hooks.now() < expiresAt) {
    // Made anew each round, so no field of an earlier reply carries over.
    LoginResult result;
    api::Reply r = client.call("POST", pollPath, &poll, &result);
    if (!r) return r.error();
    if (r.status == 200 && result.Status == "approved") {
      Status finished = finishLogin(out, *normalized, options.plainHttp, start.ID, device.get(), result);
      // finishLogin wipes its own copy of the token; this clears the one in the reply, whether or
      // not finishing worked.
      vault::wipe(result.Token);
      return finished;
    }
    hooks.sleep(options.pollInterval);
  }
  return Error("the sign-in link expired: run `brindlekeep login` again");
}

Status login(std::ostream& out, const SignInOptions& options) {
  return loginWith(systemLoginHooks(), out, options);
}

Status logout(std::ostream& out) {
  // Revoking needs only the saved token and server: a session that would not open (damaged keys,
  // another BRINDLEKEEP_SERVER) must not leave the token valid on the server.
  Result<config::Credentials> saved = config::loadCredentials();
  // Skipped only when nothing was saved. A file that exists but cannot be read still goes to
  // revokeSaved, whose error is then reported.
  if (saved || !saved.error().is(config::kNotSignedIn)) {
    if (Status told = revokeSaved(saved); !told) {
      out << "Could not revoke the session on the server (" << text::sanitize(told.error().message())
          << "). Revoke it under Account \u2192 Sessions.\n";
    }
  }
  if (saved) {
    vault::wipe(saved->PrivateKeys);
    vault::wipe(saved->Token);
  }
  // Runs even when nothing was saved or the server could not be told. A failure returns here,
  // before any message claims that the keys are gone.
  if (Status deleted = config::deleteCredentials(); !deleted) return deleted;
  if (!saved && saved.error().is(config::kNotSignedIn)) {
    out << "Nobody was signed in on this device.\n";
  } else {
    out << "Signed out. Your keys were removed from this device.\n";
  }
  return ok();
}

}  // namespace bk::session

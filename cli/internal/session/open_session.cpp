/*
 * Turns the credentials saved on this device into a ready Session. The server address, the user id
 * and the optional environment variable are checked first, then the private keys unlock the vault,
 * and only after that is the Session filled in. Each failing step returns at once, so a caller
 * gets either a complete Session or an error and never a half-filled one.
 */
#include "session/open_session.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "buildinfo/version.h"
#include "encoding/base64.h"
#include "encoding/uuid.h"
#include "session/check_server.h"
#include "sys/environment.h"
#include "vault/secret_bytes.h"

namespace bk::session {
namespace {

Error damaged() { return Error("your saved credentials are damaged: run `brindlekeep login` again"); }

// The private-key document, decoded straight into a buffer that wipes itself on every path.
std::optional<vault::SecretBytes> decodePrivateKeys(std::string_view text) {
  // The decoded size is worked out first so that the wiping buffer has its full length before any
  // key byte exists; no ordinary string holds the decoded keys on the way.
  const std::optional<size_t> size = encoding::base64DecodedSize(text, encoding::Base64::kStandard);
  if (!size) return std::nullopt;
  vault::SecretBytes bytes(*size);
  if (!encoding::decodeBase64Into(text, encoding::Base64::kStandard, bytes.span())) return std::nullopt;
  return bytes;
}

}  // namespace

Result<Session> openSession() {
  Result<config::Credentials> loaded = config::loadCredentials();
  if (!loaded) return std::move(loaded).error();
  config::Credentials creds = std::move(*loaded);

  Result<std::string> server = checkServer(creds.Server, plainHttpWhen(creds.Insecure));
  if (!server) {
    if (server.error().is(kPlainHTTPRefused)) {
      return Error("you're signed in to " + creds.Server +
                   " over plain http://: run `brindlekeep login --insecure --server " + creds.Server +
                   "` again if you trust that network");
    }
    return damaged();
  }
  if (!encoding::isUUID(creds.UserID)) return damaged();
  // The form checkServer returned replaces the saved one, because the comparison below and the
  // scope of the pins both depend on the exact text.
  creds.Server = *server;

  // The variable can only make opening fail: it never sends a signed-in session elsewhere.
  if (const std::string env = sys::environmentValue("BRINDLEKEEP_SERVER"); !env.empty()) {
    // Plain http is allowed here because this address is only compared, never contacted. A value
    // that checkServer rejects is compared as written.
    Result<std::string> wanted = checkServer(env, PlainHttp::allow);
    if ((wanted ? *wanted : env) != creds.Server) {
      return Error("BRINDLEKEEP_SERVER is " + env + " but you're signed in to " + creds.Server +
                   ": run `brindlekeep login` again");
    }
  }

  std::optional<vault::SecretBytes> privateKeys = decodePrivateKeys(creds.PrivateKeys);
  if (!privateKeys) return damaged();
  Result<vault::Vault> unlocked = vault::unlockWithPrivateKeys(
      creds.UserID, privateKeys->span(),
      {creds.Keys.PublicKey, creds.Keys.SigningPublicKey, creds.Keys.KeyBindingSignature});
  privateKeys.reset();  // wiped whether or not the keys unlocked
  if (!unlocked) return Error("your saved keys don't match your account: run `brindlekeep login` again");

  Session session;
  session.Client.emplace(api::newClient(creds.Server, creds.Token, buildinfo::userAgent()));
  session.Client->Origin = kSignedInServerOrigin;
  session.Vault.emplace(std::move(*unlocked));
  // Moved last: the unlocking and the client above still read from creds.
  session.Creds = std::move(creds);
  return session;
}

}  // namespace bk::session

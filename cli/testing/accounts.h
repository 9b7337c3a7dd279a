// Test scaffolding for the session and trust tests: a private configuration directory with the
// program's variables cleared, users with real key pairs, and signed-in sessions for them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "api/client.h"
#include "config/pins.h"
#include "devserver/forge/forge.h"
#include "session/projects.h"
#include "session/session.h"
#include "testing/files.h"
#include "testing/messages.h"
#include "vault/identity.h"
#include "vault/secret_bytes.h"

namespace bk::testsupport {

// BRINDLEKEEP_CONFIG_DIR on a fresh directory; no server, token or Access variables.
struct ConfigDir {
  testsupport::TempDir dir;
  testsupport::ScopedEnv config{"BRINDLEKEEP_CONFIG_DIR", dir.path()};
  testsupport::ScopedEnv server{"BRINDLEKEEP_SERVER", std::nullopt};
  testsupport::ScopedEnv token{"BRINDLEKEEP_TOKEN", std::nullopt};
  testsupport::ScopedEnv accessID{"BRINDLEKEEP_CF_ACCESS_CLIENT_ID", std::nullopt};
  testsupport::ScopedEnv accessSecret{"BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", std::nullopt};

  std::string pinsFile() const { return dir / "known-identities.json"; }
  // The pins file's bytes, or "<absent>".
  std::string pinsBytes() const {
    return testsupport::exists(pinsFile()) ? testsupport::readFile(pinsFile()) : "<absent>";
  }
};

// A user with real key pairs.
struct User {
  std::string id;
  devserver::UserKeys keys = devserver::newUserKeys();
  vault::Identity identity = devserver::identityOf(id, keys);
  std::string email;
  std::string name;

  User(std::string userID, std::string mail, std::string display = "")
      : id(std::move(userID)), email(std::move(mail)), name(std::move(display)) {}

  std::string fingerprint() const { return *vault::fingerprint(identity.SigningPublicKey); }

  // The same person after replacing their identity keys.
  void rotateKeys() {
    keys = devserver::newUserKeys();
    identity = devserver::identityOf(id, keys);
  }

  session::Person person() const {
    session::Person p;
    static_cast<vault::Identity&>(p) = identity;
    p.Name = name;
    p.Email = email;
    return p;
  }

  config::Credentials credentials(std::string server) const {
    config::Credentials c;
    c.Server = std::move(server);
    c.Token = "device-token-of-" + id;
    c.UserID = id;
    c.Email = email;
    c.Name = name;
    c.Keys = {identity.PublicKey, identity.SigningPublicKey, identity.KeyBindingSignature};
    std::string document = devserver::PrivateKeysDocument(keys);
    c.PrivateKeys = devserver::Base64(vault::asBytes(document));
    vault::wipe(document);
    return c;
  }

  // A signed-in session as openSession makes it, for `server`.
  session::Session session(const std::string& server) const {
    session::Session s;
    s.Creds = credentials(server);
    std::string document = devserver::PrivateKeysDocument(keys);
    Result<vault::Vault> v = vault::unlockWithPrivateKeys(
        id, vault::asBytes(document),
        {identity.PublicKey, identity.SigningPublicKey, identity.KeyBindingSignature});
    vault::wipe(document);
    if (!v) std::abort();
    s.Vault.emplace(std::move(*v));
    s.Client.emplace(api::newClient(server, s.Creds.Token, "brindlekeep-cli/test"));
    return s;
  }
};

}  // namespace bk::testsupport

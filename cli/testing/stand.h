// Test scaffolding over the stand-in service: a world on loopback and signed-in sessions of its
// users, each session standing for one invocation of the program.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmdline/args.h"
#include "config/credentials.h"
#include "devserver/server.h"
#include "devserver/world.h"
#include "encoding/base64.h"
#include "session/session.h"
#include "testing/accounts.h"
#include "testing/args.h"
#include "vault/identity.h"

namespace bk::testsupport {

struct Stand {
  ConfigDir config;
  devserver::Server server;
  std::map<std::string, std::string> tokens;  // user id -> session token

  devserver::World& world() { return server.world(); }

  void start() { ASSERT_TRUE(server.start()); }

  // The saved sign-in of `user` on this device.
  config::Credentials credentials(const devserver::UserRef& user) {
    const devserver::User& u = world().user(user);
    std::string& token = tokens[u.id];
    if (token.empty()) token = world().SignIn(user);
    config::Credentials c;
    c.Server = server.URL();
    c.Token = token;
    c.UserID = u.id;
    c.Email = u.email;
    c.Name = u.name;
    c.Keys = {u.identity.PublicKey, u.identity.SigningPublicKey, u.identity.KeyBindingSignature};
    c.PrivateKeys =
        encoding::encodeBase64(vault::asBytes(u.private_keys_document), encoding::Base64::kStandard);
    return c;
  }

  // One invocation's session for `user`, as openSession would make it.
  session::Session session(const devserver::UserRef& user) {
    session::Session s;
    s.Creds = credentials(user);
    const devserver::User& u = world().user(user);
    Result<vault::Vault> v = vault::unlockWithPrivateKeys(
        u.id, vault::asBytes(u.private_keys_document),
        {u.identity.PublicKey, u.identity.SigningPublicKey, u.identity.KeyBindingSignature});
    if (!v) std::abort();
    s.Vault.emplace(std::move(*v));
    s.Client.emplace(api::newClient(s.Creds.Server, s.Creds.Token, "brindlekeep-cli/test"));
    return s;
  }

  // The paths of the requests made so far, and forgets them.
  std::vector<std::string> takePaths() {
    std::vector<std::string> paths;
    for (const devserver::Request& r : server.requests()) paths.push_back(r.method + " " + r.target);
    server.clearRequests();
    return paths;
  }
};

inline cmdline::Args argsOf(std::vector<std::string> argv) {
  Result<cmdline::Args> args = testsupport::parseArgs(argv);
  if (!args) std::abort();
  return std::move(*args);
}

inline std::string fingerprintOf(const devserver::User& u) {
  return *vault::fingerprint(u.identity.SigningPublicKey);
}

// Gives a user new identity keys, as after a reinstall; returns the old ones.
inline devserver::UserKeys replaceKeys(devserver::User& u) {
  devserver::UserKeys old = std::move(u.keys);
  u.keys = devserver::newUserKeys();
  u.identity = devserver::identityOf(u.id, u.keys);
  u.private_keys_document = devserver::PrivateKeysDocument(u.keys);
  return old;
}

// Runs `fn` while `u` holds `keys` (for grants made with a key the person no longer uses).
template <class F>
void withKeys(devserver::User& u, devserver::UserKeys& keys, F fn) {
  std::swap(u.keys, keys);
  const vault::Identity current = u.identity;
  u.identity = devserver::identityOf(u.id, u.keys);
  fn();
  std::swap(u.keys, keys);
  u.identity = current;
}

}  // namespace bk::testsupport

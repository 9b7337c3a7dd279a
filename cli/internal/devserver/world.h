// The stand-in service's in-memory world: users with their key pairs, organizations with team
// keys, projects and their people, environments with key versions, grants, escrows and items,
// machine tokens with their key chains, sign-in requests, sessions and release files.
//
// Builders do what the service and its web app would do, with the service-side cryptography:
//
//   World world;
//   UserRef alice = world.addUser("alice@example.test");
//   OrgRef acme = world.addOrganization("Acme", alice);
//   ProjectRef web = world.addProject("Web", acme);
//   EnvRef prod = world.addEnvironment(web, "production");
//   world.Grant(prod, alice, alice);
//   world.addItem(prod, "API_KEY", "s3cret");
//   IssuedToken ci = world.issueMachineToken(web, alice, {prod});
//
// Every record is a plain struct reachable through the accessors (world.environment(prod), ...),
// so a test can tamper with anything the service says: a record's `id` field is what is served,
// while the map key keeps finding it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/forge/forge.h"
#include "vault/identity.h"
#include "vault/machine.h"
#include "vault/secret_bytes.h"

namespace bk::devserver {

struct UserRef {
  std::string id;
};
struct OrgRef {
  std::string id;
};
struct ProjectRef {
  std::string id;
};
struct EnvRef {
  std::string id;
};
struct ItemRef {
  std::string id;
};
struct TokenRef {
  std::string id;
};

struct User {
  std::string id;
  std::string email;
  std::string name;
  UserKeys keys;
  vault::Identity identity;           // what the service publishes
  std::string private_keys_document;  // what the web app seals to a signing-in device
};

// A grant of a key to one user, as the service stores and serves it.
struct StoredGrant {
  int64_t key_version = 0;
  std::string granted_by;
  std::string granter_key;  // the granter's signing key text as served; may be emptied by tests
  SignedGrant grant;
};

struct StoredEscrow {
  int64_t org_key_version = 0;
  std::string sealed_by;
  std::string sealer_key;
  SignedGrant grant;
};

struct Organization {
  std::string id;
  std::string name;
  int64_t key_version = 1;
  std::map<int64_t, SecretBytes> team_keys;  // every version's team key
  PrivateKey private_key;                    // the organization's X25519 key
  std::optional<std::string> wrapped_private_key;
  std::vector<std::string> members;                // user ids
  std::map<std::string, StoredGrant> member_keys;  // user id -> grant of the current team key
};

struct ProjectMember {
  std::string user_id;
  std::string role;
};

struct Project {
  std::string id;
  std::string name;
  std::string slug;
  std::string organization_id;  // empty for a personal project
  std::vector<ProjectMember> members;
  std::vector<std::string> environments;  // ids, in the order served
};

struct StoredItem {
  std::string id;
  int64_t key_version = 0;
  int64_t data_key_version = 0;
  std::string wrapped_key;
  std::string ciphertext;
  std::string name_index;
  int64_t revision = 1;
};

struct Environment {
  std::string id;
  std::string project_id;
  std::string name;
  std::string slug;
  int64_t key_version = 1;
  std::map<int64_t, SecretBytes> keys;  // every version's environment key
  bool rotation_required = false;
  std::map<std::string, StoredGrant> grants;  // user id -> that user's grant
  std::optional<StoredEscrow> escrow;
  std::vector<StoredItem> items;  // in the order served
  // Earlier versions of changed and deleted items, oldest first.
  std::vector<StoredItem> history;

  const SecretBytes& key() const { return keys.at(key_version); }
  StoredItem* item(std::string_view id);
};

struct MachineChain {
  std::string environment_id;
  std::vector<vault::MachineStep> steps;
};

struct MachineTokenRecord {
  std::string id;
  std::string name;
  std::string project_id;
  std::string creator_id;
  std::string text;        // the token text a user copies
  std::string auth_token;  // the bearer token the client derives from it
  PublicKeyBytes public_key{};
  std::vector<MachineChain> chains;  // one per environment it may open, in the order served
};

struct IssuedToken {
  TokenRef ref;
  std::string text;
};

struct LoginRequest {
  std::string id;
  std::string poll_token;
  std::string public_key;  // the device key as sent (standard base64)
  std::string device_name;
  std::string expires_at;  // RFC 3339, as served
  std::chrono::system_clock::time_point expires;
  std::string approved_user;  // empty while waiting
  std::string session_token;  // made on approval
  std::string sealed;         // the private-key document sealed to the device
  bool delivered = false;
};

class World {
 public:
  World();
  World(World&&) noexcept;
  World& operator=(World&&) noexcept;
  ~World();

  // --- Builders ---

  // A user with fresh key pairs; the name defaults to the part of the address before "@".
  UserRef addUser(std::string email, std::string name = "");
  // An organization whose team key (version 1) is granted to `owner` by `owner`.
  OrgRef addOrganization(std::string name, const UserRef& owner);
  // Makes `user` a member and grants them the current team key, signed by `granter`.
  void addMember(const OrgRef& org, const UserRef& user, const UserRef& granter);
  // A project of the organization; its members are the organization's members at this moment.
  ProjectRef addProject(std::string name, const OrgRef& org);
  // A project in `owner`'s personal space.
  ProjectRef addPersonalProject(std::string name, const UserRef& owner);
  void addProjectMember(const ProjectRef& project, const UserRef& user, std::string role = "member");
  // An environment with a fresh key at version 1 and no grants.
  EnvRef addEnvironment(const ProjectRef& project, std::string name);
  // The current environment key, sealed to `user` and signed by `granter`.
  void Grant(const EnvRef& env, const UserRef& user, const UserRef& granter);
  // The current environment key, sealed to the project organization's current team key by `sealer`.
  void Escrow(const EnvRef& env, const UserRef& sealer);
  // An item encrypted under the current environment key, at revision 1.
  ItemRef addItem(const EnvRef& env, std::string_view name, std::string_view value,
                  std::string_view note = "");
  // The item written again under the current environment key with `name` and `value` at its next
  // revision, as a client's update would; the earlier version goes to the history.
  void changeItem(const EnvRef& env, const ItemRef& item, std::string_view name, std::string_view value);
  // A token of `project` made by `creator`, whose chains start at the current key of each environment.
  IssuedToken issueMachineToken(const ProjectRef& project, const UserRef& creator,
                                const std::vector<EnvRef>& envs, std::string name = "ci");
  // A new environment key: the grants and the escrow are made again for it (signed by `by`), the
  // items are encrypted again, and every token chain gets a link step.
  void rotateEnvironmentKey(const EnvRef& env, const UserRef& by);
  // The same, done by the project's first member (its owner).
  void rotateEnvironmentKey(const EnvRef& env);
  // A new team key (and team private key): granted again to every member by `by`. Escrows keep the
  // version they were made for.
  void rotateTeamKey(const OrgRef& org, const UserRef& by);
  // A session token for `user`, as a completed sign-in would give.
  std::string SignIn(const UserRef& user);

  // Approves a waiting sign-in request for `user`: seals their private-key document to the device.
  Status approveLogin(std::string_view request_id, const UserRef& user);

  // --- Records ---

  User& user(const UserRef& ref);
  Organization& organization(const OrgRef& ref);
  Project& project(const ProjectRef& ref);
  Environment& environment(const EnvRef& ref);
  StoredItem& item(const EnvRef& env, const ItemRef& ref);
  MachineTokenRecord& token(const TokenRef& ref);
  LoginRequest* login(std::string_view request_id);

  // The account keys of a user as the sign-in result and the credentials carry them.
  struct AccountKeys {
    std::string publicKey;
    std::string signingPublicKey;
    std::string keyBindingSignature;
  };
  AccountKeys keysOf(const UserRef& ref);

  // --- Settings ---

  // Approve every sign-in request for this user at its first poll (empty: wait for ApproveLogin).
  std::string auto_approve_user;
  // The user the web pages act for (the browser's signed-in user).
  std::string web_user;
  std::chrono::seconds login_lifetime{600};
  // Serve at most this many entries per page whatever the client asks (0: as asked).
  int max_page_size = 0;
  // Accept this many more item writes (creates and updates), then refuse each with 503 (negative:
  // no limit): a failure partway through a series of writes.
  int item_writes_left = -1;
  // Release files under /downloads/, by name.
  std::map<std::string, std::string> downloads;

  // --- Lookups for the routes ---

  std::map<std::string, User> users;
  std::map<std::string, Organization> organizations;
  std::map<std::string, Project> projects;  // served in creation order, see project_order
  std::vector<std::string> project_order;
  std::map<std::string, Environment> environments;
  std::map<std::string, MachineTokenRecord> tokens;
  std::map<std::string, LoginRequest> logins;
  std::map<std::string, std::string> sessions;  // session token -> user id

  // The user of a session token, or null.
  const User* sessionUser(std::string_view token) const;
  // The machine token with this bearer token, or null.
  MachineTokenRecord* machineTokenFor(std::string_view auth_token);
  // A new sign-in request for a device key.
  LoginRequest& newLogin(std::string public_key, std::string device_name);

 private:
  StoredGrant makeGrant(const Environment& env, const User& user, const User& granter) const;
  StoredGrant makeMemberKey(const Organization& org, const User& user, const User& granter) const;
  StoredEscrow makeEscrow(const Environment& env, const Organization& org, const User& sealer) const;
};

// A random version-4 UUID in lower case.
std::string newID();
// A name in lower case with every run of other characters than letters and digits made one "-".
std::string slugify(std::string_view name);
// Standard padded base64 of a key's public half.
std::string publicKeyText(std::span<const uint8_t> key);

}  // namespace bk::devserver

/*
 * Builds and changes the in-memory state the service answers from, with real encryption behind it.
 * Functions that create a record generate its id, store it in a map under that id and hand back a
 * reference carrying the id, which later calls resolve through find. A reference that resolves to
 * nothing aborts the process, while login, sessionUser and machineTokenFor report a miss to the
 * caller. Grants, escrows and member keys are made from the current key version, so the rotate
 * functions raise the version and store the new key before rebuilding them.
 */
#include "devserver/world.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "encoding/base64.h"
#include "vault/item.h"
#include "vault/primitives.h"

namespace bk::devserver {
namespace {

// The view need not end in a null byte, so its length is passed as the precision of the format.
[[noreturn]] void Misuse(std::string_view what) {
  std::fprintf(stderr, "devserver: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Has no miss to report, since Misuse does not return. The auto& result follows the constness of
// the map, so one template serves const and mutable maps.
template <class Map>
auto& find(Map& map, const std::string& id, std::string_view kind) {
  auto it = map.find(id);
  if (it == map.end()) Misuse("no " + std::string(kind) + " with id " + id);
  return it->second;
}

// 32 random bytes are 256 bits, which unpadded Base64 writes as 43 characters that need no
// escaping in a URL.
std::string randomText() {
  std::array<uint8_t, 32> bytes;
  vault::randomBytes(bytes);
  return encoding::encodeBase64(bytes, encoding::Base64::kUrlSafeUnpadded);
}

std::string formatTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // A four-digit year gives 20 characters plus the terminator, which fits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string newID() {
  std::array<uint8_t, 16> b;
  vault::randomBytes(b);
  // Marks the bytes as a version 4 UUID. The high half of byte 6 becomes 4, so 0xab turns into
  // 0x4b; the top two bits of byte 8 become binary 10, so 0xff turns into 0xbf.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

// A run of other characters is only remembered as a gap and written as one dash when a letter or
// digit follows, so no dash leads or trails: "My App 2!" becomes "my-app-2". Bytes outside ASCII
// count as gaps, and a name without ASCII letters or digits gives an empty slug.
std::string slugify(std::string_view name) {
  std::string out;
  bool gap = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out.push_back('-');
      gap = false;
      out.push_back(c);
    } else {
      gap = true;
    }
  }
  return out;
}

std::string publicKeyText(std::span<const uint8_t> key) { return Base64(key); }

// The pointer leads to the stored element, not a copy, so changes made through it stay in the
// environment.
StoredItem* Environment::item(std::string_view id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const StoredItem& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

World::World() = default;
World::World(World&&) noexcept = default;
World& World::operator=(World&&) noexcept = default;
World::~World() = default;

UserRef World::addUser(std::string email, std::string name) {
  User u;
  u.id = newID();
  // Must run before email is moved from. "ana@host" gives "ana"; without an @, find returns npos
  // and the whole text becomes the name.
  if (name.empty()) name = email.substr(0, email.find('@'));
  u.email = std::move(email);
  u.name = std::move(name);
  u.keys = newUserKeys();
  u.identity = identityOf(u.id, u.keys);
  u.private_keys_document = PrivateKeysDocument(u.keys);
  UserRef ref{u.id};
  // The first user added becomes the one the web pages act for, unless web_user was set
  // beforehand.
  if (web_user.empty()) web_user = u.id;
  users.emplace(u.id, std::move(u));
  return ref;
}

// The team key for org.key_version must already be in team_keys, or at() throws. The granter signs
// with their own key, and the result is addressed to the user's encryption key.
StoredGrant World::makeMemberKey(const Organization& org, const User& user, const User& granter) const {
  return {org.key_version, granter.id, granter.identity.SigningPublicKey,
          grantOrgKey(granter.keys.Signing.get(), granter.id, publicKeyOf(user.keys.Encryption.get()),
                      user.id, org.id, org.key_version, org.team_keys.at(org.key_version))};
}

StoredGrant World::makeGrant(const Environment& env, const User& user, const User& granter) const {
  return {env.key_version, granter.id, granter.identity.SigningPublicKey,
          grantEnvironmentKey(granter.keys.Signing.get(), granter.id, publicKeyOf(user.keys.Encryption.get()),
                              user.id, env.id, env.key_version, env.key())};
}

// Sealed to the organization's current key pair rather than to a person, and bound to two
// versions: the organization's and the environment's.
StoredEscrow World::makeEscrow(const Environment& env, const Organization& org, const User& sealer) const {
  return {org.key_version, sealer.id, sealer.identity.SigningPublicKey,
          escrowEnvironmentKey(sealer.keys.Signing.get(), sealer.id, publicKeyOf(org.private_key.get()),
                               org.id, org.key_version, env.id, env.key_version, env.key())};
}

OrgRef World::addOrganization(std::string name, const UserRef& owner) {
  Organization org;
  org.id = newID();
  org.name = std::move(name);
  org.key_version = 1;
  org.team_keys.emplace(1, newSymmetricKey());
  org.private_key = newX25519Key();
  org.wrapped_private_key = wrapOrgPrivateKey(org.team_keys.at(1), org.id, 1, org.private_key.get());
  const User& u = user(owner);
  org.members.push_back(u.id);
  // The owner is both receiver and granter, as no other member exists yet. It comes after the team
  // key is stored, which makeMemberKey reads.
  org.member_keys.emplace(u.id, makeMemberKey(org, u, u));
  OrgRef ref{org.id};
  organizations.emplace(org.id, std::move(org));
  return ref;
}

void World::addMember(const OrgRef& ref, const UserRef& member, const UserRef& granter) {
  Organization& org = organization(ref);
  const User& u = user(member);
  // Adding someone twice keeps a single membership but replaces the member key with a fresh one
  // from this granter.
  if (std::find(org.members.begin(), org.members.end(), u.id) == org.members.end())
    org.members.push_back(u.id);
  org.member_keys.insert_or_assign(u.id, makeMemberKey(org, u, user(granter)));
}

ProjectRef World::addProject(std::string name, const OrgRef& org) {
  Project p;
  p.id = newID();
  p.slug = slugify(name);
  p.name = std::move(name);
  const Organization& o = organization(org);
  p.organization_id = o.id;
  // Copies the membership as it stands now, so people added to the organization later do not join
  // this project. The first member, placed there by addOrganization, becomes the owner.
  for (size_t i = 0; i < o.members.size(); ++i)
    p.members.push_back({o.members[i], i == 0 ? "owner" : "member"});
  ProjectRef ref{p.id};
  project_order.push_back(p.id);
  projects.emplace(p.id, std::move(p));
  return ref;
}

// Leaves organization_id empty, which is how Escrow recognizes a personal project.
ProjectRef World::addPersonalProject(std::string name, const UserRef& owner) {
  Project p;
  p.id = newID();
  p.slug = slugify(name);
  p.name = std::move(name);
  p.members.push_back({user(owner).id, "owner"});
  ProjectRef ref{p.id};
  project_order.push_back(p.id);
  projects.emplace(p.id, std::move(p));
  return ref;
}

void World::addProjectMember(const ProjectRef& ref, const UserRef& member, std::string role) {
  project(ref).members.push_back({user(member).id, std::move(role)});
}

// Starts at key version 1 with no grants, so project membership alone gives nobody the key until
// Grant is called.
EnvRef World::addEnvironment(const ProjectRef& ref, std::string name) {
  Environment env;
  env.id = newID();
  env.project_id = project(ref).id;
  env.slug = slugify(name);
  env.name = std::move(name);
  env.key_version = 1;
  env.keys.emplace(1, newSymmetricKey());
  project(ref).environments.push_back(env.id);
  EnvRef out{env.id};
  environments.emplace(env.id, std::move(env));
  return out;
}

void World::Grant(const EnvRef& ref, const UserRef& to, const UserRef& granter) {
  Environment& env = environment(ref);
  env.grants.insert_or_assign(user(to).id, makeGrant(env, user(to), user(granter)));
}

void World::Escrow(const EnvRef& ref, const UserRef& sealer) {
  Environment& env = environment(ref);
  const std::string& org_id = find(projects, env.project_id, "project").organization_id;
  if (org_id.empty()) Misuse("escrow in a personal project");
  env.escrow = makeEscrow(env, find(organizations, org_id, "organization"), user(sealer));
}

ItemRef World::addItem(const EnvRef& ref, std::string_view name, std::string_view value,
                       std::string_view note) {
  Environment& env = environment(ref);
  StoredItem item;
  item.id = newID();
  item.key_version = env.key_version;
  item.data_key_version = env.key_version;
  item.revision = 1;
  // The ids, key version and revision go into the encryption call, so they must equal what is
  // stored in the item; rotateEnvironmentKey passes the stored values to decryptItem.
  Result<vault::EncryptedItem> sealed = vault::encryptItemWithKey(env.key(), env.id, env.key_version, item.id,
                                                                  item.revision, name, value, note);
  if (!sealed) Misuse("item encryption failed: " + sealed.error().message());
  item.wrapped_key = sealed->WrappedKey;
  item.ciphertext = sealed->Ciphertext;
  item.name_index = sealed->NameIndex;
  env.items.push_back(item);
  return {item.id};
}

void World::changeItem(const EnvRef& ref, const ItemRef& itemRef, std::string_view name,
                       std::string_view value) {
  Environment& env = environment(ref);
  StoredItem& stored = item(ref, itemRef);
  // Saves a copy of the old state before the fields below are overwritten through the reference.
  env.history.push_back(stored);
  stored.key_version = env.key_version;
  stored.data_key_version = env.key_version;
  // Raised before encrypting, so the new ciphertext is made for the new revision. The empty last
  // argument below means that a change also drops the note.
  ++stored.revision;
  Result<vault::EncryptedItem> sealed = vault::encryptItemWithKey(
      env.key(), env.id, env.key_version, stored.id, stored.revision, name, value, "");
  if (!sealed) Misuse("item encryption failed: " + sealed.error().message());
  stored.wrapped_key = sealed->WrappedKey;
  stored.ciphertext = sealed->Ciphertext;
  stored.name_index = sealed->NameIndex;
}

// Gives each listed environment a chain with one base step, signed by the creator and made for the
// token's public key at the environment's current key version. Later rotations extend the chains,
// so the token text stays the same.
IssuedToken World::issueMachineToken(const ProjectRef& project_ref, const UserRef& creator_ref,
                                     const std::vector<EnvRef>& envs, std::string name) {
  const User& creator = user(creator_ref);
  const IssuedMachineToken issued = newMachineToken(publicKeyOf(creator.keys.Signing.get()));
  MachineTokenRecord t;
  t.id = newID();
  t.name = std::move(name);
  t.project_id = project(project_ref).id;
  t.creator_id = creator.id;
  t.text = issued.Text;
  t.auth_token = issued.AuthToken;
  t.public_key = issued.PublicKey;
  for (const EnvRef& ref : envs) {
    const Environment& env = environment(ref);
    t.chains.push_back({env.id,
                        {machineBaseStep(creator.keys.Signing.get(), creator.id, t.public_key, t.id, env.id,
                                         env.key_version, env.key())}});
  }
  IssuedToken out{{t.id}, t.text};
  tokens.emplace(t.id, std::move(t));
  return out;
}

// Moves an environment to a new key and carries everything that depends on it along: grants,
// escrow, items and token chains. Earlier keys stay in env.keys, since the item loop needs them to
// decrypt and the link steps need the previous one.
void World::rotateEnvironmentKey(const EnvRef& ref, const UserRef& by) {
  Environment& env = environment(ref);
  const int64_t previous = env.key_version;
  env.key_version = previous + 1;
  env.keys.insert_or_assign(env.key_version, newSymmetricKey());
  env.rotation_required = false;
  const User& rotator = user(by);
  for (auto& [user_id, grant] : env.grants) grant = makeGrant(env, find(users, user_id, "user"), rotator);
  if (env.escrow) {
    const std::string& org_id = find(projects, env.project_id, "project").organization_id;
    env.escrow = makeEscrow(env, find(organizations, org_id, "organization"), rotator);
  }
  for (StoredItem& item : env.items) {
    // Each item is opened with the key of its own version, which can be older than the previous
    // one if an earlier rotation skipped it. The fields are replaced only after encryption
    // succeeds, and the revision does not change.
    auto old_key = env.keys.find(item.key_version);
    if (old_key == env.keys.end()) continue;
    Result<vault::ItemData> data = vault::decryptItem(old_key->second, env.id, item.key_version, item.id,
                                                      item.revision, item.wrapped_key, item.ciphertext);
    if (!data) continue;  // left as it is, as a web app could not read it either
    Result<vault::EncryptedItem> sealed = vault::encryptItemWithKey(
        env.key(), env.id, env.key_version, item.id, item.revision, data->Name, data->Value, data->Note);
    if (!sealed) Misuse("item encryption failed: " + sealed.error().message());
    item.key_version = env.key_version;
    item.wrapped_key = sealed->WrappedKey;
    item.ciphertext = sealed->Ciphertext;
    item.name_index = sealed->NameIndex;
  }
  for (auto& [token_id, token] : tokens) {
    for (MachineChain& chain : token.chains) {
      if (chain.environment_id != env.id) continue;
      // Appends a link made from the previous key and the new one. A token issued at version 3
      // has, after two rotations, the base step for 3, then links to 4 and 5; the order must be
      // kept.
      chain.steps.push_back(machineLinkStep(env.keys.at(previous), token.public_key, token.id, env.id,
                                            env.key_version, env.key()));
    }
  }
}

// Rotates in the name of the project's first member, which is the owner in a personal project or
// one made from an organization with members.
void World::rotateEnvironmentKey(const EnvRef& ref) {
  const Project& p = find(projects, environment(ref).project_id, "project");
  if (p.members.empty()) Misuse("rotating the key of an environment whose project has no members");
  rotateEnvironmentKey(ref, UserRef{p.members.front().user_id});
}

void World::rotateTeamKey(const OrgRef& ref, const UserRef& by) {
  Organization& org = organization(ref);
  org.key_version += 1;
  org.team_keys.insert_or_assign(org.key_version, newSymmetricKey());
  // The key pair is replaced along with the team key, and its private half is wrapped under the
  // new team key before members receive that key below.
  org.private_key = newX25519Key();
  org.wrapped_private_key =
      wrapOrgPrivateKey(org.team_keys.at(org.key_version), org.id, org.key_version, org.private_key.get());
  const User& rotator = user(by);
  for (const std::string& member : org.members) {
    org.member_keys.insert_or_assign(member, makeMemberKey(org, find(users, member, "user"), rotator));
  }
}

// Opens a session directly, without a sign-in request or approval.
std::string World::SignIn(const UserRef& ref) {
  std::string token = randomText();
  sessions.emplace(token, user(ref).id);
  return token;
}

// Every check that returns an error comes before the first write, so a refused request is left
// unchanged. An unknown user is not reported this way but aborts in user().
Status World::approveLogin(std::string_view request_id, const UserRef& ref) {
  LoginRequest* request = login(request_id);
  if (request == nullptr) return Error("no sign-in request " + std::string(request_id));
  if (!request->approved_user.empty()) return Error("the sign-in request was already approved");
  auto device = encoding::decodeBase64(request->public_key, encoding::Base64::kStandard);
  if (!device || device->size() != 32) return Error("the sign-in request carries no usable device key");
  const User& u = user(ref);
  request->sealed = sealSignInKeys(*device, request->id, u.private_keys_document);
  request->session_token = randomText();
  request->approved_user = u.id;
  // The same token is kept in the request and registered as a session, so it is accepted by
  // sessionUser as soon as approval is done.
  sessions.emplace(request->session_token, u.id);
  return ok();
}

User& World::user(const UserRef& ref) { return find(users, ref.id, "user"); }
Organization& World::organization(const OrgRef& ref) { return find(organizations, ref.id, "organization"); }
Project& World::project(const ProjectRef& ref) { return find(projects, ref.id, "project"); }
Environment& World::environment(const EnvRef& ref) { return find(environments, ref.id, "environment"); }
MachineTokenRecord& World::token(const TokenRef& ref) { return find(tokens, ref.id, "machine token"); }

StoredItem& World::item(const EnvRef& env, const ItemRef& ref) {
  StoredItem* found = environment(env).item(ref.id);
  if (found == nullptr) Misuse("no item with id " + ref.id);
  return *found;
}

// Returns null for an unknown id instead of aborting, since ids arrive from outside in web
// requests.
LoginRequest* World::login(std::string_view request_id) {
  auto it = logins.find(std::string(request_id));
  return it == logins.end() ? nullptr : &it->second;
}

World::AccountKeys World::keysOf(const UserRef& ref) {
  const vault::Identity& id = user(ref).identity;
  return {id.PublicKey, id.SigningPublicKey, id.KeyBindingSignature};
}

// Resolves in two steps, token to user id to user, and a miss in either gives null, as does an
// empty token.
const User* World::sessionUser(std::string_view token) const {
  if (token.empty()) return nullptr;
  auto session = sessions.find(std::string(token));
  if (session == sessions.end()) return nullptr;
  auto found = users.find(session->second);
  return found == users.end() ? nullptr : &found->second;
}

// The map is keyed by record id, not by authentication token, so this scans the records. The
// comparison takes constant time so that its duration does not show how much of a guess was right.
MachineTokenRecord* World::machineTokenFor(std::string_view auth_token) {
  if (auth_token.empty()) return nullptr;
  for (auto& [id, token] : tokens) {
    if (vault::constantTimeEqual(vault::asBytes(token.auth_token), vault::asBytes(auth_token))) return &token;
  }
  return nullptr;
}

// The returned reference leads to the stored request, which starts with no approved user;
// approveLogin sets that later.
LoginRequest& World::newLogin(std::string public_key, std::string device_name) {
  LoginRequest r;
  r.id = newID();
  r.poll_token = randomText();
  r.public_key = std::move(public_key);
  r.device_name = std::move(device_name);
  r.expires = std::chrono::system_clock::now() + login_lifetime;
  // Derived from the stored time point, so the text and the value used for comparison cannot drift
  // apart.
  r.expires_at = formatTime(r.expires);
  const std::string id = r.id;
  return logins.insert_or_assign(id, std::move(r)).first->second;
}

}  // namespace bk::devserver

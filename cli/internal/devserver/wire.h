// The JSON the stand-in service reads and writes, member for member what the client expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "devserver/forge/forge.h"
#include "json/json.h"
#include "vault/machine.h"

namespace bk::devserver::wire {

using json::Field;

// World::newLogin takes the same two values and stores them unchecked. A key that is not standard
// Base64 of 32 bytes is turned down only later, in World::approveLogin.
struct LoginCreate {
  std::string publicKey;
  std::string deviceName;
  // Pairs each JSON member name with a pointer to the C++ member. The names are separate string
  // literals, so renaming a C++ member leaves the JSON name as it was, and a new member has to be
  // added to the tuple too.
  static constexpr auto json_fields() {
    return std::tuple{Field{"publicKey", &LoginCreate::publicKey},
                      Field{"deviceName", &LoginCreate::deviceName}};
  }
};

struct LoginStart {
  std::string id;
  // A separate value from the id: World::newLogin draws it from randomText, while the id also
  // appears in the approval form.
  std::string pollToken;
  // Held as text, like LoginRequest::expires_at, which World::newLogin formats in UTC with whole
  // seconds.
  std::string expiresAt;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &LoginStart::id}, Field{"pollToken", &LoginStart::pollToken},
                      Field{"expiresAt", &LoginStart::expiresAt}};
  }
};

struct LoginPoll {
  std::string pollToken;
  static constexpr auto json_fields() { return std::tuple{Field{"pollToken", &LoginPoll::pollToken}}; }
};

struct LoginUser {
  std::string id;
  std::string email;
  std::string name;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &LoginUser::id}, Field{"email", &LoginUser::email},
                      Field{"name", &LoginUser::name}};
  }
};

// The same three values that World::keysOf returns for a user. The signature accompanies the two
// public keys it is named for, so they should be filled from one identity and not mixed.
struct AccountKeys {
  std::string publicKey;
  std::string signingPublicKey;
  std::string keyBindingSignature;
  static constexpr auto json_fields() {
    return std::tuple{Field{"publicKey", &AccountKeys::publicKey},
                      Field{"signingPublicKey", &AccountKeys::signingPublicKey},
                      Field{"keyBindingSignature", &AccountKeys::keyBindingSignature}};
  }
};

// Shares the status member with LoginApproved. The differing default is what tells the two poll
// answers apart, so code that fills either struct should leave status alone.
struct LoginPending {
  std::string status = "pending";
  static constexpr auto json_fields() { return std::tuple{Field{"status", &LoginPending::status}}; }
};

// Status comes first, so positional brace initialization would put its first value there instead
// of in token. Assign the other members by name to keep the default.
struct LoginApproved {
  std::string status = "approved";
  std::string token;
  // The counterpart in LoginRequest is written by World::approveLogin, which seals the user's
  // private keys document to the device key of this one request.
  std::string sealed;
  LoginUser user;
  AccountKeys keys;
  static constexpr auto json_fields() {
    return std::tuple{Field{"status", &LoginApproved::status}, Field{"token", &LoginApproved::token},
                      Field{"sealed", &LoginApproved::sealed}, Field{"user", &LoginApproved::user},
                      Field{"keys", &LoginApproved::keys}};
  }
};

// Inside this namespace the name hides bk::devserver::Project, the stored record. Code that
// handles both has to qualify this one as wire::Project.
struct Project {
  std::string id;
  std::string name;
  std::string slug;
  std::string organizationId;
  std::string organizationName;
  bool personal = false;
  // World gives "owner" to the first member of a project and "member" to the others it copies from
  // the organization; addProjectMember accepts any text.
  std::string role;
  int64_t memberCount = 0;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &Project::id},
                      Field{"name", &Project::name},
                      Field{"slug", &Project::slug},
                      Field{"organizationId", &Project::organizationId},
                      Field{"organizationName", &Project::organizationName},
                      Field{"personal", &Project::personal},
                      Field{"role", &Project::role},
                      Field{"memberCount", &Project::memberCount}};
  }
};

struct ProjectPage {
  std::vector<Project> projects;
  // An optional keeps "no cursor" distinct from an empty string.
  std::optional<std::string> nextCursor;
  static constexpr auto json_fields() {
    return std::tuple{Field{"projects", &ProjectPage::projects},
                      Field{"nextCursor", &ProjectPage::nextCursor}};
  }
};

// Follows the field order that World::makeGrant uses: key version, granter's id, granter's signing
// public key, then the signed grant itself.
struct Grant {
  int64_t keyVersion = 0;
  std::string grantedBy;
  std::string granterKey;
  // SignedGrant is not declared in this namespace, so the name resolves through the enclosing one.
  SignedGrant grant;
  static constexpr auto json_fields() {
    return std::tuple{Field{"keyVersion", &Grant::keyVersion}, Field{"grantedBy", &Grant::grantedBy},
                      Field{"granterKey", &Grant::granterKey}, Field{"grant", &Grant::grant}};
  }
};

struct Escrow {
  // The version of the organization's key that the environment key is sealed to, not the version
  // of the environment key. World::makeEscrow fills its counterpart from org.key_version.
  int64_t orgKeyVersion = 0;
  std::string sealedBy;
  std::string sealerKey;
  SignedGrant grant;
  static constexpr auto json_fields() {
    return std::tuple{Field{"orgKeyVersion", &Escrow::orgKeyVersion}, Field{"sealedBy", &Escrow::sealedBy},
                      Field{"sealerKey", &Escrow::sealerKey}, Field{"grant", &Escrow::grant}};
  }
};

// As with Project, this hides the stored bk::devserver::Environment within the namespace. The
// stored one holds the keys themselves; this one has only their version and the signed grants.
struct Environment {
  std::string id;
  std::string name;
  std::string slug;
  int64_t keyVersion = 0;
  bool rotationRequired = false;
  int64_t itemCount = 0;
  std::vector<std::string> access;
  // Empty is an ordinary state: World::addEnvironment creates an environment with no grants, and a
  // user gets one only through World::Grant.
  std::optional<Grant> myGrant;
  // Stays empty for a personal project, where World::Escrow aborts because there is no
  // organization to seal to.
  std::optional<Escrow> escrow;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &Environment::id},
                      Field{"name", &Environment::name},
                      Field{"slug", &Environment::slug},
                      Field{"keyVersion", &Environment::keyVersion},
                      Field{"rotationRequired", &Environment::rotationRequired},
                      Field{"itemCount", &Environment::itemCount},
                      Field{"access", &Environment::access},
                      Field{"myGrant", &Environment::myGrant},
                      Field{"escrow", &Environment::escrow}};
  }
};

// Only the id and key version, which is what an escrow needs to name the organization key it was
// sealed to. The fuller record is OrgRecord.
struct ProjectOrganization {
  std::string id;
  int64_t keyVersion = 0;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &ProjectOrganization::id},
                      Field{"keyVersion", &ProjectOrganization::keyVersion}};
  }
};

// Carries the same key triple as AccountKeys, but flat beside the name and email rather than as a
// nested object, so the two JSON shapes are not interchangeable.
struct Person {
  std::string userId;
  std::string publicKey;
  std::string signingPublicKey;
  std::string keyBindingSignature;
  std::string name;
  std::string email;
  static constexpr auto json_fields() {
    return std::tuple{Field{"userId", &Person::userId},
                      Field{"publicKey", &Person::publicKey},
                      Field{"signingPublicKey", &Person::signingPublicKey},
                      Field{"keyBindingSignature", &Person::keyBindingSignature},
                      Field{"name", &Person::name},
                      Field{"email", &Person::email}};
  }
};

// The nested types must be complete before this point, as they are held by value or listed in
// json_fields, so keep their declarations above it.
struct ProjectEnvironments {
  std::vector<Environment> environments;
  bool canManage = false;
  ProjectOrganization organization;
  std::vector<Person> people;
  static constexpr auto json_fields() {
    return std::tuple{Field{"environments", &ProjectEnvironments::environments},
                      Field{"canManage", &ProjectEnvironments::canManage},
                      Field{"organization", &ProjectEnvironments::organization},
                      Field{"people", &ProjectEnvironments::people}};
  }
};

struct OrgRecord {
  std::string id;
  std::string name;
  int64_t keyVersion = 0;
  std::optional<std::string> wrappedPrivateKey;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &OrgRecord::id}, Field{"name", &OrgRecord::name},
                      Field{"keyVersion", &OrgRecord::keyVersion},
                      Field{"wrappedPrivateKey", &OrgRecord::wrappedPrivateKey}};
  }
};

// Has no key version of its own, unlike Grant. In OrgDetail the version stands beside it, in the
// organization record.
struct MemberKey {
  std::string grantedBy;
  std::string granterKey;
  SignedGrant grant;
  static constexpr auto json_fields() {
    return std::tuple{Field{"grantedBy", &MemberKey::grantedBy}, Field{"granterKey", &MemberKey::granterKey},
                      Field{"grant", &MemberKey::grant}};
  }
};

struct OrgDetail {
  OrgRecord organization;
  // World::rotateTeamKey reissues the stored member keys for the new version, so this and
  // organization must be read from the same state.
  std::optional<MemberKey> myKey;
  static constexpr auto json_fields() {
    return std::tuple{Field{"organization", &OrgDetail::organization}, Field{"myKey", &OrgDetail::myKey}};
  }
};

// The shape for reading an item. It has dataKeyVersion but no nameIndex, whereas ItemWrite has
// nameIndex but no dataKeyVersion, so neither struct can stand in for the other.
struct Item {
  std::string id;
  int64_t keyVersion = 0;
  int64_t dataKeyVersion = 0;
  std::string wrappedKey;
  std::string ciphertext;
  // Starts at 1 in World::addItem and rises by one with each World::changeItem. The encryption
  // call takes it as input, so it must travel with the ciphertext it was used for.
  int64_t revision = 0;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &Item::id},
                      Field{"keyVersion", &Item::keyVersion},
                      Field{"dataKeyVersion", &Item::dataKeyVersion},
                      Field{"wrappedKey", &Item::wrappedKey},
                      Field{"ciphertext", &Item::ciphertext},
                      Field{"revision", &Item::revision}};
  }
};

struct ItemPage {
  std::vector<Item> items;
  std::optional<std::string> nextCursor;
  static constexpr auto json_fields() {
    return std::tuple{Field{"items", &ItemPage::items}, Field{"nextCursor", &ItemPage::nextCursor}};
  }
};

// The body of an item write.
struct ItemWrite {
  std::string ciphertext;
  std::string id;
  int64_t keyVersion = 0;
  std::string nameIndex;
  // With no value assigned this is 0, which is below the first revision that World::addItem
  // stores.
  int64_t revision = 0;
  std::string wrappedKey;
  static constexpr auto json_fields() {
    return std::tuple{
        Field{"ciphertext", &ItemWrite::ciphertext}, Field{"id", &ItemWrite::id},
        Field{"keyVersion", &ItemWrite::keyVersion}, Field{"nameIndex", &ItemWrite::nameIndex},
        Field{"revision", &ItemWrite::revision},     Field{"wrappedKey", &ItemWrite::wrappedKey}};
  }
};

struct MachineProject {
  std::string id;
  std::string name;
  std::string slug;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &MachineProject::id}, Field{"name", &MachineProject::name},
                      Field{"slug", &MachineProject::slug}};
  }
};

struct MachineTokenInfo {
  std::string id;
  std::string name;
  std::string creatorId;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &MachineTokenInfo::id}, Field{"name", &MachineTokenInfo::name},
                      Field{"creatorId", &MachineTokenInfo::creatorId}};
  }
};

// The view of an environment for a machine token: it has a chain of steps where Environment has
// grants and an escrow.
struct MachineEnvironment {
  std::string id;
  std::string name;
  std::string slug;
  int64_t keyVersion = 0;
  // Order matters. The base step made at issue comes first, then one link for each later key
  // rotation, so the last step leads to the key of the current version.
  std::vector<vault::MachineStep> chain;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &MachineEnvironment::id}, Field{"name", &MachineEnvironment::name},
                      Field{"slug", &MachineEnvironment::slug},
                      Field{"keyVersion", &MachineEnvironment::keyVersion},
                      Field{"chain", &MachineEnvironment::chain}};
  }
};

// One token belongs to one project, as in MachineTokenRecord, but can reach several environments,
// each with its own chain.
struct MachineAccess {
  MachineProject project;
  MachineTokenInfo token;
  std::vector<MachineEnvironment> environments;
  static constexpr auto json_fields() {
    return std::tuple{Field{"project", &MachineAccess::project}, Field{"token", &MachineAccess::token},
                      Field{"environments", &MachineAccess::environments}};
  }
};

}  // namespace bk::devserver::wire

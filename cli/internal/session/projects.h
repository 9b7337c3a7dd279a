// What the server says about projects, their environments, the key grants on those environments
// and the people of a project; the identifier checks applied to all of it; and the one rule by
// which a name, slug or id typed by the user picks elements.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "errors/errors.h"
#include "json/json.h"
#include "vault/identity.h"

namespace bk::session {

// A key sealed to its recipient and signed by the person who made it.
struct SignedGrant {
  std::string Sealed;
  std::string Signature;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"sealed", &SignedGrant::Sealed},
                      json::Field{"signature", &SignedGrant::Signature}};
  }
};

struct Project {
  std::string ID;
  std::string Name;
  std::string Slug;
  std::string OrganizationID;  // empty for a personal project
  std::string OrganizationName;
  bool Personal = false;
  std::string Role;
  int64_t MemberCount = 0;

  // "personal" for a personal project, else the organization's name (not yet made terminal-safe).
  std::string workspace() const { return Personal ? "personal" : OrganizationName; }

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &Project::ID},
                      json::Field{"name", &Project::Name},
                      json::Field{"slug", &Project::Slug},
                      json::Field{"organizationId", &Project::OrganizationID},
                      json::Field{"organizationName", &Project::OrganizationName},
                      json::Field{"personal", &Project::Personal},
                      json::Field{"role", &Project::Role},
                      json::Field{"memberCount", &Project::MemberCount}};
  }
};

// The environment key sealed and signed for this user.
struct Grant {
  int64_t KeyVersion = 0;
  std::string GrantedBy;
  std::string GranterKey;  // the granter's signing key as used for the grant; may be empty
  SignedGrant Grant;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"keyVersion", &session::Grant::KeyVersion},
                      json::Field{"grantedBy", &session::Grant::GrantedBy},
                      json::Field{"granterKey", &session::Grant::GranterKey},
                      json::Field{"grant", &session::Grant::Grant}};
  }
};

// The environment key sealed to the organization's team key.
struct Escrow {
  int64_t OrgKeyVersion = 0;
  std::string SealedBy;
  std::string SealerKey;  // may be empty
  SignedGrant Grant;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"orgKeyVersion", &Escrow::OrgKeyVersion},
                      json::Field{"sealedBy", &Escrow::SealedBy},
                      json::Field{"sealerKey", &Escrow::SealerKey}, json::Field{"grant", &Escrow::Grant}};
  }
};

struct Environment {
  std::string ID;
  std::string Name;
  std::string Slug;
  int64_t KeyVersion = 0;
  bool RotationRequired = false;
  int64_t ItemCount = 0;
  std::vector<std::string> Access;
  std::optional<session::Grant> MyGrant;
  std::optional<session::Escrow> Escrow;

  // The ids this record carries (its own, the granter's, the sealer's) must be UUIDs.
  Status validate() const;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &Environment::ID},
                      json::Field{"name", &Environment::Name},
                      json::Field{"slug", &Environment::Slug},
                      json::Field{"keyVersion", &Environment::KeyVersion},
                      json::Field{"rotationRequired", &Environment::RotationRequired},
                      json::Field{"itemCount", &Environment::ItemCount},
                      json::Field{"access", &Environment::Access},
                      json::Field{"myGrant", &Environment::MyGrant},
                      json::Field{"escrow", &Environment::Escrow}};
  }
};

// A member of a project with their published identity, whose members sit beside the person's own.
struct Person : vault::Identity {
  std::string Name;
  std::string Email;
  static constexpr auto json_fields() {
    return std::tuple_cat(vault::Identity::json_fields(), std::tuple{json::Field{"name", &Person::Name},
                                                                     json::Field{"email", &Person::Email}});
  }
};

struct ProjectOrganization {
  std::string ID;  // empty for a personal project
  int64_t KeyVersion = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &ProjectOrganization::ID},
                      json::Field{"keyVersion", &ProjectOrganization::KeyVersion}};
  }
};

// The answer about one project.
struct ProjectEnvironments {
  std::vector<Environment> Environments;  // in server order
  bool CanManage = false;
  ProjectOrganization Organization;
  std::vector<Person> People;

  // Every id in the answer must be a UUID; checked before anything in it is used.
  Status validate() const;

  // The environment called `reference` (id, then slug, then name); points into Environments.
  Result<const Environment*> find(std::string_view reference) const;

  // How a person is shown: their e-mail, else their name, terminal-safe; the id itself when the
  // person is not listed.
  std::string label(std::string_view userID) const;

  // The listed person with this user id, or null.
  const Person* person(std::string_view userID) const;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"environments", &ProjectEnvironments::Environments},
                      json::Field{"canManage", &ProjectEnvironments::CanManage},
                      json::Field{"organization", &ProjectEnvironments::Organization},
                      json::Field{"people", &ProjectEnvironments::People}};
  }
};

// GET /orgs/{id}: the organization's team-key state and this user's grant of the team key.
struct OrgDetail {
  struct TeamKeyState {
    std::string ID;
    int64_t KeyVersion = 0;
    std::optional<std::string> WrappedPrivateKey;
    static constexpr auto json_fields() {
      return std::tuple{json::Field{"id", &TeamKeyState::ID},
                        json::Field{"keyVersion", &TeamKeyState::KeyVersion},
                        json::Field{"wrappedPrivateKey", &TeamKeyState::WrappedPrivateKey}};
    }
  };
  struct MemberKey {
    std::string GrantedBy;
    std::string GranterKey;  // may be empty
    SignedGrant Grant;
    static constexpr auto json_fields() {
      return std::tuple{json::Field{"grantedBy", &MemberKey::GrantedBy},
                        json::Field{"granterKey", &MemberKey::GranterKey},
                        json::Field{"grant", &MemberKey::Grant}};
    }
  };

  TeamKeyState Organization;
  std::optional<MemberKey> MyKey;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"organization", &OrgDetail::Organization},
                      json::Field{"myKey", &OrgDetail::MyKey}};
  }
};

// "the server returned an invalid identifier"
Error invalidIdentifier();

// None when every element is a UUID (an empty list passes), else invalidIdentifier().
Status checkIDs(std::initializer_list<std::string_view> ids);

// The elements that `reference` names: those whose id equals it exactly; when none, those whose
// slug equals it under Unicode simple case folding; when none, those whose name does. List order
// is kept. The reference is used exactly as given.
template <class T, class Id, class Slug, class Name>
std::vector<const T*> pick(std::string_view reference, const std::vector<T>& list, Id id, Slug slug,
                           Name name) {
  std::vector<const T*> found;
  for (const T& e : list) {
    if (std::string_view(std::invoke(id, e)) == reference) found.push_back(&e);
  }
  if (found.empty()) {
    for (const T& e : list) {
      if (json::foldEqual(std::invoke(slug, e), reference)) found.push_back(&e);
    }
  }
  if (found.empty()) {
    for (const T& e : list) {
      if (json::foldEqual(std::invoke(name, e), reference)) found.push_back(&e);
    }
  }
  return found;
}

}  // namespace bk::session

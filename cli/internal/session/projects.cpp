/*
 * Turns what the user typed for a project or environment into one record of the server's answer,
 * or into an error that lists what could have been meant. Session fetches the records and checks
 * their ids before handing them on, so the lookups it feeds work on UUIDs. Both lookups take the
 * same path: an empty reference asks for a choice, otherwise pick narrows the list and none, one
 * or several matches decide the outcome. A ProjectEnvironments that did not come from
 * Session::environments needs its own validate call first.
 */
#include "session/projects.h"

#include <algorithm>

#include "encoding/uuid.h"
#include "session/session.h"
#include "text/quote.h"
#include "text/sanitize.h"

namespace bk::session {
namespace {

std::string safe(std::string_view s) { return text::sanitize(s); }

constexpr size_t kNamesShown = 10;

// The whole command, so that the advice does not lead to a `link` that asks the same again.
constexpr std::string_view kLinkAdvice = "link this directory with `brindlekeep link --project P --env E`";

// The short names of what does exist, for a reference that matched nothing: terminal-safe, sorted,
// at most ten, then how many more.
template <class T>
std::string namesOf(const std::vector<T>& list) {
  // The whole list is sorted before the cut, so the ten names shown are the first in byte order,
  // not the first the server sent. An empty list gives an empty string, which is why callers word
  // that case themselves.
  std::vector<std::string> names;
  for (const T& e : list) names.push_back(safe(e.Slug.empty() ? e.Name : e.Slug));
  std::sort(names.begin(), names.end());
  std::string joined;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) joined += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesShown) joined += ", and " + std::to_string(names.size() - kNamesShown) + " more";
  return joined;
}

}  // namespace

Error invalidIdentifier() { return Error("the server returned an invalid identifier"); }

Status checkIDs(std::initializer_list<std::string_view> ids) {
  for (std::string_view id : ids) {
    if (!encoding::isUUID(id)) return invalidIdentifier();
  }
  return ok();
}

Status Environment::validate() const {
  if (Status s = checkIDs({ID}); !s) return s;
  // An absent grant or escrow passes, but one that is present must name its maker: an empty
  // GrantedBy fails like any other non-UUID.
  if (MyGrant) {
    if (Status s = checkIDs({MyGrant->GrantedBy}); !s) return s;
  }
  if (Escrow) {
    if (Status s = checkIDs({Escrow->SealedBy}); !s) return s;
  }
  return ok();
}

Status ProjectEnvironments::validate() const {
  // An empty organization id is the mark of a personal project, so it is let through here, while
  // an empty environment or user id is refused.
  if (!Organization.ID.empty() && !encoding::isUUID(Organization.ID)) return invalidIdentifier();
  for (const Environment& env : Environments) {
    if (Status s = env.validate(); !s) return s;
  }
  for (const Person& p : People) {
    if (!encoding::isUUID(p.UserID)) return invalidIdentifier();
  }
  return ok();
}

Result<const Environment*> ProjectEnvironments::find(std::string_view reference) const {
  // Handled before pick, since an empty reference would otherwise match an environment whose slug
  // is empty.
  if (reference.empty()) {
    const std::string choose = "choose an environment with --env, or " + std::string(kLinkAdvice);
    if (Environments.empty()) return Error(choose + ". This project has no environment you can see");
    return Error(choose + ". You have access to: " + namesOf(Environments));
  }
  const std::vector<const Environment*> found =
      pick(reference, Environments, &Environment::ID, &Environment::Slug, &Environment::Name);
  if (found.empty()) {
    // Sanitized first, then quoted, so that the escapes quote adds are not themselves altered.
    const std::string message =
        "no environment called " + text::quote(safe(reference)) + " that you have access to";
    if (Environments.empty()) return Error(message + ". This project has no environment you can see");
    return Error(message + ". You have access to: " + namesOf(Environments));
  }
  if (found.size() > 1) {
    return Error(text::quote(safe(reference)) +
                 " matches more than one environment: use its id from `brindlekeep envs`");
  }
  // The element itself, never a copy: callers hand it back to EnvironmentKey with this answer.
  for (const Environment& env : Environments) {
    if (env.ID == found.front()->ID) return &env;
  }
  return found.front();
}

// The first entry with the id wins. The comparison is exact, so an id in other letter case counts
// as not listed.
const Person* ProjectEnvironments::person(std::string_view userID) const {
  for (const Person& p : People) {
    if (p.UserID == userID) return &p;
  }
  return nullptr;
}

std::string ProjectEnvironments::label(std::string_view userID) const {
  const Person* p = person(userID);
  if (p == nullptr) return std::string(userID);
  // A listed person with neither e-mail nor name gets an empty label; the id stands in just for
  // people who are not listed.
  return safe(p->Email.empty() ? p->Name : p->Email);
}

Result<std::vector<session::Project>> Session::projects() {
  std::vector<session::Project> all;
  Status walked = Client->eachElement<session::Project>(
      "/projects/", 100, "projects", [&](session::Project&& p) -> Status {
        // One bad id fails the whole listing: the projects gathered so far are dropped and the
        // caller gets the error alone.
        if (!encoding::isUUID(p.ID) || (!p.OrganizationID.empty() && !encoding::isUUID(p.OrganizationID))) {
          return invalidIdentifier();
        }
        all.push_back(std::move(p));
        return ok();
      });
  if (!walked) return walked.error();
  return all;
}

Result<session::Project> Session::project(std::string_view reference) {
  // Fetched even when the reference is empty, because the advice below names the projects to
  // choose from.
  Result<std::vector<session::Project>> all = projects();
  if (reference.empty()) {
    // What to choose from, when the list could be fetched.
    const std::string choose = "choose a project with --project, or " + std::string(kLinkAdvice);
    if (!all) return Error(choose);
    if (all->empty()) return Error(choose + ". You can't see any project yet");
    return Error(choose + ". You can see: " + namesOf(*all));
  }
  if (!all) return std::move(all).error();
  const std::vector<const session::Project*> found =
      pick(reference, *all, &session::Project::ID, &session::Project::Slug, &session::Project::Name);
  if (found.empty()) {
    const std::string message = "no project called " + text::quote(safe(reference)) + " that you can see";
    // kNoSuchProject sets "nothing matched" apart from the failed fetch, the missing reference and
    // the ambiguous one, which are returned without it here.
    if (all->empty()) return Error(kNoSuchProject, message + ". You can't see any project yet");
    return Error(kNoSuchProject, message + ". You can see: " + namesOf(*all));
  }
  // Returned by value: found points into the local list, which is gone once this method returns.
  if (found.size() == 1) return *found.front();

  std::vector<std::string> lines;
  for (const session::Project* p : found) {
    // The id goes in as it is because projects() has already checked that it is a UUID; the name
    // and workspace are free text and are sanitized.
    lines.push_back(safe(p->Name) + " (" + safe(p->workspace()) + ", id " + p->ID + ")");
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += "\n  ";
    joined += line;
  }
  return Error(text::quote(safe(reference)) + " matches more than one project, use its id:\n  " + joined);
}

Result<ProjectEnvironments> Session::environments(std::string_view projectID) {
  // The id becomes part of the request path, so text holding a slash or a query must be stopped
  // before the call is made.
  if (!encoding::isUUID(projectID)) return invalidIdentifier();
  ProjectEnvironments answer;
  if (api::Reply r =
          Client->call("GET", "/projects/" + std::string(projectID) + "/environments", nullptr, &answer);
      !r) {
    return r.error();
  }
  if (Status s = answer.validate(); !s) return s.error();
  return answer;
}

}  // namespace bk::session

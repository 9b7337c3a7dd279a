/*
 * Finds the environment a command means and obtains its key. In a signed-in session, open()
 * resolves project and environment through chooseProject, then environmentKey unseals the key from
 * the user's own grant or, failing that, from the copy escrowed to the team. On either route the
 * key version is guarded first, the signer must be trusted next, and only then is the key opened
 * and confirmed. A machine session leaves this path at once for openMachineEnvironment.
 */
#include "session/open_environment.h"

#include <cstdio>
#include <cstdlib>

#include "encoding/uuid.h"
#include "session/pins.h"
#include "text/sanitize.h"
#include "vault/grants.h"

namespace bk::session {
namespace {

// Used both when there is no escrow and when the team key or its version doesn't fit.
Error noAccess(const Environment& env) {
  return Error("you haven't been given access to " + text::sanitize(env.Name));
}

// The environment key through the team: the team key granted to this user opens the team's
// private key, which opens the environment key escrowed to the team.
Result<vault::SecretBytes> openEscrow(Session& session, const ProjectEnvironments& envs,
                                      const Environment& env, KeyUse envUse) {
  // The caller must have checked that env.Escrow is set.
  const Escrow& escrow = *env.Escrow;
  // 6.1 A personal project has no team to escrow to.
  if (!encoding::isUUID(envs.Organization.ID)) return invalidIdentifier();
  // 6.2
  OrgDetail detail;
  // The id becomes part of the request path, so its form is checked before this call.
  if (api::Reply r = session.Client->call("GET", "/orgs/" + envs.Organization.ID, nullptr, &detail); !r) {
    return r.error();
  }
  // 6.3
  if (!encoding::isUUID(detail.Organization.ID) ||
      (detail.MyKey && !encoding::isUUID(detail.MyKey->GrantedBy))) {
    return invalidIdentifier();
  }
  // 6.4
  if (!detail.MyKey || !detail.Organization.WrappedPrivateKey ||
      detail.Organization.KeyVersion != escrow.OrgKeyVersion) {
    // An escrow sealed to team key version 3 is of no use once the team is at version 4, so that
    // counts as no access, not as a damaged key.
    return noAccess(env);
  }
  // These references point into `detail`, which must outlive them. Dereferencing MyKey relies on
  // the check just above.
  const std::string& orgID = detail.Organization.ID;
  const int64_t teamVersion = detail.Organization.KeyVersion;
  const OrgDetail::MemberKey& myKey = *detail.MyKey;
  // 6.5
  Result<KeyUse> teamUse = guardKey(session, KeyKind::team, orgID, teamVersion);
  if (!teamUse) return std::move(teamUse).error();
  // 6.6
  Result<vault::Identity> granter = trustedSigner(session, envs, myKey.GrantedBy, myKey.GranterKey, *teamUse);
  if (!granter) return std::move(granter).error();
  // 6.7
  Result<vault::SecretBytes> teamKey =
      session.Vault->openOrgKey(*granter, orgID, teamVersion, myKey.Grant.Sealed, myKey.Grant.Signature);
  if (!teamKey) return Error("the team key could not be verified: it may have been tampered with");
  // 6.8
  Result<vault::PrivateKey> teamPrivate =
      vault::openOrgPrivateKey(*teamKey, orgID, teamVersion, *detail.Organization.WrappedPrivateKey);
  if (!teamPrivate) return std::move(teamPrivate).error();
  // 6.9
  if (Status s = confirmKey(session, KeyKind::team, orgID, teamVersion, *teamKey); !s) return s.error();
  // 6.10
  Result<vault::Identity> sealer = trustedSigner(session, envs, escrow.SealedBy, escrow.SealerKey, envUse);
  // The sealer vouches for the environment key, so this check takes envUse; the granter of the
  // team key was checked with teamUse.
  if (!sealer) return std::move(sealer).error();
  // 6.11
  Result<vault::SecretBytes> key =
      vault::openEnvironmentEscrow(teamPrivate->get(), *sealer, orgID, teamVersion, env.ID, env.KeyVersion,
                                   escrow.Grant.Sealed, escrow.Grant.Signature);
  if (!key) return std::move(key).error();
  // 6.12
  if (Status s = confirmKey(session, KeyKind::environment, env.ID, env.KeyVersion, *key); !s)
    return s.error();
  return key;
}

}  // namespace

Result<vault::SecretBytes> environmentKey(Session& session, const ProjectEnvironments& envs,
                                          const Environment& env) {
  // Reaching this without a vault is a programming error, not a user's mistake. Machine sessions
  // have none, and open() sends them elsewhere first.
  if (!session.Vault) {
    std::fprintf(stderr, "brindlekeep: EnvironmentKey needs a signed-in session\n");
    std::abort();
  }
  // 1.
  if (Status s = envs.validate(); !s) return s.error();
  if (Status s = env.validate(); !s) return s.error();
  // 2.
  if (Result<config::Pins*> pins = loadPins(session); !pins) return std::move(pins).error();
  // 3. The version guard comes before any trust decision.
  Result<KeyUse> envUse = guardKey(session, KeyKind::environment, env.ID, env.KeyVersion);
  if (!envUse) return std::move(envUse).error();

  // 4. This user's own grant of the current version.
  if (env.MyGrant && env.MyGrant->KeyVersion == env.KeyVersion) {
    // A grant of an older version is not tried: with the environment at version 3 and the grant at
    // 2, control goes on to the escrow.
    const session::Grant& grant = *env.MyGrant;
    Result<vault::Identity> granter =
        trustedSigner(session, envs, grant.GrantedBy, grant.GranterKey, *envUse);
    if (!granter) return std::move(granter).error();
    Result<vault::SecretBytes> key = session.Vault->openEnvironmentGrant(
        *granter, env.ID, env.KeyVersion, grant.Grant.Sealed, grant.Grant.Signature);
    // A current grant that fails to open ends the attempt; the escrow is not used as a second
    // chance.
    if (!key) return Error("this environment's key could not be verified: it may have been tampered with");
    if (Status s = confirmKey(session, KeyKind::environment, env.ID, env.KeyVersion, *key); !s)
      return s.error();
    return key;
  }
  // 5.
  if (!env.Escrow) return noAccess(env);
  // 6.
  return openEscrow(session, envs, env, *envUse);
}

Result<ChosenProject> chooseProject(Session& session, const cmdline::Args& args) {
  Result<Target> chosen = target(args);
  if (!chosen) return std::move(chosen).error();
  Result<session::Project> project = session.project(chosen->project);
  // The special message applies only if the project came from a link file and not from --project,
  // and the error is that no such project exists. Other failures, such as a failed request, are
  // returned as they are.
  if (!project && !chosen->linkPath.empty() && cmdline::flagValue(args, "project").empty() &&
      project.error().is(kNoSuchProject)) {
    return Error(text::sanitize(chosen->linkPath) +
                 " names a project you can't see (it was linked on another server, or your access was "
                 "removed): link this directory again with `brindlekeep link --project P --env E`");
  }
  if (!project) return std::move(project).error();
  Result<ProjectEnvironments> envs = session.environments(project->ID);
  if (!envs) return std::move(envs).error();
  return ChosenProject{
      .target = std::move(*chosen), .project = std::move(*project), .envs = std::move(*envs)};
}

Result<OpenedEnvironment> open(Session& session, const cmdline::Args& args) {
  // Must come first: a machine session has no vault, and its environments come from
  // session.machine.
  if (session.machine) return openMachineEnvironment(session, args);
  Result<ChosenProject> chosen = chooseProject(session, args);
  if (!chosen) return std::move(chosen).error();
  Result<const Environment*> env = chosen->envs.find(chosen->target.environment);
  if (!env) return std::move(env).error();
  Result<vault::SecretBytes> key = environmentKey(session, chosen->envs, **env);
  if (!key) return std::move(key).error();

  // `env` points into chosen->envs, so the environment is copied before that list is moved into
  // the result.
  Environment chosenEnv = **env;
  return OpenedEnvironment{.project = std::move(chosen->project),
                           .envs = std::move(chosen->envs),
                           .env = std::move(chosenEnv),
                           .key = std::move(*key),
                           .link = std::move(chosen->target.linkPath)};
}

// Each part is sanitized on its own, since names come from the server and the path from disk.
std::string linkNotice(std::string_view workspace, std::string_view project, std::string_view environment,
                       std::string_view link) {
  return "brindlekeep: using " + text::sanitize(workspace) + " / " + text::sanitize(project) + " / " +
         text::sanitize(environment) + " from " + text::sanitize(link);
}

void announce(const OpenedEnvironment& o, std::ostream& out) {
  // The link is empty when a flag, or a token's only environment, decided; then nothing is
  // printed.
  if (o.link.empty()) return;
  out << linkNotice(o.project.workspace(), o.project.Name, o.env.Name, o.link) << "\n";
}

}  // namespace bk::session

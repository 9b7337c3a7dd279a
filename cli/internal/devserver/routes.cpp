/*
 * Turns a parsed request into a response by matching its path and acting on the in-memory world.
 * Paths under the API prefix are split into segments and matched against shapes; downloads and web
 * pages are tried after that. Sign-in routes need no session, machine routes need a machine token,
 * and the remaining API routes look up a session user and check membership before touching data.
 * Lists are built in full and then cut into pages, and handlers change the world in place, so a
 * request must not run alongside another on the same world.
 */
#include "devserver/routes.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/wire.h"
#include "encoding/base64.h"

namespace bk::devserver {
namespace {

constexpr std::string_view kAPI = "/api/";

// Keeps empty segments: "projects/" gives "projects" and "", and an empty path gives one empty
// segment. The result therefore has at least one element, which api() relies on when it reads
// seg[0]. The views point into the caller's path and must not outlive it.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path = path.substr(slash + 1);
  }
}

bool is(const std::vector<std::string_view>& seg, std::initializer_list<std::string_view> shape) {
  if (seg.size() != shape.size()) return false;
  size_t i = 0;
  for (std::string_view want : shape) {
    // "*" accepts any single segment, even an empty one, so handlers still have to look the id up.
    if (want != "*" && seg[i] != want) return false;
    ++i;
  }
  return true;
}

template <class T>
Response json(int status, const T& value) {
  return respond(status, json::encode(value));
}

Response notFound(std::string_view what) {
  return errorReply(404, "not_found", std::string(what) + " not found");
}
Response unauthorized() { return errorReply(401, "unauthorized", "missing or unknown token"); }
Response badRequest(std::string_view message) { return errorReply(400, "invalid_request", message); }
Response conflict(std::string_view code, std::string_view message) { return errorReply(409, code, message); }

// One page of `all`: the "limit" and "cursor" query members, the cursor being the offset.
template <class T>
std::optional<std::pair<std::vector<T>, std::optional<std::string>>> pageOf(std::vector<T> all,
                                                                            const Request& req,
                                                                            const World& world,
                                                                            size_t fallback) {
  size_t limit = fallback;
  const std::string limit_text = req.param("limit");
  if (!limit_text.empty()) {
    size_t asked = 0;
    auto [end, ec] = std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), asked);
    // A limit that is zero, malformed or followed by other characters, such as "10x", is ignored
    // in favour of the fallback rather than refused.
    if (ec == std::errc() && end == limit_text.data() + limit_text.size() && asked > 0) limit = asked;
  }
  // A max_page_size of zero or less means no cap.
  if (world.max_page_size > 0) limit = std::min(limit, static_cast<size_t>(world.max_page_size));
  size_t offset = 0;
  const std::string cursor = req.param("cursor");
  if (!cursor.empty()) {
    auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), offset);
    // Unlike a bad limit, a bad cursor is an error. An offset equal to the size is accepted and
    // gives an empty last page.
    if (ec != std::errc() || end != cursor.data() + cursor.size() || offset > all.size()) return std::nullopt;
  }
  const size_t stop = std::min(all.size(), offset + limit);
  std::vector<T> page(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(offset)),
                      std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(stop)));
  std::optional<std::string> next;
  // With three elements and a limit of 2, the first page covers 0 to 2 and hands out cursor "2";
  // the second covers 2 to 3 and has no cursor, which tells the client to stop.
  if (stop < all.size()) next = std::to_string(stop);
  return std::make_pair(std::move(page), std::move(next));
}

// Writes the role only when the user is found, so a caller's string keeps its earlier value
// otherwise.
bool isMember(const Project& project, const std::string& user_id, std::string* role = nullptr) {
  for (const ProjectMember& m : project.members) {
    if (m.user_id == user_id) {
      if (role != nullptr) *role = m.role;
      return true;
    }
  }
  return false;
}

wire::Item wireItem(const StoredItem& item) {
  return {item.id, item.key_version, item.data_key_version, item.wrapped_key, item.ciphertext, item.revision};
}

Response itemsPage(const World& world, const Environment& env, const Request& req) {
  std::vector<wire::Item> all;
  for (const StoredItem& item : env.items) all.push_back(wireItem(item));
  auto page = pageOf(std::move(all), req, world, 200);
  if (!page) return badRequest("invalid cursor");
  return json(200, wire::ItemPage{std::move(page->first), std::move(page->second)});
}

// --- sign-in ---

Response createLogin(World& world, const Request& req) {
  wire::LoginCreate body;
  if (!json::decode(req.body, body)) return badRequest("the body is not a sign-in request");
  auto key = encoding::decodeBase64(body.publicKey, encoding::Base64::kStandard);
  // The length is checked on the decoded bytes: "AAAA" is valid base64 but decodes to three bytes
  // and is refused.
  if (!key || key->size() != 32) return badRequest("publicKey must be a 32-byte X25519 key in base64");
  const LoginRequest& login = world.newLogin(body.publicKey, body.deviceName);
  return json(201, wire::LoginStart{login.id, login.poll_token, login.expires_at});
}

// Checks run from the request's existence to the poll token to its state, so a caller without the
// right token learns nothing about approval or expiry.
Response pollLogin(World& world, const Request& req, std::string_view id) {
  LoginRequest* login = world.login(id);
  if (login == nullptr) return notFound("sign-in request");
  wire::LoginPoll body;
  if (!json::decode(req.body, body)) return badRequest("the body is not a poll");
  if (body.pollToken != login->poll_token) return errorReply(403, "forbidden", "wrong poll token");
  if (login->approved_user.empty()) {
    // Expiry is tested only while nobody has approved, so a request approved in time can still be
    // collected later.
    if (std::chrono::system_clock::now() >= login->expires) {
      return errorReply(410, "expired", "this sign-in request has expired");
    }
    if (!world.auto_approve_user.empty()) {
      if (Status s = world.approveLogin(login->id, UserRef{world.auto_approve_user}); !s) {
        return errorReply(500, "approval_failed", s.error().message());
      }
    }
  }
  // Reads the field again because the automatic approval above may just have filled it, which lets
  // a single poll both approve and deliver.
  if (login->approved_user.empty()) return json(200, wire::LoginPending{});
  if (login->delivered) return errorReply(410, "used", "this sign-in request was already completed");
  // Marks the request before the reply is built, so the session token and sealed keys are handed
  // out for one poll only and later polls get 410.
  login->delivered = true;
  const User& user = world.user(UserRef{login->approved_user});
  return json(200, wire::LoginApproved{"approved",
                                       login->session_token,
                                       login->sealed,
                                       {user.id, user.email, user.name},
                                       {user.identity.PublicKey, user.identity.SigningPublicKey,
                                        user.identity.KeyBindingSignature}});
}

Response logout(World& world, const Request& req) {
  auto it = world.sessions.find(req.bearer());
  if (req.bearer().empty() || it == world.sessions.end()) return unauthorized();
  world.sessions.erase(it);
  return respond(204, "");
}

// --- projects, environments, organizations ---

Response listProjects(World& world, const User& user, const Request& req) {
  std::vector<wire::Project> all;
  // Walks the separate order list so that positions stay stable between requests; offset cursors
  // depend on that. Each id in it must exist in the projects map, since at() throws otherwise.
  for (const std::string& id : world.project_order) {
    const Project& p = world.projects.at(id);
    std::string role;
    if (!isMember(p, user.id, &role)) continue;
    wire::Project out{p.id,   p.name,
                      p.slug, p.organization_id,
                      "",     p.organization_id.empty(),
                      role,   static_cast<int64_t>(p.members.size())};
    // A project whose organization is not found, such as a personal one, keeps the empty name set
    // above.
    if (auto org = world.organizations.find(p.organization_id); org != world.organizations.end()) {
      out.organizationName = org->second.name;
    }
    all.push_back(std::move(out));
  }
  auto page = pageOf(std::move(all), req, world, 100);
  if (!page) return badRequest("invalid cursor");
  return json(200, wire::ProjectPage{std::move(page->first), std::move(page->second)});
}

Response ProjectEnvironments(World& world, const User& user, std::string_view project_id) {
  auto found = world.projects.find(std::string(project_id));
  std::string role;
  // An unknown project and one the user does not belong to get the same answer, so the reply does
  // not disclose that the project exists.
  if (found == world.projects.end() || !isMember(found->second, user.id, &role)) return notFound("project");
  const Project& project = found->second;

  wire::ProjectEnvironments out;
  out.canManage = role == "owner" || role == "admin";
  if (auto org = world.organizations.find(project.organization_id); org != world.organizations.end()) {
    out.organization = {org->second.id, org->second.key_version};
  }
  for (const std::string& env_id : project.environments) {
    const Environment& env = world.environments.at(env_id);
    wire::Environment e{env.id,
                        env.name,
                        env.slug,
                        env.key_version,
                        env.rotation_required,
                        static_cast<int64_t>(env.items.size()),
                        {},
                        std::nullopt,
                        std::nullopt};
    if (auto grant = env.grants.find(user.id); grant != env.grants.end()) {
      const StoredGrant& g = grant->second;
      e.myGrant = wire::Grant{g.key_version, g.granted_by, g.granter_key, g.grant};
      // A grant gives read and write. An escrow without a grant gives read alone, and with neither
      // the list stays empty. The grant has to be handled first, because the escrow branch looks
      // at whether access is still empty.
      e.access = {"read", "write"};
    }
    if (env.escrow) {
      e.escrow = wire::Escrow{env.escrow->org_key_version, env.escrow->sealed_by, env.escrow->sealer_key,
                              env.escrow->grant};
      if (e.access.empty()) e.access = {"read"};
    }
    out.environments.push_back(std::move(e));
  }
  for (const ProjectMember& m : project.members) {
    auto u = world.users.find(m.user_id);
    // Members without a user record are left out, so this list can be shorter than the project's
    // member list.
    if (u == world.users.end()) continue;
    const vault::Identity& id = u->second.identity;
    out.people.push_back({id.UserID, id.PublicKey, id.SigningPublicKey, id.KeyBindingSignature,
                          u->second.name, u->second.email});
  }
  return json(200, out);
}

Response OrgDetail(World& world, const User& user, std::string_view org_id) {
  auto found = world.organizations.find(std::string(org_id));
  if (found == world.organizations.end()) return notFound("organization");
  const Organization& org = found->second;
  // Membership of the organization itself counts here; belonging to one of its projects is not
  // enough.
  if (std::find(org.members.begin(), org.members.end(), user.id) == org.members.end())
    return notFound("organization");
  wire::OrgDetail out;
  out.organization = {org.id, org.name, org.key_version, org.wrapped_private_key};
  // A member without a stored key still gets the organization, with myKey left unset.
  if (auto key = org.member_keys.find(user.id); key != org.member_keys.end()) {
    out.myKey = wire::MemberKey{key->second.granted_by, key->second.granter_key, key->second.grant};
  }
  return json(200, out);
}

// --- items ---

Environment* memberEnvironment(World& world, const User& user, std::string_view env_id) {
  auto env = world.environments.find(std::string(env_id));
  if (env == world.environments.end()) return nullptr;
  auto project = world.projects.find(env->second.project_id);
  if (project == world.projects.end() || !isMember(project->second, user.id)) return nullptr;
  return &env->second;
}

// An empty item_id means create, otherwise the named item is replaced. Every check comes before
// the first change, so a refused write leaves both the items and the history as they were.
Response writeItem(Environment& env, const Request& req, std::string_view item_id) {
  wire::ItemWrite body;
  if (!json::decode(req.body, body)) return badRequest("the body is not an item");
  if (body.id.empty() || body.wrappedKey.empty() || body.ciphertext.empty() || body.nameIndex.empty()) {
    return badRequest("id, wrappedKey, ciphertext and nameIndex are required");
  }
  // Refuses items encrypted under an older or newer key version, so a client that missed a
  // rotation has to fetch the current key first.
  if (body.keyVersion != env.key_version) {
    return conflict("stale_key_version", "items must be written under the current environment key");
  }
  StoredItem fresh{body.id,         body.keyVersion, body.keyVersion, body.wrappedKey,
                   body.ciphertext, body.nameIndex,  body.revision};
  if (item_id.empty()) {
    if (env.item(body.id) != nullptr) return conflict("item_exists", "an item with this id exists");
    if (body.revision != 1) return conflict("revision_mismatch", "a new item starts at revision 1");
    env.items.push_back(fresh);
    return json(201, wireItem(fresh));
  }
  if (body.id != item_id) return badRequest("the body's id differs from the path");
  StoredItem* stored = env.item(item_id);
  if (stored == nullptr) return notFound("item");
  // Guards against lost updates: with revision 1 stored, only revision 2 is accepted. Of two
  // clients that both read revision 1 and write 2, the second finds 2 stored and gets a conflict.
  if (body.revision != stored->revision + 1)
    return conflict("revision_mismatch", "the item has changed since");
  // The old record must be copied to the history before the assignment overwrites it.
  env.history.push_back(*stored);
  *stored = fresh;
  return json(200, wireItem(fresh));
}

Response deleteItem(Environment& env, std::string_view item_id) {
  auto it =
      std::find_if(env.items.begin(), env.items.end(), [&](const StoredItem& i) { return i.id == item_id; });
  if (it == env.items.end()) return notFound("item");
  // The copy has to come before erase, which invalidates the iterator. Deletion asks for no
  // revision, unlike a replacement.
  env.history.push_back(*it);
  env.items.erase(it);
  return respond(204, "");
}

// --- machine tokens ---

Response machineEnvironments(World& world, const MachineTokenRecord& token) {
  wire::MachineAccess out;
  if (auto p = world.projects.find(token.project_id); p != world.projects.end()) {
    out.project = {p->second.id, p->second.name, p->second.slug};
  }
  out.token = {token.id, token.name, token.creator_id};
  for (const MachineChain& chain : token.chains) {
    auto env = world.environments.find(chain.environment_id);
    // Chains whose environment no longer exists are skipped instead of failing the whole reply.
    if (env == world.environments.end()) continue;
    out.environments.push_back(
        {env->second.id, env->second.name, env->second.slug, env->second.key_version, chain.steps});
  }
  return json(200, out);
}

Response api(World& world, const Request& req, const std::vector<std::string_view>& seg) {
  const std::string& m = req.method;
  // These routes come before any session lookup because a client signing in has no session yet;
  // logout checks its bearer itself.
  if (is(seg, {"cli", "logins"}))
    return m == "POST" ? createLogin(world, req) : errorReply(405, "method_not_allowed", "");
  if (is(seg, {"cli", "logins", "*", "poll"})) {
    return m == "POST" ? pollLogin(world, req, seg[2]) : errorReply(405, "method_not_allowed", "");
  }
  if (is(seg, {"auth", "logout"}))
    return m == "POST" ? logout(world, req) : errorReply(405, "method_not_allowed", "");

  // Every path under "machine" is answered inside this block, so a session token is never
  // considered for it. The token is checked before the method and the route, so an unknown token
  // gets 401 even on a path that does not exist.
  if (seg[0] == "machine") {
    MachineTokenRecord* token = world.machineTokenFor(req.bearer());
    if (token == nullptr) return errorReply(401, "unknown_token", "this token is not known");
    if (m != "GET") return errorReply(405, "method_not_allowed", "");
    if (is(seg, {"machine", "environments"})) return machineEnvironments(world, *token);
    if (is(seg, {"machine", "environments", "*", "items"})) {
      // The environment must appear in one of the token's chains; being in the same project is not
      // enough.
      const bool opens = std::any_of(token->chains.begin(), token->chains.end(),
                                     [&](const MachineChain& c) { return c.environment_id == seg[2]; });
      auto env = world.environments.find(std::string(seg[2]));
      if (!opens || env == world.environments.end()) return notFound("environment");
      return itemsPage(world, env->second, req);
    }
    return notFound("route");
  }

  // The lookup happens once, but each route tests the result itself, so an unknown path falls
  // through to 404 instead of 401 when there is no session.
  const User* user = world.sessionUser(req.bearer());
  if (is(seg, {"projects", ""}) || is(seg, {"projects"})) {
    if (user == nullptr) return unauthorized();
    return m == "GET" ? listProjects(world, *user, req) : errorReply(405, "method_not_allowed", "");
  }
  if (is(seg, {"projects", "*", "environments"})) {
    if (user == nullptr) return unauthorized();
    return m == "GET" ? ProjectEnvironments(world, *user, seg[1]) : errorReply(405, "method_not_allowed", "");
  }
  if (is(seg, {"orgs", "*"})) {
    if (user == nullptr) return unauthorized();
    return m == "GET" ? OrgDetail(world, *user, seg[1]) : errorReply(405, "method_not_allowed", "");
  }
  if (is(seg, {"environments", "*", "items"}) || is(seg, {"environments", "*", "items", "*"})) {
    if (user == nullptr) return unauthorized();
    Environment* env = memberEnvironment(world, *user, seg[1]);
    if (env == nullptr) return notFound("environment");
    // A negative counter means writes are unlimited. Starting from 2, two writes go through and
    // the third gets 503. The count drops before the write is examined, so a write that is then
    // refused still uses one up, while reads and deletes do not.
    if ((m == "POST" || m == "PUT") && world.item_writes_left >= 0) {
      if (world.item_writes_left == 0) return errorReply(503, "unavailable", "the service is unavailable");
      --world.item_writes_left;
    }
    if (seg.size() == 3) {
      if (m == "GET") return itemsPage(world, *env, req);
      if (m == "POST") return writeItem(*env, req, "");
    } else {
      if (m == "PUT") return writeItem(*env, req, seg[3]);
      if (m == "DELETE") return deleteItem(*env, seg[3]);
    }
    // Reached when neither branch above has a handler for the method, for example POST on a single
    // item.
    return errorReply(405, "method_not_allowed", "");
  }
  return notFound("route");
}

Response download(const World& world, std::string_view name) {
  auto file = world.downloads.find(std::string(name));
  if (file == world.downloads.end()) return respond(404, "not found\n", "text/plain");
  return respond(200, file->second, "application/octet-stream");
}

}  // namespace

Response route(World& world, const Request& req) {
  const std::string_view path = req.path;
  // The prefix ends in a slash, so a bare "/api" is not treated as an API call and goes on to the
  // page lookup.
  if (path.starts_with(kAPI)) return api(world, req, split(path.substr(kAPI.size())));
  if (path.starts_with("/downloads/")) {
    if (req.method != "GET") return respond(405, "method not allowed\n", "text/plain");
    // The rest of the path is used whole as the key, so a download name may itself contain
    // slashes.
    return download(world, path.substr(std::string_view("/downloads/").size()));
  }
  if (std::optional<Response> page = webPage(world, req)) return *page;
  return respond(404, "not found\n", "text/plain");
}

}  // namespace bk::devserver

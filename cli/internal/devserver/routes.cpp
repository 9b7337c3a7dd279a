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

std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path = path.substr(slash + 1);
  }
}

bool Is(const std::vector<std::string_view>& seg, std::initializer_list<std::string_view> shape) {
  if (seg.size() != shape.size()) return false;
  size_t i = 0;
  for (std::string_view want : shape) {
    if (want != "*" && seg[i] != want) return false;
    ++i;
  }
  return true;
}

template <class T>
Response Json(int status, const T& value) {
  return Respond(status, json::Encode(value));
}

Response NotFound(std::string_view what) {
  return ErrorReply(404, "not_found", std::string(what) + " not found");
}
Response Unauthorized() { return ErrorReply(401, "unauthorized", "missing or unknown token"); }
Response BadRequest(std::string_view message) { return ErrorReply(400, "invalid_request", message); }
Response Conflict(std::string_view code, std::string_view message) { return ErrorReply(409, code, message); }

// One page of `all`: the "limit" and "cursor" query members, the cursor being the offset.
template <class T>
std::optional<std::pair<std::vector<T>, std::optional<std::string>>> PageOf(std::vector<T> all,
                                                                            const Request& req,
                                                                            const World& world,
                                                                            size_t fallback) {
  size_t limit = fallback;
  const std::string limit_text = req.Param("limit");
  if (!limit_text.empty()) {
    size_t asked = 0;
    auto [end, ec] = std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), asked);
    if (ec == std::errc() && end == limit_text.data() + limit_text.size() && asked > 0) limit = asked;
  }
  if (world.max_page_size > 0) limit = std::min(limit, static_cast<size_t>(world.max_page_size));
  size_t offset = 0;
  const std::string cursor = req.Param("cursor");
  if (!cursor.empty()) {
    auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), offset);
    if (ec != std::errc() || end != cursor.data() + cursor.size() || offset > all.size()) return std::nullopt;
  }
  const size_t stop = std::min(all.size(), offset + limit);
  std::vector<T> page(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(offset)),
                      std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(stop)));
  std::optional<std::string> next;
  if (stop < all.size()) next = std::to_string(stop);
  return std::make_pair(std::move(page), std::move(next));
}

bool IsMember(const Project& project, const std::string& user_id, std::string* role = nullptr) {
  for (const ProjectMember& m : project.members) {
    if (m.user_id == user_id) {
      if (role != nullptr) *role = m.role;
      return true;
    }
  }
  return false;
}

wire::Item WireItem(const StoredItem& item) {
  return {item.id, item.key_version, item.data_key_version, item.wrapped_key, item.ciphertext, item.revision};
}

Response ItemsPage(const World& world, const Environment& env, const Request& req) {
  std::vector<wire::Item> all;
  for (const StoredItem& item : env.items) all.push_back(WireItem(item));
  auto page = PageOf(std::move(all), req, world, 200);
  if (!page) return BadRequest("invalid cursor");
  return Json(200, wire::ItemPage{std::move(page->first), std::move(page->second)});
}

// --- sign-in ---

Response CreateLogin(World& world, const Request& req) {
  wire::LoginCreate body;
  if (!json::Decode(req.body, body)) return BadRequest("the body is not a sign-in request");
  auto key = encoding::DecodeBase64(body.publicKey, encoding::Base64::kStandard);
  if (!key || key->size() != 32) return BadRequest("publicKey must be a 32-byte X25519 key in base64");
  const LoginRequest& login = world.NewLogin(body.publicKey, body.deviceName);
  return Json(201, wire::LoginStart{login.id, login.poll_token, login.expires_at});
}

Response PollLogin(World& world, const Request& req, std::string_view id) {
  LoginRequest* login = world.login(id);
  if (login == nullptr) return NotFound("sign-in request");
  wire::LoginPoll body;
  if (!json::Decode(req.body, body)) return BadRequest("the body is not a poll");
  if (body.pollToken != login->poll_token) return ErrorReply(403, "forbidden", "wrong poll token");
  if (login->approved_user.empty()) {
    if (std::chrono::system_clock::now() >= login->expires) {
      return ErrorReply(410, "expired", "this sign-in request has expired");
    }
    if (!world.auto_approve_user.empty()) {
      if (Status s = world.ApproveLogin(login->id, UserRef{world.auto_approve_user}); !s) {
        return ErrorReply(500, "approval_failed", s.error().message());
      }
    }
  }
  if (login->approved_user.empty()) return Json(200, wire::LoginPending{});
  if (login->delivered) return ErrorReply(410, "used", "this sign-in request was already completed");
  login->delivered = true;
  const User& user = world.user(UserRef{login->approved_user});
  return Json(200, wire::LoginApproved{"approved",
                                       login->session_token,
                                       login->sealed,
                                       {user.id, user.email, user.name},
                                       {user.identity.PublicKey, user.identity.SigningPublicKey,
                                        user.identity.KeyBindingSignature}});
}

Response Logout(World& world, const Request& req) {
  auto it = world.sessions.find(req.Bearer());
  if (req.Bearer().empty() || it == world.sessions.end()) return Unauthorized();
  world.sessions.erase(it);
  return Respond(204, "");
}

// --- projects, environments, organizations ---

Response ListProjects(World& world, const User& user, const Request& req) {
  std::vector<wire::Project> all;
  for (const std::string& id : world.project_order) {
    const Project& p = world.projects.at(id);
    std::string role;
    if (!IsMember(p, user.id, &role)) continue;
    wire::Project out{p.id,   p.name,
                      p.slug, p.organization_id,
                      "",     p.organization_id.empty(),
                      role,   static_cast<int64_t>(p.members.size())};
    if (auto org = world.organizations.find(p.organization_id); org != world.organizations.end()) {
      out.organizationName = org->second.name;
    }
    all.push_back(std::move(out));
  }
  auto page = PageOf(std::move(all), req, world, 100);
  if (!page) return BadRequest("invalid cursor");
  return Json(200, wire::ProjectPage{std::move(page->first), std::move(page->second)});
}

Response ProjectEnvironments(World& world, const User& user, std::string_view project_id) {
  auto found = world.projects.find(std::string(project_id));
  std::string role;
  if (found == world.projects.end() || !IsMember(found->second, user.id, &role)) return NotFound("project");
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
    if (u == world.users.end()) continue;
    const vault::Identity& id = u->second.identity;
    out.people.push_back({id.UserID, id.PublicKey, id.SigningPublicKey, id.KeyBindingSignature,
                          u->second.name, u->second.email});
  }
  return Json(200, out);
}

Response OrgDetail(World& world, const User& user, std::string_view org_id) {
  auto found = world.organizations.find(std::string(org_id));
  if (found == world.organizations.end()) return NotFound("organization");
  const Organization& org = found->second;
  if (std::find(org.members.begin(), org.members.end(), user.id) == org.members.end())
    return NotFound("organization");
  wire::OrgDetail out;
  out.organization = {org.id, org.name, org.key_version, org.wrapped_private_key};
  if (auto key = org.member_keys.find(user.id); key != org.member_keys.end()) {
    out.myKey = wire::MemberKey{key->second.granted_by, key->second.granter_key, key->second.grant};
  }
  return Json(200, out);
}

// --- items ---

Environment* MemberEnvironment(World& world, const User& user, std::string_view env_id) {
  auto env = world.environments.find(std::string(env_id));
  if (env == world.environments.end()) return nullptr;
  auto project = world.projects.find(env->second.project_id);
  if (project == world.projects.end() || !IsMember(project->second, user.id)) return nullptr;
  return &env->second;
}

Response WriteItem(Environment& env, const Request& req, std::string_view item_id) {
  wire::ItemWrite body;
  if (!json::Decode(req.body, body)) return BadRequest("the body is not an item");
  if (body.id.empty() || body.wrappedKey.empty() || body.ciphertext.empty() || body.nameIndex.empty()) {
    return BadRequest("id, wrappedKey, ciphertext and nameIndex are required");
  }
  if (body.keyVersion != env.key_version) {
    return Conflict("stale_key_version", "items must be written under the current environment key");
  }
  StoredItem fresh{body.id,         body.keyVersion, body.keyVersion, body.wrappedKey,
                   body.ciphertext, body.nameIndex,  body.revision};
  if (item_id.empty()) {
    if (env.item(body.id) != nullptr) return Conflict("item_exists", "an item with this id exists");
    if (body.revision != 1) return Conflict("revision_mismatch", "a new item starts at revision 1");
    env.items.push_back(fresh);
    return Json(201, WireItem(fresh));
  }
  if (body.id != item_id) return BadRequest("the body's id differs from the path");
  StoredItem* stored = env.item(item_id);
  if (stored == nullptr) return NotFound("item");
  if (body.revision != stored->revision + 1)
    return Conflict("revision_mismatch", "the item has changed since");
  env.history.push_back(*stored);
  *stored = fresh;
  return Json(200, WireItem(fresh));
}

Response DeleteItem(Environment& env, std::string_view item_id) {
  auto it =
      std::find_if(env.items.begin(), env.items.end(), [&](const StoredItem& i) { return i.id == item_id; });
  if (it == env.items.end()) return NotFound("item");
  env.history.push_back(*it);
  env.items.erase(it);
  return Respond(204, "");
}

// --- machine tokens ---

Response MachineEnvironments(World& world, const MachineTokenRecord& token) {
  wire::MachineAccess out;
  if (auto p = world.projects.find(token.project_id); p != world.projects.end()) {
    out.project = {p->second.id, p->second.name, p->second.slug};
  }
  out.token = {token.id, token.name, token.creator_id};
  for (const MachineChain& chain : token.chains) {
    auto env = world.environments.find(chain.environment_id);
    if (env == world.environments.end()) continue;
    out.environments.push_back(
        {env->second.id, env->second.name, env->second.slug, env->second.key_version, chain.steps});
  }
  return Json(200, out);
}

Response Api(World& world, const Request& req, const std::vector<std::string_view>& seg) {
  const std::string& m = req.method;
  if (Is(seg, {"cli", "logins"}))
    return m == "POST" ? CreateLogin(world, req) : ErrorReply(405, "method_not_allowed", "");
  if (Is(seg, {"cli", "logins", "*", "poll"})) {
    return m == "POST" ? PollLogin(world, req, seg[2]) : ErrorReply(405, "method_not_allowed", "");
  }
  if (Is(seg, {"auth", "logout"}))
    return m == "POST" ? Logout(world, req) : ErrorReply(405, "method_not_allowed", "");

  if (seg[0] == "machine") {
    MachineTokenRecord* token = world.MachineTokenFor(req.Bearer());
    if (token == nullptr) return ErrorReply(401, "unknown_token", "this token is not known");
    if (m != "GET") return ErrorReply(405, "method_not_allowed", "");
    if (Is(seg, {"machine", "environments"})) return MachineEnvironments(world, *token);
    if (Is(seg, {"machine", "environments", "*", "items"})) {
      const bool opens = std::any_of(token->chains.begin(), token->chains.end(),
                                     [&](const MachineChain& c) { return c.environment_id == seg[2]; });
      auto env = world.environments.find(std::string(seg[2]));
      if (!opens || env == world.environments.end()) return NotFound("environment");
      return ItemsPage(world, env->second, req);
    }
    return NotFound("route");
  }

  const User* user = world.SessionUser(req.Bearer());
  if (Is(seg, {"projects", ""}) || Is(seg, {"projects"})) {
    if (user == nullptr) return Unauthorized();
    return m == "GET" ? ListProjects(world, *user, req) : ErrorReply(405, "method_not_allowed", "");
  }
  if (Is(seg, {"projects", "*", "environments"})) {
    if (user == nullptr) return Unauthorized();
    return m == "GET" ? ProjectEnvironments(world, *user, seg[1]) : ErrorReply(405, "method_not_allowed", "");
  }
  if (Is(seg, {"orgs", "*"})) {
    if (user == nullptr) return Unauthorized();
    return m == "GET" ? OrgDetail(world, *user, seg[1]) : ErrorReply(405, "method_not_allowed", "");
  }
  if (Is(seg, {"environments", "*", "items"}) || Is(seg, {"environments", "*", "items", "*"})) {
    if (user == nullptr) return Unauthorized();
    Environment* env = MemberEnvironment(world, *user, seg[1]);
    if (env == nullptr) return NotFound("environment");
    if (seg.size() == 3) {
      if (m == "GET") return ItemsPage(world, *env, req);
      if (m == "POST") return WriteItem(*env, req, "");
    } else {
      if (m == "PUT") return WriteItem(*env, req, seg[3]);
      if (m == "DELETE") return DeleteItem(*env, seg[3]);
    }
    return ErrorReply(405, "method_not_allowed", "");
  }
  return NotFound("route");
}

Response Download(const World& world, std::string_view name) {
  auto file = world.downloads.find(std::string(name));
  if (file == world.downloads.end()) return Respond(404, "not found\n", "text/plain");
  return Respond(200, file->second, "application/octet-stream");
}

}  // namespace

Response Route(World& world, const Request& req) {
  const std::string_view path = req.path;
  if (path.starts_with(kAPI)) return Api(world, req, Split(path.substr(kAPI.size())));
  if (path.starts_with("/downloads/")) {
    if (req.method != "GET") return Respond(405, "method not allowed\n", "text/plain");
    return Download(world, path.substr(std::string_view("/downloads/").size()));
  }
  if (std::optional<Response> page = WebPage(world, req)) return *page;
  return Respond(404, "not found\n", "text/plain");
}

}  // namespace bk::devserver

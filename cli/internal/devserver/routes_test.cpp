// The service's operations, driven over loopback with the program's own API client.
#include "devserver/routes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "api/client.h"
#include "devserver/server.h"
#include "devserver/wire.h"
#include "encoding/base64.h"
#include "vault/device.h"
#include "vault/grants.h"
#include "vault/identity.h"
#include "vault/item.h"
#include "vault/machine.h"

namespace bk::devserver {
namespace {

// Gives each test a running server over a small world: Alice owns an organization with two
// projects and has a personal one, while Bob is a member of one project only. Tests call the
// service through the real client and inspect or alter the same world directly through
// server.world().
class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes settings that may be present in the developer's shell, so the tests run in the same
    // environment everywhere.
    unsetenv("BRINDLEKEEP_CF_ACCESS_CLIENT_ID");
    unsetenv("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET");
    World& w = server.world();
    alice = w.addUser("alice@example.test", "Alice");
    bob = w.addUser("bob@example.test");
    acme = w.addOrganization("Acme", alice);
    // The order of creation matters: later tests read projects and environments by position,
    // expecting Web first and Side third.
    web = w.addProject("Web", acme);
    api_project = w.addProject("API", acme);
    side = w.addPersonalProject("Side", alice);
    w.addProjectMember(web, bob);
    prod = w.addEnvironment(web, "production");
    // This environment gets no grant, escrow or items, so tests can compare it with production,
    // which has all three.
    dev = w.addEnvironment(web, "development");
    w.Grant(prod, alice, alice);
    w.Escrow(prod, alice);
    w.addItem(prod, "ONE", "1");
    w.addItem(prod, "TWO", "2");
    w.addItem(prod, "THREE", "3");
    ASSERT_TRUE(server.start());
  }

  // Creates a session directly in the world, which skips the sign-in routes and gives the client a
  // usable token at once.
  api::Client as(const UserRef& user) {
    return api::newClient(server.URL(), server.world().SignIn(user), "test");
  }

  Server server;
  UserRef alice, bob;
  OrgRef acme;
  ProjectRef web, api_project, side;
  EnvRef prod, dev;
};

// Follows one sign-in from creation through pending, approval and delivery to logout, using the
// same poll path throughout.
TEST_F(RoutesTest, SignInDeliversTheSealedKeysOnce) {
  const PrivateKey device = vault::newDeviceKey();
  const PublicKeyBytes device_public = vault::x25519PublicKey(device.get());
  api::Client client = api::newClient(server.URL(), "", "test");

  wire::LoginCreate create{Base64(device_public), "laptop"};
  wire::LoginStart start;
  ASSERT_TRUE(client.call("POST", "/cli/logins", &create, &start));
  EXPECT_EQ(server.world().login(start.id)->device_name, "laptop");
  EXPECT_FALSE(start.expiresAt.empty());

  const std::string poll_path = "/cli/logins/" + start.id + "/poll";
  wire::LoginPoll poll{start.pollToken};
  wire::LoginApproved result;
  // The pending reply is read into the approved type, so the status text is what tells the two
  // apart.
  api::Reply r = client.call("POST", poll_path, &poll, &result);
  ASSERT_TRUE(r);
  EXPECT_EQ(result.status, "pending");

  wire::LoginPoll wrong{"nope"};
  // The wrong token is tried while the request is still open, so the 403 comes from the token
  // check and not from the request's state.
  EXPECT_EQ(client.call("POST", poll_path, &wrong, &result).status, 403);
  EXPECT_EQ(client.call("POST", "/cli/logins/" + newID() + "/poll", &poll, &result).status, 404);

  ASSERT_TRUE(server.Edit([&](World& w) { return w.approveLogin(start.id, alice); }));
  r = client.call("POST", poll_path, &poll, &result);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(result.status, "approved");
  EXPECT_EQ(result.user.id, alice.id);
  EXPECT_EQ(result.user.email, "alice@example.test");

  // The box is bound to the request id as well as the device key, so both are needed to open it.
  Result<SecretBytes> opened = vault::openDeviceKeys(device.get(), start.id, result.sealed);
  ASSERT_TRUE(opened) << opened.error().message();
  // Uses only what the reply delivered, which shows that a new device can unlock the vault without
  // reading anything else from the server.
  Result<vault::Vault> unlocked = vault::unlockWithPrivateKeys(
      result.user.id, *opened,
      {result.keys.publicKey, result.keys.signingPublicKey, result.keys.keyBindingSignature});
  ASSERT_TRUE(unlocked) << unlocked.error().message();

  EXPECT_EQ(client.call("POST", poll_path, &poll, &result).status, 410);  // delivered once

  // The session token works until it is logged out.
  api::Client session = api::newClient(server.URL(), result.token, "test");
  EXPECT_TRUE(session.call("GET", "/projects/?limit=1", nullptr, nullptr));
  EXPECT_EQ(session.call("POST", "/auth/logout", nullptr, nullptr).status, 204);
  EXPECT_EQ(session.call("GET", "/projects/?limit=1", nullptr, nullptr).status, 401);
}

// Covers the two ways a sign-in ends without a person approving it: automatic approval on the
// first poll, and expiry.
TEST_F(RoutesTest, SignInApprovesAtOnceOrExpires) {
  api::Client client = api::newClient(server.URL(), "", "test");
  wire::LoginCreate create{Base64(vault::x25519PublicKey(vault::newDeviceKey().get())), ""};
  // Valid base64 that decodes to three bytes, so it gets past decoding and fails the 32-byte
  // check.
  wire::LoginCreate bad{"AAAA", ""};
  EXPECT_EQ(client.call("POST", "/cli/logins", &bad, nullptr).status, 400);

  server.world().auto_approve_user = bob.id;
  wire::LoginStart start;
  ASSERT_TRUE(client.call("POST", "/cli/logins", &create, &start));
  wire::LoginPoll poll{start.pollToken};
  wire::LoginApproved result;
  // One poll is enough here, because the handler approves the request and then delivers it in the
  // same call.
  ASSERT_TRUE(client.call("POST", "/cli/logins/" + start.id + "/poll", &poll, &result));
  EXPECT_EQ(result.status, "approved");
  EXPECT_EQ(result.user.id, bob.id);

  server.world().auto_approve_user.clear();
  // A negative lifetime makes the new request expired from the start, so the test does not have to
  // wait.
  server.world().login_lifetime = std::chrono::seconds(-1);
  ASSERT_TRUE(client.call("POST", "/cli/logins", &create, &start));
  poll.pollToken = start.pollToken;
  api::Reply r = client.call("POST", "/cli/logins/" + start.id + "/poll", &poll, &result);
  EXPECT_EQ(r.status, 410);
  // A fatal check, since the next line dereferences this pointer.
  ASSERT_NE(r.error().as<api::Error>(), nullptr);
  EXPECT_EQ(r.error().as<api::Error>()->Code, "expired");
}

TEST_F(RoutesTest, ProjectsArePagedAndLimitedToMembers) {
  // The server's cap overrides the 100 that the client asks for below, so Alice's three projects
  // arrive as pages of two and one.
  server.world().max_page_size = 2;
  api::Client client = as(alice);
  std::vector<wire::Project> seen;
  int pages = 0;
  Status s = client.each("/projects/", 100, [&](std::string_view page) -> Status {
    ++pages;
    wire::ProjectPage p;
    if (Status d = json::decode(page, p); !d) return d;
    seen.insert(seen.end(), p.projects.begin(), p.projects.end());
    return ok();
  });
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(pages, 2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "Web");
  EXPECT_EQ(seen[0].organizationId, acme.id);
  EXPECT_EQ(seen[0].organizationName, "Acme");
  EXPECT_EQ(seen[0].role, "owner");
  // Counts Alice, who owns the project, and Bob, who was added to it in SetUp.
  EXPECT_EQ(seen[0].memberCount, 2);
  EXPECT_FALSE(seen[0].personal);
  EXPECT_EQ(seen[2].slug, "side");
  EXPECT_TRUE(seen[2].personal);
  EXPECT_EQ(seen[2].organizationId, "");

  wire::ProjectPage bobs;
  // Bob belongs to Web alone, so his single result fits under the cap of 2 and no cursor follows.
  ASSERT_TRUE(as(bob).call("GET", "/projects/?limit=100", nullptr, &bobs));
  ASSERT_EQ(bobs.projects.size(), 1u);
  EXPECT_EQ(bobs.projects[0].id, web.id);
  EXPECT_EQ(bobs.projects[0].role, "member");
  EXPECT_FALSE(bobs.nextCursor.has_value());

  EXPECT_EQ(api::newClient(server.URL(), "", "test").call("GET", "/projects/", nullptr, nullptr).status, 401);
  // The offset 99 lies past Alice's three projects, so it is refused instead of giving an empty
  // page.
  EXPECT_EQ(client.call("GET", "/projects/?cursor=99", nullptr, nullptr).status, 400);
}

// Checks what a project's environments carry for the asking user, then proves that the served
// grant really opens the environment key.
TEST_F(RoutesTest, EnvironmentsCarryGrantsEscrowsAndPeople) {
  wire::ProjectEnvironments answer;
  ASSERT_TRUE(as(alice).call("GET", "/projects/" + web.id + "/environments", nullptr, &answer));
  EXPECT_TRUE(answer.canManage);
  EXPECT_EQ(answer.organization.id, acme.id);
  EXPECT_EQ(answer.organization.keyVersion, 1);
  ASSERT_EQ(answer.environments.size(), 2u);
  const wire::Environment& p = answer.environments[0];
  EXPECT_EQ(p.slug, "production");
  EXPECT_EQ(p.itemCount, 3);
  ASSERT_TRUE(p.myGrant.has_value());
  EXPECT_EQ(p.myGrant->grantedBy, alice.id);
  EXPECT_EQ(p.myGrant->granterKey, server.world().user(alice).identity.SigningPublicKey);
  ASSERT_TRUE(p.escrow.has_value());
  EXPECT_EQ(p.escrow->orgKeyVersion, 1);
  // The development environment has neither, and the optional fields must be absent rather than
  // filled with empty values.
  EXPECT_FALSE(answer.environments[1].myGrant.has_value());
  EXPECT_FALSE(answer.environments[1].escrow.has_value());
  ASSERT_EQ(answer.people.size(), 2u);
  // People follow the project's member order, with Alice first and Bob second.
  EXPECT_EQ(answer.people[1].userId, bob.id);
  EXPECT_EQ(answer.people[1].email, "bob@example.test");
  EXPECT_EQ(answer.people[1].signingPublicKey, server.world().user(bob).identity.SigningPublicKey);

  // The grant served opens with alice's keys.
  const User& a = server.world().user(alice);
  // Unlocks Alice's vault from the world's own copy of her private keys, so this test does not
  // depend on the sign-in flow.
  Result<vault::Vault> v = vault::unlockWithPrivateKeys(
      a.id, vault::asBytes(a.private_keys_document),
      {a.identity.PublicKey, a.identity.SigningPublicKey, a.identity.KeyBindingSignature});
  ASSERT_TRUE(v);
  Result<SecretBytes> key = v->openEnvironmentGrant(a.identity, p.id, p.keyVersion, p.myGrant->grant.Sealed,
                                                    p.myGrant->grant.Signature);
  ASSERT_TRUE(key) << key.error().message();
  // Comparing with the world's key shows that the grant carries the right key and not merely one
  // that opens without error.
  EXPECT_TRUE(*key == server.world().environment(prod).key());

  wire::ProjectEnvironments personal;
  ASSERT_TRUE(as(alice).call("GET", "/projects/" + side.id + "/environments", nullptr, &personal));
  EXPECT_EQ(personal.organization.id, "");
  // Bob gets 404 and not 403, the same answer as for a project that does not exist.
  EXPECT_EQ(as(bob).call("GET", "/projects/" + side.id + "/environments", nullptr, nullptr).status, 404);
}

TEST_F(RoutesTest, OrganizationDetailHasTheMembersTeamKey) {
  wire::OrgDetail detail;
  ASSERT_TRUE(as(alice).call("GET", "/orgs/" + acme.id, nullptr, &detail));
  EXPECT_EQ(detail.organization.id, acme.id);
  EXPECT_EQ(detail.organization.keyVersion, 1);
  EXPECT_TRUE(detail.organization.wrappedPrivateKey.has_value());
  ASSERT_TRUE(detail.myKey.has_value());
  EXPECT_EQ(detail.myKey->grantedBy, alice.id);
  // Bob is in a project of the organization but not a member of it.
  EXPECT_EQ(as(bob).call("GET", "/orgs/" + acme.id, nullptr, nullptr).status, 404);

  // Strips the key material but leaves Alice a member, so the request must still succeed with both
  // optional fields absent.
  server.world().organization(acme).member_keys.clear();
  server.world().organization(acme).wrapped_private_key.reset();
  wire::OrgDetail bare;
  ASSERT_TRUE(as(alice).call("GET", "/orgs/" + acme.id, nullptr, &bare));
  EXPECT_FALSE(bare.myKey.has_value());
  EXPECT_FALSE(bare.organization.wrappedPrivateKey.has_value());
}

// Reads items over several pages, runs a series of writes against the revision rules, and then
// checks deletion and what ends up in the history.
TEST_F(RoutesTest, ItemsAreListedWrittenAndDeletedByRevision) {
  api::Client client = as(alice);
  const Environment& env = server.world().environment(prod);
  const std::string items = "/environments/" + env.id + "/items";
  // Three items with a cap of 2 need two pages, so the name list below also shows that the cursor
  // neither skips nor repeats an item.
  server.world().max_page_size = 2;
  std::vector<std::string> names;
  ASSERT_TRUE(client.each(items, 200, [&](std::string_view page) -> Status {
    wire::ItemPage p;
    if (Status d = json::decode(page, p); !d) return d;
    for (const wire::Item& item : p.items) {
      Result<vault::ItemData> data = vault::decryptItem(env.key(), env.id, item.keyVersion, item.id,
                                                        item.revision, item.wrappedKey, item.ciphertext);
      if (!data) return data.error();
      names.push_back(data->Name);
    }
    return ok();
  }));
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO", "THREE"}));

  // Encrypts a real item under the environment's current key; the revision and key version are
  // parameters so that a step can claim wrong ones.
  auto body = [&](const std::string& id, int64_t revision, int64_t key_version) {
    Result<vault::EncryptedItem> e =
        vault::encryptItemWithKey(env.key(), env.id, key_version, id, revision, "NEW", "v", "");
    return wire::ItemWrite{e->Ciphertext, id, key_version, e->NameIndex, revision, e->WrappedKey};
  };
  const std::string id = newID();
  struct Step {
    std::string method;
    std::string path;
    wire::ItemWrite write;
    int status;
  };
  // The steps share one server and depend on their order. The first two are refused and store
  // nothing, the third creates revision 1, and repeating it conflicts. Revision 3 is then refused
  // because 2 is expected, and 2 is accepted. The last step names one id in the path and another
  // in the body, which gives 400 before the item is looked up.
  const Step steps[] = {
      {"POST", items, body(id, 2, 1), 409},  // a new item starts at revision 1
      {"POST", items, body(id, 1, 2), 409},  // not the current key version
      {"POST", items, body(id, 1, 1), 201},           {"POST", items, body(id, 1, 1), 409},  // exists
      {"PUT", items + "/" + id, body(id, 3, 1), 409},  // skips a revision
      {"PUT", items + "/" + id, body(id, 2, 1), 200}, {"PUT", items + "/" + newID(), body(id, 3, 1), 400},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.method + " " + std::to_string(s.write.revision));
    EXPECT_EQ(client.call(s.method, s.path, &s.write, nullptr).status, s.status);
  }
  const StoredItem* stored = server.world().environment(prod).item(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->revision, 2);
  // Only the accepted replacement has put a record in the history; creating an item and refused
  // writes add none.
  EXPECT_EQ(server.world().environment(prod).history.size(), 1u);

  EXPECT_EQ(client.call("DELETE", items + "/" + id, nullptr, nullptr).status, 204);
  EXPECT_EQ(client.call("DELETE", items + "/" + id, nullptr, nullptr).status, 404);
  EXPECT_EQ(server.world().environment(prod).item(id), nullptr);
  // The successful delete added the second record, while the repeated delete found nothing and
  // added none.
  EXPECT_EQ(server.world().environment(prod).history.size(), 2u);

  // Someone outside the project sees no environment at all.
  const UserRef eve = server.world().addUser("eve@example.test");
  EXPECT_EQ(as(eve).call("GET", items, nullptr, nullptr).status, 404);
}

// Takes a token from its text form to an opened environment key, then checks the limits of what it
// can reach.
TEST_F(RoutesTest, MachineTokensSeeTheirEnvironmentsAndItems) {
  const IssuedToken ci = server.world().issueMachineToken(web, alice, {prod});
  Result<vault::MachineToken> token = vault::parseMachineToken(ci.text);
  ASSERT_TRUE(token);
  // The client sends the derived bearer value, not the token text, which contains the secret
  // itself.
  api::Client client = api::newClient(server.URL(), token->AuthToken, "test");

  wire::MachineAccess access;
  ASSERT_TRUE(client.call("GET", "/machine/environments", nullptr, &access));
  EXPECT_EQ(access.project.id, web.id);
  EXPECT_EQ(access.token.id, ci.ref.id);
  EXPECT_EQ(access.token.name, "ci");
  EXPECT_EQ(access.token.creatorId, alice.id);
  ASSERT_EQ(access.environments.size(), 1u);
  const wire::MachineEnvironment& e = access.environments[0];
  // The ids come from the reply because the chain's bindings include them; opening with a
  // different token, creator or environment id would not match what was sealed.
  Result<SecretBytes> key =
      token->openEnvironment(access.token.id, access.token.creatorId, e.id, e.keyVersion, e.chain);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_TRUE(*key == server.world().environment(prod).key());

  wire::ItemPage page;
  ASSERT_TRUE(client.call("GET", "/machine/environments/" + prod.id + "/items?limit=10", nullptr, &page));
  EXPECT_EQ(page.items.size(), 3u);
  // This environment is in the same project, but the token was issued for production only and has
  // no chain for it.
  EXPECT_EQ(client.call("GET", "/machine/environments/" + dev.id + "/items", nullptr, nullptr).status, 404);
  // A machine token is not a session, and a session is not a machine token.
  EXPECT_EQ(client.call("GET", "/projects/", nullptr, nullptr).status, 401);
  EXPECT_EQ(as(alice).call("GET", "/machine/environments", nullptr, nullptr).status, 401);
}

// A hook that returns a response replaces the service's own answer, and one that returns nothing
// lets the request continue to the routes.
TEST_F(RoutesTest, HooksAnswerFirstAndFallThroughToTheWorld) {
  int asked = 0;
  // The hook is registered under the full path with "/api", whereas the client's calls leave that
  // prefix out.
  server.override("GET", "/api/orgs/" + acme.id, [&](const Request&) -> std::optional<Response> {
    // The first request gets 503; from the second on the hook steps aside, so the same call then
    // succeeds.
    return ++asked == 1 ? std::optional(errorReply(503, "busy", "try later")) : std::nullopt;
  });
  api::Client client = as(alice);
  client.Retry.attempts = 1;  // the hook's 503 comes back as it was answered
  api::Reply r = client.call("GET", "/orgs/" + acme.id, nullptr, nullptr);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.error().message(), client.BaseURL + " (or a proxy in front of it) answered 503: try later");
  EXPECT_TRUE(client.call("GET", "/orgs/" + acme.id, nullptr, nullptr));

  // A record's served id can differ from the key that finds it.
  server.Edit([&](World& w) { w.project(web).id = "not-a-uuid"; });
  wire::ProjectPage page;
  ASSERT_TRUE(client.call("GET", "/projects/", nullptr, &page));
  EXPECT_EQ(page.projects[0].id, "not-a-uuid");
}

// Calls route() directly on a local world, with no server or network, so nothing else touches the
// world and no lock is involved.
TEST(Pages, DownloadsAndTheApprovalPage) {
  World world;
  const UserRef alice = world.addUser("alice@example.test");
  // The length is given explicitly because the content has a zero byte in the middle, where
  // construction from a plain C string would stop. The body comparison below then shows that
  // binary content is served whole.
  world.downloads["manifest.json"] = std::string("{\"version\":\"1.2\"}\0bytes", 22);

  // Fills in the request fields the way the tests need them: the path stops at the first "?", and
  // the query stays empty when there is none.
  auto get = [&](std::string target, std::string method = "GET", std::string body = "") {
    Request r;
    r.method = std::move(method);
    r.target = target;
    const size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.body = std::move(body);
    return route(world, r);
  };
  Response file = get("/downloads/manifest.json");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, world.downloads["manifest.json"]);
  EXPECT_EQ(get("/downloads/manifest.json.sig").status, 404);
  EXPECT_EQ(get("/downloads/manifest.json", "POST").status, 405);

  const PrivateKey device = vault::newDeviceKey();
  const PublicKeyBytes device_public = vault::x25519PublicKey(device.get());
  const std::string id = world.newLogin(Base64(device_public), "<laptop>").id;
  Response page = get("/cli?request=" + id);
  EXPECT_EQ(page.status, 200);
  // The page must show the code derived from the device's public key, so a person can compare it
  // with the one on the device.
  EXPECT_NE(page.body.find(vault::deviceCode(device_public)), std::string::npos);
  // The device name is supplied by the client, so the page must escape it before putting it into
  // HTML.
  EXPECT_NE(page.body.find("&lt;laptop&gt;"), std::string::npos);
  EXPECT_EQ(get("/cli?request=" + newID()).status, 404);

  EXPECT_EQ(get("/cli/approve", "POST", "request=" + id).status, 200);
  // Alice is the only user in this world, and the approval is recorded for her although the
  // request names no user.
  EXPECT_EQ(world.login(id)->approved_user, alice.id);
  // A second approval of the same request is a conflict and does not approve it again.
  EXPECT_EQ(get("/cli/approve", "POST", "request=" + id).status, 409);
  EXPECT_EQ(get("/dashboard").status, 200);
  EXPECT_EQ(get("/nowhere").status, 404);
}

}  // namespace
}  // namespace bk::devserver

/*
 * Seeds the demo world, serves it, and reads it back through the client and the vault, first as
 * the machine token and then as the signed-in user. On the token's path each step feeds the next:
 * the parsed text gives the bearer token, the access reply gives the ids and the key chain, the
 * chain gives the environment key, and that key opens the items page by page.
 */
#include "devserver/demo.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "devserver/server.h"
#include "devserver/wire.h"
#include "vault/item.h"
#include "vault/machine.h"

namespace bk::devserver {
namespace {

// The demo token reads the production secrets through the service, as `export` would.
TEST(Demo, TokenOpensProductionThroughTheService) {
  World world;
  const Demo demo = seedDemo(world);
  // The world now belongs to the server and is reached through server.world(); the references in
  // demo are still used with it below.
  Server server(std::move(world));
  ASSERT_TRUE(server.start());

  Result<vault::MachineToken> token = vault::parseMachineToken(demo.token.text);
  ASSERT_TRUE(token);
  api::Client client = api::newClient(server.URL(), token->AuthToken, "test");
  wire::MachineAccess access;
  ASSERT_TRUE(client.call("GET", "/machine/environments", nullptr, &access));
  // The team's project also has a development environment, which this token must not list.
  ASSERT_EQ(access.environments.size(), 1u);
  const wire::MachineEnvironment& env = access.environments[0];
  EXPECT_EQ(env.slug, "production");
  Result<SecretBytes> key =
      token->openEnvironment(access.token.id, access.token.creatorId, env.id, env.keyVersion, env.chain);
  ASSERT_TRUE(key) << key.error().message();

  std::vector<std::string> secrets;
  ASSERT_TRUE(
      client.each("/machine/environments/" + env.id + "/items", 200, [&](std::string_view raw) -> Status {
        wire::ItemPage page;
        if (Status s = json::decode(raw, page); !s) return s;
        for (const wire::Item& item : page.items) {
          Result<vault::ItemData> data = vault::decryptItem(*key, env.id, item.keyVersion, item.id,
                                                            item.revision, item.wrappedKey, item.ciphertext);
          if (!data) return data.error();
          secrets.push_back(data->Name);
        }
        return ok();
      }));
  // Vector equality also checks the count and the order in which the pages delivered the items.
  EXPECT_EQ(secrets, (std::vector<std::string>{"DATABASE_URL", "API_KEY", "SENTRY_DSN"}));

  // The demo user sees both projects; the web pages act for them.
  EXPECT_EQ(server.world().web_user, demo.user.id);
  api::Client user = api::newClient(server.URL(), server.world().SignIn(demo.user), "test");
  wire::ProjectPage projects;
  ASSERT_TRUE(user.call("GET", "/projects/?limit=100", nullptr, &projects));
  ASSERT_EQ(projects.projects.size(), 2u);
  EXPECT_EQ(projects.projects[0].slug, "web-app");
  EXPECT_EQ(projects.projects[1].slug, "side-project");
}

}  // namespace
}  // namespace bk::devserver

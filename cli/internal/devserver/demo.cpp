/*
 * Fills a World with one fixed set of demo data and returns the references to it in a Demo. The
 * order follows the data: users come first, then the team, its project and environments, since
 * each call takes what earlier ones returned.
 */
#include "devserver/demo.h"

namespace bk::devserver {

Demo seedDemo(World& world) {
  Demo d;
  d.user = world.addUser("demo@example.test", "Demo User");
  d.teammate = world.addUser("sam@example.test", "Sam Teammate");
  world.web_user = d.user.id;

  d.team = world.addOrganization("Demo Team", d.user);
  world.addMember(d.team, d.teammate, d.user);

  d.web = world.addProject("Web App", d.team);
  d.web_development = world.addEnvironment(d.web, "development");
  d.web_production = world.addEnvironment(d.web, "production");
  // Both members are granted both environments, while the side project below is granted to its
  // owner alone.
  for (const UserRef& member : {d.user, d.teammate}) {
    world.Grant(d.web_development, member, d.user);
    world.Grant(d.web_production, member, d.user);
  }
  // Only the production environment is escrowed.
  world.Escrow(d.web_production, d.user);
  world.addItem(d.web_development, "DATABASE_URL", "postgres://localhost:5432/web_dev");
  world.addItem(d.web_development, "API_KEY", "dev-key-1234", "local testing key");
  world.addItem(d.web_development, "FEATURE_FLAGS", "beta,search");
  world.addItem(d.web_production, "DATABASE_URL", "postgres://db.internal:5432/web");
  world.addItem(d.web_production, "API_KEY", "prod-key-9876");
  world.addItem(d.web_production, "SENTRY_DSN", "https://public@sentry.example.test/1");

  d.side = world.addPersonalProject("Side Project", d.user);
  d.side_development = world.addEnvironment(d.side, "development");
  world.Grant(d.side_development, d.user, d.user);
  world.addItem(d.side_development, "GREETING", "hello from the side project");

  // The token is issued for the production environment only, not for development.
  d.token = world.issueMachineToken(d.web, d.user, {d.web_production}, "demo-ci");
  return d;
}

}  // namespace bk::devserver

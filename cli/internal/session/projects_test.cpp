// Name-or-id matching, the identifier checks over the server's answers, environment lookup and
// people's labels.
#include "session/projects.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace bk::session {
namespace {

// The ids contain hex letters, so changing their case gives a text that is still a UUID but no
// longer equals the id.
constexpr char kA[] = "a0000000-0000-4000-8000-00000000000a";
constexpr char kB[] = "b0000000-0000-4000-8000-00000000000b";
constexpr char kC[] = "c0000000-0000-4000-8000-00000000000c";

// Sets the three fields pick is given here; the rest keep their defaults.
Project project(std::string id, std::string slug, std::string name) {
  Project p;
  p.ID = std::move(id);
  p.Slug = std::move(slug);
  p.Name = std::move(name);
  return p;
}

TEST(Pick, IdThenSlugThenNameWithCaseFolding) {
  // The texts collide across fields on purpose: "web" is a slug once and a name twice, "backend"
  // and "ops" are each both a slug and a name. A reference that fell through to the wrong test
  // would therefore return another id.
  const std::vector<Project> list = {
      project(kA, "web", "Backend"),
      project(kB, kA, "Web"),  // its slug is the other one's id
      project(kC, "straße", "ΣΊΣΥΦΟΣ"),
      project("d0000000-0000-4000-8000-00000000000d", "backend", "Ops"),
      project("e0000000-0000-4000-8000-00000000000e", "ops", "web"),
  };
  struct Case {
    std::string reference;
    std::vector<std::string> want;  // ids in list order
  } cases[] = {
      {kA, {kA}},                                             // the id test wins over B's slug
      {"A0000000-0000-4000-8000-00000000000A", {kB}},         // ids are exact; B's slug folds
      {"WEB", {kA}},                                          // slug before E's name "web" and B's "Web"
      {"Backend", {"d0000000-0000-4000-8000-00000000000d"}},  // D's slug before A's name
      {"OPS", {"e0000000-0000-4000-8000-00000000000e"}},
      {"STRASSE", {}},    // simple folding: ß does not become ss
      {"STRAẞE", {kC}},   // capital sharp s folds to ß
      {"σίσυφος", {kC}},  // final sigma folds like sigma
      {"web ", {}},       // no trimming
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // Ids are collected in the order pick returns them, so the comparison covers list order as
    // well as membership.
    for (const Project* p : pick(c.reference, list, &Project::ID, &Project::Slug, &Project::Name))
      got.push_back(p->ID);
    EXPECT_EQ(got, c.want) << c.reference;
  }
}

// No id or slug equals "same", so the name test decides, and all three spellings must come back
// rather than the first alone.
TEST(Pick, ReturnsEveryMatchOfTheDecidingTest) {
  const std::vector<Project> list = {project(kA, "x", "Same"), project(kB, "y", "same"),
                                     project(kC, "z", "SAME")};
  std::vector<std::string> got;
  for (const Project* p : pick("same", list, &Project::ID, &Project::Slug, &Project::Name))
    got.push_back(p->ID);
  EXPECT_EQ(got, (std::vector<std::string>{kA, kB, kC}));
}

// Aborts on a fixture that does not decode, since gtest's fatal assertions need a function
// returning void and this one returns the answer.
ProjectEnvironments answer(std::string_view json) {
  ProjectEnvironments envs;
  if (!json::decode(json, envs)) std::abort();
  return envs;
}

TEST(ProjectEnvironments, ValidateChecksEveryIdentifierOfTheAnswer) {
  // Holds one id in each place validate looks: organization, environment, granter, sealer and
  // person. The cases below break one of them at a time.
  const std::string ok = std::string(R"({"organization":{"id":")") + kA +
                         R"(","keyVersion":2},"environments":[{"id":")" + kB +
                         R"(","myGrant":{"grantedBy":")" + kC + R"("},"escrow":{"sealedBy":")" + kA +
                         R"("}}],"people":[{"userId":")" + kC + R"(","email":"c@example.test"}]})";
  EXPECT_TRUE(answer(ok).validate());
  EXPECT_TRUE(answer(R"({"organization":{"id":""},"environments":[],"people":[]})").validate());
  // With no organization its id stays empty, and null must leave the two optionals unset; a grant
  // created with an empty GrantedBy would fail here.
  EXPECT_TRUE(answer(R"({"environments":[{"id":")" + std::string(kB) + R"(","myGrant":null,"escrow":null}]})")
                  .validate());

  // Each pair is the broken text, then the valid text it replaces. Key and value are matched
  // together because kA and kC both occur twice in the answer. The second case is one character
  // short of a UUID, the fourth wraps one in braces.
  for (const auto& [bad, good] : std::vector<std::pair<std::string, std::string>>{
           {R"("id":"personal")", std::string(R"("id":")") + kA + "\""},
           {R"("id":"b0000000-0000-4000-8000-00000000000")", std::string(R"("id":")") + kB + "\""},
           {R"("grantedBy":"")", std::string(R"("grantedBy":")") + kC + "\""},
           {R"("sealedBy":"{a0000000-0000-4000-8000-00000000000a}")",
            std::string(R"("sealedBy":")") + kA + "\""},
           {R"("userId":"c")", std::string(R"("userId":")") + kC + "\""},
       }) {
    std::string text = ok;
    // If the valid text were no longer in the fixture, find would return npos and replace would
    // throw, so a stale pair cannot pass unnoticed.
    text.replace(text.find(good), good.size(), bad);
    Status s = answer(text).validate();
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(s.error().message(), "the server returned an invalid identifier") << bad;
  }
}

TEST(ProjectEnvironments, FindPointsIntoTheAnswer) {
  ProjectEnvironments envs;
  // The second and third names differ in case alone, which sets up the ambiguous "Production"
  // case; their slugs differ, so those stay unique.
  for (auto [id, slug, name] : {std::tuple{kA, "dev", "Development"}, std::tuple{kB, "prod", "Production"},
                                std::tuple{kC, "prod-eu", "production"}}) {
    Environment e;
    e.ID = id;
    e.Slug = slug;
    e.Name = name;
    envs.Environments.push_back(e);
  }
  Result<const Environment*> dev = envs.find("DEV");
  ASSERT_TRUE(dev);
  // Compares addresses, not ids: a copy with equal fields would fail.
  EXPECT_EQ(*dev, &envs.Environments[0]);
  Result<const Environment*> byID = envs.find(kC);
  ASSERT_TRUE(byID);
  EXPECT_EQ(*byID, &envs.Environments[2]);

  // In the third case sanitizing turns the newline into a backslash and an n, then quoting escapes
  // both the double quote and that backslash, hence the doubled backslash in the message.
  // "Production" equals no slug, so the names decide and two of them fold to it.
  struct Case {
    std::string reference;
    std::string want;
  } cases[] = {
      {"",
       "choose an environment with --env, or link this directory with `brindlekeep link --project P --env "
       "E`. You have access to: dev, prod, prod-eu"},
      {"staging",
       "no environment called \"staging\" that you have access to. You have access to: dev, prod, prod-eu"},
      {"st\"ag\ning",
       "no environment called \"st\\\"ag\\\\ning\" that you have access to. You have access to: dev, prod, "
       "prod-eu"},
      {"Production", "\"Production\" matches more than one environment: use its id from `brindlekeep envs`"},
  };
  for (const Case& c : cases) {
    Result<const Environment*> got = envs.find(c.reference);
    ASSERT_FALSE(got) << c.reference;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// A reference that matches nothing lists what exists: short names (the name when there is none),
// terminal-safe, sorted, ten at most.
TEST(ProjectEnvironments, NotFoundListsWhatExists) {
  ProjectEnvironments envs;
  EXPECT_EQ(
      envs.find("prod").error().message(),
      "no environment called \"prod\" that you have access to. This project has no environment you can see");
  // Eleven entries, one over the limit, given out of order. The empty slug falls back to "Named",
  // whose capital N sorts before the lowercase letters, and the escape character in the "b" slug
  // shows as a question mark. Ten names run from "Named" to "j", leaving "k" as the "1 more". The
  // shared id does no harm, as "prod" matches nothing.
  for (const char* slug : {"k", "j", "i", "h", "g", "f", "e", "d", "c", "b\x1b[2J", ""}) {
    Environment e;
    e.ID = kA;
    e.Slug = slug;
    e.Name = "Named";
    envs.Environments.push_back(e);
  }
  EXPECT_EQ(
      envs.find("prod").error().message(),
      "no environment called \"prod\" that you have access to. You have access to: Named, b?[2J, c, d, e, f, "
      "g, h, i, j, and 1 more");
}

TEST(ProjectEnvironments, LabelIsEmailThenNameThenTheId) {
  // kA is listed twice to show that the first entry wins. kB has an empty e-mail, so the name is
  // used, with its tab shown as a space and its escape character as a question mark. kC is not
  // listed and comes back as the id.
  ProjectEnvironments envs = answer(std::string(R"({"people":[{"userId":")") + kA +
                                    R"(","email":"a@example.test","name":"A"},{"userId":")" + kB +
                                    R"(","email":"","name":"Bee\tB\u001b"},{"userId":")" + kA +
                                    R"(","email":"second@example.test"}]})");
  EXPECT_EQ(envs.label(kA), "a@example.test");
  EXPECT_EQ(envs.label(kB), "Bee B?");
  EXPECT_EQ(envs.label(kC), kC);
}

TEST(CheckIDs, FirstBadIdentifierFails) {
  EXPECT_TRUE(checkIDs({}));
  EXPECT_TRUE(checkIDs({kA, "A0000000-0000-4000-8000-00000000000A"}));
  // Just the plain dashed form passes: empty text, missing dashes, a urn prefix, a trailing space
  // and underscores are all refused. The good id in front makes the check go past the first
  // element to find the bad one.
  for (std::string_view bad :
       {"", "a0000000000040008000000000000000a", "urn:uuid:a0000000-0000-4000-8000-00000000000a",
        "a0000000-0000-4000-8000-00000000000a ", "a0000000_0000_4000_8000_00000000000a"}) {
    Status s = checkIDs({kA, bad});
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(s.error().message(), "the server returned an invalid identifier");
  }
}

}  // namespace
}  // namespace bk::session

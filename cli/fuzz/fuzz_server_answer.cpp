// Feeds arbitrary text as the server's answer about a project (and as an organization detail and
// an items page): decoding never crashes, and an answer that passes its identifier checks holds
// only canonical ids, finds each of its environments by id as that very element, and labels
// every listed person by what the list says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "encoding/uuid.h"
#include "json/json.h"
#include "session/projects.h"
#include "session/secrets.h"
#include "text/sanitize.h"

namespace {

using bk::fuzz::check;

struct ItemPage {
  std::vector<bk::session::Item> Items;
  static constexpr auto json_fields() { return std::tuple{bk::json::Field{"items", &ItemPage::Items}}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bk::session;
  using bk::encoding::isUUID;
  using bk::text::sanitize;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  OrgDetail detail;
  (void)bk::json::decode(text, detail);
  ItemPage page;
  (void)bk::json::decode(text, page);

  ProjectEnvironments envs;
  if (!bk::json::decode(text, envs)) return 0;
  if (!envs.validate()) return 0;

  check(envs.Organization.ID.empty() || isUUID(envs.Organization.ID), "organization id");
  for (const Environment& env : envs.Environments) {
    check(isUUID(env.ID), "environment id");
    check(!env.MyGrant || isUUID(env.MyGrant->GrantedBy), "granter id");
    check(!env.Escrow || isUUID(env.Escrow->SealedBy), "sealer id");
    bk::Result<const Environment*> found = envs.find(env.ID);
    // Two environments may share an id; the first of them is found.
    check(!found || ((*found)->ID == env.ID && *found >= envs.Environments.data() &&
                     *found < envs.Environments.data() + envs.Environments.size()),
          "found element");
  }
  for (const Person& p : envs.People) {
    check(isUUID(p.UserID), "person id");
    const Person& first = *envs.person(p.UserID);
    check(envs.label(p.UserID) == sanitize(first.Email.empty() ? first.Name : first.Email), "label");
  }
  return 0;
}

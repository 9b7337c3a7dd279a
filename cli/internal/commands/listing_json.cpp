/*
 * Turns listings into JSON: each writer hands its items, with a lambda that puts down one object's
 * members, to a shared template that adds the array and object brackets. The document is built
 * whole in memory and passed on in one call with a final line end, and the Status of that call is
 * the result. Members come out in the order of the lambda's calls, so reordering those changes the
 * output.
 */
#include "commands/listing_json.h"

#include "commands/export_format.h"
#include "json/writer.h"

namespace bk::commands {
namespace {

using json::Writer;

// The array `writeItem` fills, one object per call, as one document.
template <class Items, class WriteItem>
Status writeArray(std::ostream& out, const Items& items, WriteItem writeItem) {
  Writer w(Writer::Style::kIndented);
  w.beginArray();
  for (const auto& item : items) {
    w.beginObject();
    writeItem(w, item);
    w.endObject();
  }
  w.endArray();
  return writeDocument(out, w.take() + "\n");
}

}  // namespace

std::string_view accessOf(const session::Environment& e) {
  return e.MyGrant ? "granted" : "through team key";
}

Status writeProjectsJSON(std::ostream& out, std::span<const session::Project> projects) {
  return writeArray(out, projects, [](Writer& w, const session::Project& p) {
    w.member("id", p.ID);
    w.member("slug", p.Slug);
    w.member("name", p.Name);
    w.member("workspace", p.workspace());
    w.Key("personal");
    w.boolean(p.Personal);
    // An empty role is written as "team admin", so the member is present with a text either way.
    w.member("role", p.Role.empty() ? "team admin" : p.Role);
  });
}

Status writeEnvironmentsJSON(std::ostream& out, std::span<const session::Environment> environments) {
  return writeArray(out, environments, [](Writer& w, const session::Environment& e) {
    w.member("id", e.ID);
    w.member("slug", e.Slug);
    w.member("name", e.Name);
    w.Key("secrets");
    w.integer(e.ItemCount);
    w.member("access", accessOf(e));
    w.Key("keyNeedsReplacing");
    w.boolean(e.RotationRequired);
  });
}

Status writeTokenEnvironmentsJSON(std::ostream& out, const session::MachineAccess& machine) {
  return writeArray(out, machine.Environments, [&](Writer& w, const session::MachineEnvironment& e) {
    w.member("id", e.ID);
    w.member("slug", e.Slug);
    w.member("name", e.Name);
    w.member("access", "token");
    w.member("token", machine.Token.Name);
  });
}

Status writeSecretsJSON(std::ostream& out, std::span<const session::Secret> secrets, Values values) {
  return writeArray(out, secrets, [&](Writer& w, const session::Secret& s) {
    w.member("name", s.Name);
    // Hidden values leave the member out altogether, so a reader can tell a hidden value from an
    // empty one.
    if (values == Values::reveal) w.member("value", s.Value);
    w.member("note", s.Note);
  });
}

}  // namespace bk::commands

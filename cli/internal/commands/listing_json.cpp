#include "commands/listing_json.h"

#include "commands/export_format.h"
#include "json/writer.h"

namespace bk::commands {
namespace {

using json::Writer;

void member(Writer& w, std::string_view key, std::string_view value) {
  w.Key(key);
  w.string(value);
}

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
    member(w, "id", p.ID);
    member(w, "slug", p.Slug);
    member(w, "name", p.Name);
    member(w, "workspace", p.workspace());
    w.Key("personal");
    w.boolean(p.Personal);
    member(w, "role", p.Role.empty() ? "team admin" : p.Role);
  });
}

Status writeEnvironmentsJSON(std::ostream& out, std::span<const session::Environment> environments) {
  return writeArray(out, environments, [](Writer& w, const session::Environment& e) {
    member(w, "id", e.ID);
    member(w, "slug", e.Slug);
    member(w, "name", e.Name);
    w.Key("secrets");
    w.integer(e.ItemCount);
    member(w, "access", accessOf(e));
    w.Key("keyNeedsReplacing");
    w.boolean(e.RotationRequired);
  });
}

Status writeTokenEnvironmentsJSON(std::ostream& out, const session::MachineAccess& machine) {
  return writeArray(out, machine.Environments, [&](Writer& w, const session::MachineEnvironment& e) {
    member(w, "id", e.ID);
    member(w, "slug", e.Slug);
    member(w, "name", e.Name);
    member(w, "access", "token");
    member(w, "token", machine.Token.Name);
  });
}

Status writeSecretsJSON(std::ostream& out, std::span<const session::Secret> secrets, Values values) {
  return writeArray(out, secrets, [&](Writer& w, const session::Secret& s) {
    member(w, "name", s.Name);
    if (values == Values::reveal) member(w, "value", s.Value);
    member(w, "note", s.Note);
  });
}

}  // namespace bk::commands

// known-identities.json: per account (the pin scope, "server|userId"), the identity keys and key
// versions this device has already trusted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "errors/errors.h"
#include "json/json.h"

namespace bk::config {

// Every map is present in a record that LoadPins returns. An absent map (null in the file) can
// only come from another account's record, and is written back as null.
struct Pins {
  std::optional<std::map<std::string, std::string>> People;             // user id -> fingerprint
  std::optional<std::map<std::string, std::vector<std::string>>> Past;  // user id -> older ones
  std::optional<std::map<std::string, int64_t>> Orgs;                   // org id -> team-key version
  std::optional<std::map<std::string, int64_t>> Envs;                   // env id -> env-key version
  std::optional<std::map<std::string, std::string>> Keys;               // key entry -> check value

  bool operator==(const Pins&) const = default;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"people", &Pins::People}, json::Field{"past", &Pins::Past},
                      json::Field{"orgs", &Pins::Orgs}, json::Field{"envs", &Pins::Envs},
                      json::Field{"keys", &Pins::Keys}};
  }
};

using PinFile = std::map<std::string, Pins>;

// known-identities.json in the configuration directory.
Result<std::string> pinsPath();

// The whole file; empty when it does not exist or holds null. A file that does not decode gives
// "<path> is damaged: restore it from a backup, or delete it and compare fingerprints with your
// teammates again".
Result<PinFile> loadPinFile();

// The record of one account, with every map present. Never creates the file.
Result<Pins> loadPins(std::string_view scope);

// Stores this invocation's changes to one account's record, keeping every other account's record
// as the file holds it now. `loaded` is the record as this invocation read it and `record` as it
// is now; the file is read again just before the write, and what changed between the two is
// merged into the record found there, so that another invocation's save in between is not lost:
// a key version pin never goes down, a person's pin replaced there or here stays among their past
// keys, past keys and key checks of both are kept, and the checks this invocation dropped go.
// Returns the record as written.
Result<Pins> savePins(std::string_view scope, const Pins& loaded, const Pins& record);

// savePins of a record made from nothing: everything in it counts as a change.
Status savePins(std::string_view scope, const Pins& record);

}  // namespace bk::config

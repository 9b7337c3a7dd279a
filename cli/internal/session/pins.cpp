/*
 * Decides whether a key or a signer offered by the server may be used, judging by records kept on
 * this device. Opening a key takes three steps: guardKey checks its version before opening,
 * trustedSigner takes that answer and picks the identity to verify the grant with, and confirmKey
 * records the key afterwards. They share the pins held in the session, which loadPins reads once
 * and savePins merges back into the file. Refusals return before the pins are altered.
 */
#include "session/pins.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "encoding/uuid.h"
#include "vault/kdf.h"

namespace bk::session {
namespace {

// What differs between environment keys and team keys. The member pointer picks the version map,
// so the functions below are written once for both kinds.
struct KindRules {
  std::string_view name;   // prefix of its key entries
  std::string_view label;  // how messages call it
  std::optional<std::map<std::string, int64_t>> config::Pins::*versions;
};

KindRules rulesOf(KeyKind kind) {
  if (kind == KeyKind::environment) return {"envs", "environment", &config::Pins::Envs};
  return {"orgs", "team", &config::Pins::Orgs};
}

// Version 3 of environment ID is stored under "envs:ID:3". dropChecks parses this format, so the
// two must change together.
std::string keyEntry(const KindRules& kind, std::string_view id, int64_t version) {
  return std::string(kind.name) + ":" + std::string(id) + ":" + std::to_string(version);
}

// Returns a pointer into the map, or null when the key is absent; it must not be used after that
// entry is erased.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, std::string_view key) {
  const auto it = map.find(std::string(key));
  return it == map.end() ? nullptr : &it->second;
}

// Zero stands for a key never used here, which guardKey reports as not seen. Like the other
// readers below, this dereferences an optional map, so the pins must have come through loadPins.
int64_t storedVersion(const config::Pins& pins, const KindRules& kind, std::string_view id) {
  const int64_t* v = lookup(*(pins.*kind.versions), id);
  return v == nullptr ? 0 : *v;
}

std::string_view checkOf(const config::Pins& pins, std::string_view entry) {
  const std::string* v = lookup(*pins.Keys, entry);
  return v == nullptr ? std::string_view() : std::string_view(*v);
}

// Drops the check values of versions [from, to) of one key. Walks the stored entries rather than
// the range, which a lying server could make astronomically long.
void dropChecks(config::Pins& pins, const KindRules& kind, std::string_view id, int64_t from, int64_t to) {
  // The closing colon keeps an id from matching a longer one that begins with it. The map is
  // sorted, so all entries with this prefix lie side by side.
  const std::string prefix = std::string(kind.name) + ":" + std::string(id) + ":";
  std::map<std::string, std::string>& keys = *pins.Keys;
  for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.starts_with(prefix);) {
    const std::string_view digits = std::string_view(it->first).substr(prefix.size());
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Only the spelling keyEntry writes counts as a version: "03" parses as 3 but prints back as
    // "3", so that entry is left alone.
    const bool canonical =
        ec == std::errc() && end == digits.data() + digits.size() && std::to_string(v) == digits;
    it = canonical && v >= from && v < to ? keys.erase(it) : std::next(it);
  }
}

// The fallback is static so that a reference to it stays valid after the return.
const std::vector<std::string>& pastOf(const config::Pins& pins, std::string_view user) {
  static const std::vector<std::string> none;
  const std::vector<std::string>* past = lookup(*pins.Past, user);
  return past == nullptr ? none : *past;
}

std::string_view pinOf(const config::Pins& pins, std::string_view user) {
  const std::string* pin = lookup(*pins.People, user);
  return pin == nullptr ? std::string_view() : std::string_view(*pin);
}

vault::Identity ownIdentity(const Session& session) {
  const config::Keys& k = session.Creds.Keys;
  return {session.Creds.UserID, k.PublicKey, k.SigningPublicKey, k.KeyBindingSignature};
}

Error notYours() {
  return Error(
      "the server presented keys for your own account that are not yours: nothing was opened. Contact "
      "support, "
      "this should never happen");
}

Error leftProject() {
  return Error(
      "someone who shared this environment's key is no longer on the project: ask an admin to replace its "
      "key");
}

Error neverVerified() {
  return Error(
      "this key was shared using an identity this device has never verified, so it wasn't opened: ask "
      "someone who "
      "has access to share it with you again");
}

}  // namespace

std::string pinScope(const Session& session) { return session.Creds.Server + "|" + session.Creds.UserID; }

// The pointer leads to the session's own copy, so changes made through it are what savePins later
// writes. A failed load leaves session.pins empty, and the next call tries again.
Result<config::Pins*> loadPins(Session& session) {
  if (!session.pins) {
    Result<config::Pins> loaded = config::loadPins(pinScope(session));
    if (!loaded) return std::move(loaded).error();
    session.pins = std::move(*loaded);
    config::Pins& p = *session.pins;
    if (!p.People) p.People.emplace();
    if (!p.Past) p.Past.emplace();
    if (!p.Orgs) p.Orgs.emplace();
    if (!p.Envs) p.Envs.emplace();
    if (!p.Keys) p.Keys.emplace();
    // The baseline for savePins is copied after the missing maps were filled in, so those empty
    // maps do not differ between the two copies.
    session.pinsOnDisk = p;
  }
  return &*session.pins;
}

// Needs an earlier successful loadPins, since both copies are dereferenced unchecked.
Status savePins(Session& session) {
  // Another invocation may have saved since these were loaded: only what changed here is written
  // over what the file holds now.
  Result<config::Pins> written = config::savePins(pinScope(session), *session.pinsOnDisk, *session.pins);
  if (!written) return std::move(written).error();
  // Both copies take the merged result, so later decisions also respect what another invocation
  // saved. If this one confirmed version 4 while another saved 6, guardKey refuses version 5 from
  // now on.
  session.pins = *written;
  session.pinsOnDisk = std::move(*written);
  return ok();
}

Result<KeyUse> guardKey(Session& session, KeyKind kind, std::string_view id, int64_t version) {
  Result<config::Pins*> pins = loadPins(session);
  if (!pins) return std::move(pins).error();
  const KindRules rules = rulesOf(kind);
  const int64_t stored = storedVersion(**pins, rules, id);
  // An equal version passes. With 3 stored, version 2 is refused, 3 is seen and also confirmed if
  // its check value is recorded, and 4 is seen but not confirmed.
  if (version < stored) {
    return Error("the server offered an older " + std::string(rules.label) + " key (version " +
                 std::to_string(version) + ") than one this device already used (version " +
                 std::to_string(stored) + "): nothing was decrypted");
  }
  return KeyUse{.seen = stored > 0, .confirmed = !checkOf(**pins, keyEntry(rules, id, version)).empty()};
}

Status confirmKey(Session& session, KeyKind kind, std::string_view id, int64_t version,
                  std::span<const uint8_t> key) {
  Result<config::Pins*> loaded = loadPins(session);
  if (!loaded) return std::move(loaded).error();
  config::Pins& pins = **loaded;
  const KindRules rules = rulesOf(kind);
  const std::string check = vault::pinCheck(key);
  const std::string entry = keyEntry(rules, id, version);
  const int64_t stored = storedVersion(pins, rules, id);

  // A recorded check value is compared before anything is assigned, so a mismatch leaves the pins
  // in memory and on disk as they were.
  if (const std::string_view known = checkOf(pins, entry); !known.empty()) {
    if (known != check) {
      return Error(
          "the key the server offered is not the one this device used before at the same version: nothing "
          "was "
          "opened. Contact support, this should never happen");
    }
    if (stored >= version) return ok();  // nothing new to remember
  }
  (*pins.Keys)[entry] = check;
  // The stored version only rises. Going from 3 to 6 drops the checks of 3, 4 and 5, versions
  // guardKey will refuse from then on; the upper bound is exclusive, so the entry just written for
  // 6 stays.
  if (stored < version) {
    if (stored > 0) dropChecks(pins, rules, id, stored, version);
    (*(pins.*rules.versions))[std::string(id)] = version;
  }
  return savePins(session);
}

Result<vault::Identity> trusted(Session& session, const ProjectEnvironments& envs, std::string_view signer) {
  // 1. The signer must still be on the project: their listed key is all there is to judge by.
  const Person* person = envs.person(signer);
  if (person == nullptr) return leftProject();
  // 2.
  Result<config::Pins*> loaded = loadPins(session);
  if (!loaded) return std::move(loaded).error();
  config::Pins& pins = **loaded;
  // 3.
  Result<std::string> print = vault::fingerprint(person->SigningPublicKey);
  if (!print) return invalidIdentifier();
  // 4. The key trusted now, else the one trusted most recently.
  std::string reference(pinOf(pins, signer));
  // New past keys are appended, so the last one is the most recent. A listed key that matches it
  // is accepted below without becoming the current pin.
  if (reference.empty() && !pastOf(pins, signer).empty()) reference = pastOf(pins, signer).back();
  // 5. Trust on first use, silently.
  if (reference.empty()) {
    (*pins.People)[std::string(signer)] = *print;
    if (Status saved = savePins(session); !saved) return saved.error();
    return vault::Identity(*person);
  }
  // 6.
  if (*print == reference) return vault::Identity(*person);
  // 7.
  return IdentityChanged{envs.label(signer), reference, *print}.error();
}

Result<vault::Identity> trustedSigner(Session& session, const ProjectEnvironments& envs,
                                      std::string_view signer, std::string_view offered, KeyUse use) {
  // 1. Our own grants are judged by the keys saved at sign-in, never by the pins.
  if (signer == session.Creds.UserID) {
    // An empty offer is fine here because the saved identity is returned either way.
    if (!offered.empty() && offered != session.Creds.Keys.SigningPublicKey) return notYours();
    return ownIdentity(session);
  }
  // 2. No offered key: judged by the key the server lists for the signer.
  if (offered.empty()) return trusted(session, envs, signer);

  // 3. An offered key.
  // 3.1
  if (!encoding::isUUID(signer)) return invalidIdentifier();
  Result<std::string> print = vault::fingerprint(offered);
  if (!print) return invalidIdentifier();
  // Only a signing key was offered, so the public key and the binding signature stay empty.
  const vault::Identity offeredIdentity{std::string(signer), "", std::string(offered), ""};
  // 3.2
  Result<config::Pins*> loaded = loadPins(session);
  if (!loaded) return std::move(loaded).error();
  config::Pins& pins = **loaded;
  // This view and the reference below point into the pins. They are read only before the pins are
  // changed, because an assignment or a save may invalidate them.
  const std::string_view pin = pinOf(pins, signer);
  const std::vector<std::string>& past = pastOf(pins, signer);
  // 3.3 The key trusted now.
  if (*print == pin) return offeredIdentity;
  // 3.4 A superseded key: good again for a version already confirmed, or for a first open.
  if (std::find(past.begin(), past.end(), *print) != past.end() && (use.confirmed || !use.seen)) {
    // A past key on a newer version of a key already in use does not get here: with version 3
    // confirmed, version 4 falls through to the refusals below.
    return offeredIdentity;
  }
  // 3.5
  const Person* person = envs.person(signer);
  const bool listed = person != nullptr && person->SigningPublicKey == offered;
  const bool history = !pin.empty() || !past.empty();
  // 3.6 The server lists a key for someone we trust under another.
  if (listed && history) {
    // With no current pin, history means that past is not empty, so back() is valid.
    return IdentityChanged{envs.label(signer), std::string(pin.empty() ? std::string_view(past.back()) : pin),
                           *print}
        .error();
  }
  // 3.7 Never used this key: take the server's word and remember it.
  if (!use.seen) {
    // A listed signer has no history at this point, so no existing pin is overwritten. A key that
    // is not listed goes to the past keys and leaves the current pin untouched; if the server
    // later lists a different key, that counts as a changed identity.
    if (listed) {
      (*pins.People)[std::string(signer)] = *print;
    } else {
      (*pins.Past)[std::string(signer)].push_back(*print);
    }
    if (Status saved = savePins(session); !saved) return saved.error();
    return offeredIdentity;
  }
  // 3.8
  if (history || !listed) return neverVerified();
  // 3.9
  return IdentityChanged{envs.label(signer), "(never verified on this device)", *print}.error();
}

std::string IdentityChanged::message() const {
  return who + "'s identity key needs checking before this device uses it.\n  trusted before: " + was +
         "\n  offered now:    " + now +
         "\nNothing was decrypted or shared. Ask them (not by email) to read you the fingerprint from their "
         "dashboard, then run `brindlekeep trust EMAIL FINGERPRINT` with what they read out.";
}

// The record travels with the error, so a caller can read the label and both fingerprints without
// parsing the message.
Error IdentityChanged::error() const { return Error(kIdentityChanged, message()).withDetail(*this); }

}  // namespace bk::session

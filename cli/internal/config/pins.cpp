#include "config/pins.h"

#include <algorithm>
#include <chrono>

#include "config/dir.h"
#include "config/files.h"
#include "config/path.h"
#include "sys/errno_error.h"
#include "sys/file_lock.h"

namespace bk::config {
namespace {

constexpr std::string_view kFileName = "known-identities.json";
constexpr std::string_view kLockName = "known-identities.lock";
// Long enough for any save of another invocation; a stuck holder ends with a clear error.
constexpr std::chrono::seconds kLockPatience{10};

template <class M>
void presentIfAbsent(std::optional<M>& map) {
  if (!map) map.emplace();
}

template <class V>
const V* find(const std::optional<std::map<std::string, V>>& map, const std::string& key) {
  if (!map) return nullptr;
  const auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

template <class V>
bool changed(const std::optional<std::map<std::string, V>>& loaded, const std::string& key, const V& now) {
  const V* before = find(loaded, key);
  return before == nullptr || *before != now;
}

void addPast(std::vector<std::string>& past, const std::string& print) {
  if (std::find(past.begin(), past.end(), print) == past.end()) past.push_back(print);
}

// Versions only grow: the higher of the two wins, whoever wrote it.
void mergeVersions(const std::optional<std::map<std::string, int64_t>>& record,
                   std::map<std::string, int64_t>& fresh) {
  if (!record) return;
  for (const auto& [id, version] : *record) {
    int64_t& v = fresh[id];
    v = std::max(v, version);
  }
}

// `fresh`, the record in the file now, with the changes from `loaded` to `record` applied.
Pins mergePins(const Pins& loaded, const Pins& record, Pins fresh) {
  presentIfAbsent(fresh.People);
  presentIfAbsent(fresh.Past);
  presentIfAbsent(fresh.Orgs);
  presentIfAbsent(fresh.Envs);
  presentIfAbsent(fresh.Keys);

  // A person's pin set here replaces the one there; a different one pinned there meanwhile is
  // kept as a past key rather than forgotten.
  if (record.People) {
    for (const auto& [user, print] : *record.People) {
      if (!changed(loaded.People, user, print)) continue;
      std::string& current = (*fresh.People)[user];
      const std::string* before = find(loaded.People, user);
      if (!current.empty() && current != print && (before == nullptr || current != *before)) {
        addPast((*fresh.Past)[user], current);
      }
      current = print;
    }
  }
  if (record.Past) {
    for (const auto& [user, prints] : *record.Past) {
      for (const std::string& print : prints) addPast((*fresh.Past)[user], print);
    }
  }
  mergeVersions(record.Orgs, *fresh.Orgs);
  mergeVersions(record.Envs, *fresh.Envs);

  // Key checks: what was added or changed here is set, what was dropped here goes.
  if (record.Keys) {
    for (const auto& [entry, check] : *record.Keys) {
      if (changed(loaded.Keys, entry, check)) (*fresh.Keys)[entry] = check;
    }
  }
  if (loaded.Keys) {
    for (const auto& [entry, check] : *loaded.Keys) {
      if (find(record.Keys, entry) == nullptr) fresh.Keys->erase(entry);
    }
  }
  return fresh;
}

}  // namespace

Result<std::string> pinsPath() {
  Result<std::string> d = dir();
  if (!d) return d;
  return joinPath(*d, kFileName);
}

Result<PinFile> loadPinFile() {
  Result<std::string> path = pinsPath();
  if (!path) return std::move(path).error();
  Result<std::string> data = readRegular(*path, privateFile);
  if (!data) {
    if (data.error().is(sys::kNotFound)) return PinFile{};
    return std::move(data).error();
  }
  PinFile file;
  if (!json::decode(*data, file)) {
    return Error(*path +
                 " is damaged: restore it from a backup, or delete it and compare fingerprints with your "
                 "teammates again");
  }
  return file;
}

Result<Pins> loadPins(std::string_view scope) {
  Result<PinFile> file = loadPinFile();
  if (!file) return std::move(file).error();
  Pins record;
  if (auto it = file->find(std::string(scope)); it != file->end()) record = std::move(it->second);
  presentIfAbsent(record.People);
  presentIfAbsent(record.Past);
  presentIfAbsent(record.Orgs);
  presentIfAbsent(record.Envs);
  presentIfAbsent(record.Keys);
  return record;
}

Result<Pins> savePins(std::string_view scope, const Pins& loaded, const Pins& record) {
  Result<std::string> d = prepareDir();
  if (!d) return std::move(d).error();
  // Another invocation saving at the same moment would otherwise rename its copy over ours.
  Result<sys::FileLock> lock = sys::FileLock::acquire(joinPath(*d, kLockName), kLockPatience);
  if (!lock) return std::move(lock).error();
  Result<PinFile> file = loadPinFile();
  if (!file) return std::move(file).error();
  Pins& stored = (*file)[std::string(scope)];
  stored = mergePins(loaded, record, std::move(stored));
  Pins written = stored;
  if (Status s =
          writeAtomic(*d, "known-identities-*.tmp", joinPath(*d, kFileName), json::encodeIndented(*file));
      !s) {
    return s.error();
  }
  return written;
}

Status savePins(std::string_view scope, const Pins& record) {
  Result<Pins> written = savePins(scope, Pins{}, record);
  if (!written) return std::move(written).error();
  return ok();
}

}  // namespace bk::config

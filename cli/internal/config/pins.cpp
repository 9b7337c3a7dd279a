#include "config/pins.h"

#include "config/dir.h"
#include "config/files.h"
#include "config/path.h"
#include "sys/errno_error.h"

namespace bk::config {
namespace {

constexpr std::string_view kFileName = "known-identities.json";

template <class M>
void presentIfAbsent(std::optional<M>& map) {
  if (!map) map.emplace();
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

Status savePins(std::string_view scope, const Pins& record) {
  Result<std::string> d = prepareDir();
  if (!d) return d.error();
  Result<PinFile> file = loadPinFile();
  if (!file) return file.error();
  (*file)[std::string(scope)] = record;
  return writeAtomic(*d, "known-identities-*.tmp", joinPath(*d, kFileName), json::encodeIndented(*file));
}

}  // namespace bk::config

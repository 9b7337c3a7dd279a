// The record of the last successful release check: "update.json" in the configuration directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "encoding/rfc3339.h"
#include "json/json.h"

namespace bk::selfupdate {

struct UpdateState {
  std::string CheckedAt;  // RFC 3339, fractional seconds as needed, local offset
  std::string Latest;     // the version that check found

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"checkedAt", &UpdateState::CheckedAt},
                      json::OmitEmpty{"latest", &UpdateState::Latest}};
  }
};

struct LastCheck {
  std::optional<encoding::TimePoint> checkedAt;  // none: no check recorded, or the record is unreadable
  std::string latest;
};

// What update.json says. A missing or unreadable file is no check at all; a member that fails
// to decode is left empty and the other one is still used.
LastCheck loadUpdateState();

// The same for the file's content.
LastCheck parseUpdateState(std::string_view data);

// Records a check; a failure to save is ignored (the next command simply checks again).
void saveUpdateState(encoding::TimePoint at, std::string_view latest);

// "2006-01-02T15:04:05.123+01:00": the local offset ("Z" when it is zero) and as many fractional
// digits as the nanoseconds need, none for a whole second.
std::string formatRFC3339(encoding::TimePoint t);

}  // namespace bk::selfupdate

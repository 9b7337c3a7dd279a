#include "selfupdate/setup.h"

#include "api/url.h"
#include "build_config.h"
#include "buildinfo/release_platform.h"
#include "buildinfo/version.h"
#include "selfupdate/check.h"
#include "session/invocation_server.h"
#include "text/space.h"
#include "update/install.h"

namespace bk::selfupdate {

update::Source newUpdateSource() { return update::newSource(build::kDefaultServer, buildinfo::userAgent()); }

update::Source sourceFor(const UpdateSetup& setup, const cmdline::Args& args) {
  update::Source source = setup.source();
  if (!api::sameOrigin(source.BaseURL, setup.invocationServer(args))) {
    source.AccessID.clear();
    source.AccessSecret.clear();
  }
  return source;
}

UpdateSetup updateSetup() {
  UpdateSetup s;
  s.version = buildinfo::version();
  s.keys = build::kReleaseKeys;
  s.packaging = build::kPackaging;
  s.os = buildinfo::kBuildOS;
  s.arch = buildinfo::kBuildArch;
  s.source = newUpdateSource;
  s.invocationServer = [](const cmdline::Args& args) {
    return session::invocationServer(args, build::kDefaultServer);
  };
  s.executable = update::executable;
  s.interactive = interactive;
  return s;
}

bool hasKeyEntries(std::string_view keys) {
  while (true) {
    const std::size_t comma = keys.find(',');
    if (!text::trimSpace(keys.substr(0, comma)).empty()) return true;
    if (comma == std::string_view::npos) return false;
    keys.remove_prefix(comma + 1);
  }
}

}  // namespace bk::selfupdate

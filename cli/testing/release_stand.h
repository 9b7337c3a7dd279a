// Releases on the stand-in service for tests: a manifest signed with a test key, its signature
// and the archives it names, all under "/downloads/". Anything can be altered after publishing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buildinfo/release_platform.h"
#include "devserver/server.h"
#include "devserver/world.h"
#include "json/json.h"
#include "selfupdate/setup.h"
#include "session/invocation_server.h"
#include "testing/files.h"
#include "testing/releases.h"
#include "update/manifest.h"

namespace bk::testsupport {

// The archive names of this build's platform.
inline const std::string kTarName =
    "brindlekeep_" + std::string(buildinfo::kBuildOS) + "_" + std::string(buildinfo::kBuildArch) + ".tar.gz";
inline const std::string kZipName =
    "brindlekeep_" + std::string(buildinfo::kBuildOS) + "_" + std::string(buildinfo::kBuildArch) + ".zip";

// A gzip-compressed tar or a zip archive (chosen by the name) holding `program` as "brindlekeep".
inline std::string archiveOf(std::string_view name, std::string_view program) {
  if (name.ends_with(".zip")) {
    testsupport::ZipItem item;
    item.name = "brindlekeep";
    item.data = program;
    return testsupport::zipArchive({item});
  }
  testsupport::TarItem item;
  item.name = "brindlekeep";
  item.data = program;
  return testsupport::gzipped(testsupport::tarArchive({item}));
}

// The manifest entry for `archive` published as `name` for this build's platform.
inline update::File entryFor(std::string_view name, std::string_view archive) {
  return update::File{std::string(name), std::string(buildinfo::kBuildOS), std::string(buildinfo::kBuildArch),
                      static_cast<int64_t>(archive.size()), testsupport::sha256Hex(archive)};
}

// Serves `manifest` with a signature by `key` (followed by a line break, as release tooling
// writes it).
inline void publishManifest(devserver::World& world, const testsupport::Signer& key, std::string manifest) {
  world.downloads["manifest.json.sig"] = key.sign(manifest) + "\n";
  world.downloads["manifest.json"] = std::move(manifest);
}

inline std::string manifestJSON(std::string_view version, std::vector<update::File> files) {
  update::Manifest m;
  m.Version = std::string(version);
  m.Commit = "0123abc";
  m.BuiltAt = "2026-01-01T00:00:00Z";
  m.Files = std::move(files);
  return json::encode(m);
}

// `manifest` grown to exactly `size` bytes by a member the reader ignores ("padding").
inline std::string paddedManifest(std::string manifest, size_t size) {
  const std::string head = ",\"padding\":\"";
  const size_t fixed = manifest.size() + head.size() + 1;  // and the closing quote
  if (manifest.empty() || manifest.back() != '}' || size < fixed) std::abort();
  manifest.insert(manifest.size() - 1, head + std::string(size - fixed, 'p') + "\"");
  return manifest;
}

// Publishes release `version` whose only archive, named `name`, holds `program`.
inline void publishRelease(devserver::World& world, const testsupport::Signer& key, std::string_view version,
                           std::string_view program, std::string_view name = kTarName) {
  std::string archive = archiveOf(name, program);
  publishManifest(world, key, manifestJSON(version, {entryFor(name, archive)}));
  world.downloads[std::string(name)] = std::move(archive);
}

// A release server with a signing key, a program file to replace and a private configuration
// directory, with every variable that steers the update glue cleared; `setup` points at all of it.
// Over TLS, SSL_CERT_FILE names the server's certificate authority while the stand lives.
class ReleaseStand {
 public:
  static constexpr std::string_view kVersion = "2026.1.1.1";
  static constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";

  explicit ReleaseStand(devserver::Transport transport = devserver::Transport::kPlainHttp) {
    for (const char* name :
         {"BRINDLEKEEP_NO_UPDATE_CHECK", "BRINDLEKEEP_TOKEN", "BRINDLEKEEP_SERVER",
          "BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", "CI", "BUILD_NUMBER",
          "RUN_ID", "GITHUB_ACTIONS", "GITLAB_CI", "BUILDKITE", "TF_BUILD", "JENKINS_URL", "http_proxy",
          "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      cleared.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
    }
    // The certificate authorities come from the system or from the stand below, never from the caller.
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      cleared.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
    }
    std::filesystem::create_directories(tmp / "bin");
    exe = tmp / "bin/brindlekeep";
    testsupport::writeFile(exe, kOldProgram, 0755);
    if (transport == devserver::Transport::kTls) {
      if (!server.startTls()) std::abort();
      testsupport::writeFile(tmp / "ca.pem", server.caPEM());
      trust = std::make_unique<testsupport::ScopedEnv>("SSL_CERT_FILE", tmp / "ca.pem");
    } else if (!server.start()) {
      std::abort();
    }

    setup.version = kVersion;
    setup.keys = key.publicKeyBase64();
    setup.os = buildinfo::kBuildOS;
    setup.arch = buildinfo::kBuildArch;
    setup.source = [url = server.URL(), keys = setup.keys] {
      update::Source s = update::newSource(url, "brindlekeep-cli/" + std::string(kVersion));
      s.Keys = keys;
      return s;
    };
    // Like a build whose default server is this release server.
    setup.invocationServer = [url = server.URL()](const cmdline::Args& args) {
      return session::invocationServer(args, url);
    };
    setup.executable = [this]() -> Result<std::string> { return exe; };
    setup.interactive = [](std::ostream&) { return true; };
  }

  void publish(std::string_view version, std::string_view program, std::string_view name = kTarName) {
    publishRelease(server.world(), key, version, program, name);
  }

  // How many times the manifest was asked for.
  int manifestFetches() const {
    int n = 0;
    for (const devserver::Request& r : server.requests()) n += r.path == "/downloads/manifest.json";
    return n;
  }

  // The program file is the old one, and nothing else is next to it.
  bool untouched() const {
    return testsupport::readFile(exe) == kOldProgram &&
           testsupport::listDir(tmp / "bin") == std::vector<std::string>{"brindlekeep"};
  }

  testsupport::TempDir tmp;
  testsupport::ScopedEnv config{"BRINDLEKEEP_CONFIG_DIR", tmp / "cfg"};
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> cleared;
  std::unique_ptr<testsupport::ScopedEnv> trust;  // after `cleared`, so it is undone first
  devserver::Server server;
  testsupport::Signer key;
  std::string exe;
  selfupdate::UpdateSetup setup;
};

}  // namespace bk::testsupport

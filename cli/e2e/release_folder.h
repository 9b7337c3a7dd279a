// Releases made the way maintainers make them: the packaged archives in a folder, signed with
// brindlekeep-release, and the folder served by the stand-in as "/downloads/".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devserver/forge/forge.h"
#include "devserver/world.h"
#include "e2e/harness.h"
#include "release/key_file.h"
#include "testing/files.h"

namespace bk::e2e {

// The seed of the release key whose public half the test builds trust (update_e2e.conf).
inline constexpr std::string_view kTrustedReleaseSeed = "brindlekeep e2e test release key";

// A run of the release tool.
inline Outcome releaseTool(const std::vector<std::string>& args) {
  return runProgram(BK_RELEASE_TOOL, args, {{"PATH", "/usr/bin:/bin"}}, "", "/");
}

// Writes the private key the test builds trust to `path`, in the release tool's key file form.
inline void writeTrustedKeyFile(const std::string& path) {
  const auto key = devserver::ed25519KeyFromSeed(crypto::asBytes(kTrustedReleaseSeed));
  testsupport::writeFile(path, release::keyFileText(key.get()));
}

// A release folder `folder` of version `version` holding copies of `archives`, signed with the
// key in `keyFile` by the release tool.
inline void makeRelease(const std::string& folder, const std::string& keyFile, const std::string& version,
                        const std::vector<std::string>& archives) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> args = {"manifest", "--key", keyFile, "--version", version, "--commit", "0123abc"};
  for (const std::string& a : archives) {
    const std::string copy = folder + "/" + std::filesystem::path(a).filename().string();
    std::filesystem::copy_file(a, copy, std::filesystem::copy_options::overwrite_existing);
    args.push_back(copy);
  }
  const Outcome made = releaseTool(args);
  ASSERT_EQ(made.code, 0) << made.err;
}

// Serves every file of `folder` under "/downloads/", and nothing else.
inline void publishFolder(devserver::World& world, const std::string& folder) {
  world.downloads.clear();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    world.downloads[entry.path().filename().string()] = testsupport::readFile(entry.path().string());
  }
}

}  // namespace bk::e2e

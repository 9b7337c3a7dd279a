// A stand-in service for timing the client binary: one signed-in user with a personal project
// "Bench" whose environments "small" (10 secrets) and "n<count>" (as many as asked) hold typical
// secrets (30-byte names, 60-byte values), and "import", empty, that `import` writes to. The large
// environments' pages are encoded once up front, so the client's time is not the stand-in's.
//
//   bench_server --config-dir DIR --url-file PATH --sizes-file PATH [--items 10000,100000] [--tls]
//
// Writes credentials.json into DIR, the URL into the url file, and for each large environment a
// line "<count> <decrypted bytes> <page bytes>" into the sizes file; stops on SIGINT or SIGTERM.
// With --requests-file PATH, each SIGUSR1 writes there the requests answered so far, "METHOD PATH"
// a line (replaced in one step): what a bench counts them by.
// With --tls it serves HTTPS from a throwaway certificate authority written to PATH.ca.pem.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/credentials.h"
#include "devserver/server.h"
#include "devserver/wire.h"
#include "encoding/base64.h"
#include "json/json.h"
#include "vault/item.h"

namespace {

using namespace bk;

struct Pages {
  std::vector<std::string> bodies;  // page i answers cursor i*200 (none for the first)
  size_t decrypted = 0;
  size_t bytes = 0;
};

// The pages of `count` items, which are also stored in `env` so that listings report the count the
// service would.
Pages encodeItems(devserver::Environment& env, size_t count) {
  constexpr size_t kPage = 200;
  Pages out;
  std::vector<devserver::wire::Item> page;
  for (size_t i = 0; i < count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "SECRET_%023zu", i);
    const std::string value(60, static_cast<char>('a' + i % 26));
    const std::string id = devserver::newID();
    Result<vault::EncryptedItem> e =
        vault::encryptItemWithKey(env.key(), env.id, env.key_version, id, 1, name, value, "");
    if (!e) std::abort();
    page.push_back({id, env.key_version, env.key_version, e->WrappedKey, e->Ciphertext, 1});
    env.items.push_back(
        {id, env.key_version, env.key_version, e->WrappedKey, e->Ciphertext, e->NameIndex, 1});
    out.decrypted += std::string_view(name).size() + value.size();
    if (page.size() == kPage || i + 1 == count) {
      devserver::wire::ItemPage body{std::move(page), std::nullopt};
      if (i + 1 < count) body.nextCursor = std::to_string(i + 1);
      out.bodies.push_back(json::encode(body));
      out.bytes += out.bodies.back().size();
      page.clear();
    }
  }
  if (out.bodies.empty()) out.bodies.push_back(R"({"items":[]})");
  return out;
}

std::string flag(int argc, char** argv, std::string_view name, std::string fallback = "") {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string configDir = flag(argc, argv, "--config-dir");
  const std::string urlFile = flag(argc, argv, "--url-file");
  const std::string sizesFile = flag(argc, argv, "--sizes-file");
  if (configDir.empty() || urlFile.empty() || sizesFile.empty()) {
    std::cerr << "usage: bench_server --config-dir DIR --url-file PATH --sizes-file PATH [--items N,N...] "
                 "[--tls]\n";
    return 2;
  }
  std::vector<size_t> counts;
  std::stringstream list(flag(argc, argv, "--items", "10000,100000"));
  for (std::string n; std::getline(list, n, ',');) counts.push_back(std::stoul(n));

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  devserver::World world;
  const devserver::UserRef me = world.addUser("bench@example.test", "Bench");
  const devserver::ProjectRef project = world.addPersonalProject("Bench", me);
  const devserver::EnvRef small = world.addEnvironment(project, "small");
  world.Grant(small, me, me);
  for (int i = 0; i < 10; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "SECRET_%023d", i);
    world.addItem(small, name, std::string(60, 'v'));
  }
  const devserver::EnvRef import = world.addEnvironment(project, "import");  // empty, for `import`
  world.Grant(import, me, me);
  std::map<std::string, std::shared_ptr<Pages>> large;  // items path -> pages
  std::ofstream sizes(sizesFile, std::ios::trunc);
  for (size_t count : counts) {
    const devserver::EnvRef env = world.addEnvironment(project, "n" + std::to_string(count));
    world.Grant(env, me, me);
    auto pages = std::make_shared<Pages>(encodeItems(world.environment(env), count));
    sizes << count << " " << pages->decrypted << " " << pages->bytes << "\n";
    large["/api/environments/" + env.id + "/items"] = pages;
  }
  sizes.close();

  config::Credentials creds;
  creds.Token = world.SignIn(me);
  creds.UserID = me.id;
  creds.Email = "bench@example.test";
  creds.Name = "Bench";
  const auto keys = world.keysOf(me);
  creds.Keys = {keys.publicKey, keys.signingPublicKey, keys.keyBindingSignature};
  const std::string& doc = world.user(me).private_keys_document;
  creds.PrivateKeys = encoding::encodeBase64(vault::asBytes(doc), encoding::Base64::kStandard);

  devserver::Server server(std::move(world));
  for (const auto& [path, pages] : large) {
    server.override("GET", path, [pages](const devserver::Request& r) -> std::optional<devserver::Response> {
      const std::string cursor = r.param("cursor");
      const size_t index = cursor.empty() ? 0 : (std::stoul(cursor) + 199) / 200;
      if (index >= pages->bodies.size())
        return devserver::errorReply(400, "invalid_request", "invalid cursor");
      return devserver::respond(200, pages->bodies[index]);
    });
  }
  const bool tls = std::find(argv + 1, argv + argc, std::string_view("--tls")) != argv + argc;
  if (Status started = tls ? server.startTls() : server.start(); !started) {
    std::cerr << "bench_server: " << started.error().message() << "\n";
    return 1;
  }
  creds.Server = server.URL();
  setenv("BRINDLEKEEP_CONFIG_DIR", configDir.c_str(), 1);
  if (Result<std::string> saved = config::saveCredentials(creds); !saved) {
    std::cerr << "bench_server: " << saved.error().message() << "\n";
    return 1;
  }
  // The CA file first: the bench starts as soon as it sees the URL file.
  if (tls) std::ofstream(urlFile + ".ca.pem") << server.caPEM();
  std::ofstream(urlFile + ".tmp") << server.URL() << "\n";
  std::rename((urlFile + ".tmp").c_str(), urlFile.c_str());

  const std::string requestsFile = flag(argc, argv, "--requests-file");
  int received = 0;
  while (sigwait(&stop, &received) == 0 && received == SIGUSR1) {
    if (requestsFile.empty()) continue;
    {
      std::ofstream out(requestsFile + ".tmp");
      for (const devserver::Request& r : server.requests()) out << r.method << " " << r.path << "\n";
    }
    std::rename((requestsFile + ".tmp").c_str(), requestsFile.c_str());
  }
  server.stop();
  return 0;
}

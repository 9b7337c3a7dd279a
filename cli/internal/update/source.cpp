/*
 * Fetches release files over HTTP and lets nothing out of latest or download that fails its check.
 * Both go through get, which builds the URL and headers, has fetch do one bounded request, and
 * turns the response into a body or an error. latest hands the manifest and its signature to
 * verify; download compares the archive with a File entry, which should come from a verified
 * manifest for the checksum to mean anything.
 */
#include "update/source.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <span>
#include <vector>

#include "build_config.h"
#include "crypto/sha256.h"
#include "encoding/hex.h"
#include "sys/environment.h"
#include "text/space.h"

namespace bk::update {

namespace {

constexpr std::chrono::milliseconds kRequestLimit{300'000};
constexpr std::size_t kManifestLimit = 1048576;
constexpr std::size_t kSignatureLimit = 1024;

// One GET within the context's deadline and stop request. Only a 200 answer's body is read, and
// never beyond limit + 1 bytes.
net::Response fetch(net::Client& http, const Context& ctx, const std::string& url,
                    std::vector<net::Header> headers, std::size_t limit) {
  net::Response response;
  if (ctx.stop.stop_requested()) {
    response.failure = "the request was cancelled";
    return response;
  }
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(ctx.deadline - Context::Clock::now());
  // Returning here keeps a zero or negative time out of the timeout computed below.
  if (remaining.count() <= 0) {
    response.failure = "the time limit ran out before the request was sent";
    return response;
  }
  net::Request request;
  request.url = url;
  request.headers = std::move(headers);
  // The extra byte lets get tell a body of exactly the limit from a longer one: with a limit of
  // 1024, a 1025th byte proves it is too large.
  request.maxBody = limit + 1;
  request.bodyOf = net::BodyOf::kStatus200;
  // The shorter limit wins: 30 seconds left in the context cuts the client's 300 down to 30.
  request.timeout = std::min(http.timeout, remaining);
  request.stop = ctx.stop;
  response = http.perform(request);
  if (response.cancelled) response.failure = "the request was cancelled";
  return response;
}

std::string env(const char* name) { return std::string(text::trimSpace(sys::environmentValue(name))); }

}  // namespace

Source newSource(std::string_view baseURL, std::string_view agent) {
  while (baseURL.ends_with('/')) baseURL.remove_suffix(1);
  return Source{
      .BaseURL = std::string(baseURL),
      .Agent = std::string(agent),
      .Keys = build::kReleaseKeys,
      .HTTP = net::Client(kRequestLimit),
      .AccessID = env("BRINDLEKEEP_CF_ACCESS_CLIENT_ID"),
      .AccessSecret = env("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET"),
  };
}

Result<std::string> Source::get(const Context& ctx, std::string_view name, std::size_t limit) {
  std::vector<net::Header> headers{{"User-Agent", Agent}, {"Cache-Control", "no-cache"}};
  // One of the pair alone sends neither; downloads never fail over it.
  if (!AccessID.empty() && !AccessSecret.empty()) {
    headers.push_back({"CF-Access-Client-Id", AccessID});
    headers.push_back({"CF-Access-Client-Secret", AccessSecret});
  }
  const std::string url = BaseURL + "/downloads/" + std::string(name);
  net::Response r = fetch(HTTP, ctx, url, std::move(headers), limit);
  // Status 0 means no answer arrived. That includes the early returns in fetch, so a cancelled
  // request also gets the "could not reach" prefix.
  if (r.status == 0) {
    return Error::wrap("could not reach " + BaseURL + ": ", Error(r.failure.value_or("no response")));
  }
  if (r.status != 200) {
    return Error(BaseURL + "/downloads/" + std::string(name) + " returned " + std::to_string(r.status));
  }
  // The size comes before the failure, so an oversized body is reported as such even if reading it
  // also set a failure.
  if (r.body.size() > limit) return Error(std::string(name) + " is larger than expected");
  if (r.failure) return Error(*r.failure);
  return std::move(r.body);
}

Result<Manifest> Source::latest(const Context& ctx) {
  auto manifest = get(ctx, "manifest.json", kManifestLimit);
  if (!manifest) return std::move(manifest).error();
  auto signature = get(ctx, "manifest.json.sig", kSignatureLimit);
  if (!signature) return std::move(signature).error();
  return verify(*manifest, *signature, Keys);
}

Result<std::string> Source::download(const Context& ctx, const File& file) {
  // A negative size becomes 0 instead of wrapping to a huge limit in the unsigned conversion.
  const std::size_t size = file.Size > 0 ? static_cast<std::size_t>(file.Size) : 0;
  auto archive = get(ctx, file.Name, size);
  if (!archive) return archive;
  // get already refuses longer bodies, so the size test catches shorter ones. The hex text is
  // compared exactly, so letter case matters.
  if (archive->size() != size || encoding::encodeHex(crypto::sha256(*archive)) != file.SHA256) {
    return Error(file.Name + " does not match the checksum in the signed manifest");
  }
  return archive;
}

}  // namespace bk::update

/*
 * Performs GET requests on a reused libcurl handle, bounded by a time limit, a size limit and the
 * context's stop request. Get sets up the handle, and a Transfer on its stack carries state to and
 * from the two callbacks libcurl runs during curl_easy_perform. Either callback can end the
 * transfer early, so Get afterwards tells a deliberate end from a transport failure.
 */
#include "update/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bk::update {

namespace {

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

struct Transfer {
  CURL* curl;
  const Context* ctx;
  std::size_t limit;
  HttpClient::Response* response;
  bool stopped = false;
};

std::size_t onBody(char* data, std::size_t, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return 0;  // the body of any other answer is never read
  std::string& body = t->response->body;
  // Cannot wrap below zero, since passing the limit ends the transfer. With limit 10, 8 bytes held
  // and 5 arriving, room is 3; the body grows to 11 bytes and returning 0 makes libcurl stop with
  // CURLE_WRITE_ERROR.
  const std::size_t room = t->limit + 1 - body.size();
  body.append(data, std::min(n, room));
  if (body.size() > t->limit) return 0;  // enough to know it is too large
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->stop.stop_requested()) {
    // The nonzero return aborts the transfer; the flag lets Get report a cancellation instead of
    // libcurl's own text.
    t->stopped = true;
    return 1;
  }
  return 0;
}

void must(CURLcode rc, const char* what) {
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "brindlekeep: libcurl refused %s: %s\n", what, curl_easy_strerror(rc));
    std::abort();
  }
}

}  // namespace

void HttpClient::Free::operator()(void* handle) const { curl_easy_cleanup(handle); }

HttpClient::HttpClient(std::chrono::milliseconds limit) : timeout(limit), handle_(curl_easy_init()) {
  if (!handle_) {
    std::fprintf(stderr, "brindlekeep: libcurl could not make a handle\n");
    std::abort();
  }
}

HttpClient::Response HttpClient::Get(const Context& ctx, const std::string& url,
                                     const std::vector<std::string>& headers, std::size_t limit) {
  Response response;
  if (ctx.stop.stop_requested()) {
    response.failure = "the request was cancelled";
    return response;
  }
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(ctx.deadline - Context::Clock::now());
  // The cast drops fractions, so 0.4 ms left counts as 0 and is refused here. Passed on, a 0 would
  // mean no time limit to libcurl.
  if (remaining.count() <= 0) {
    response.failure = "the time limit ran out before the request was sent";
    return response;
  }
  const long limitMs = static_cast<long>(std::min(timeout, remaining).count());

  HeaderList list;
  for (const std::string& h : headers) {
    // A failed append leaves the existing list alone, so `list` still owns the earlier entries and
    // frees them on return.
    curl_slist* next = curl_slist_append(list.list, h.c_str());
    if (next == nullptr) {
      response.failure = "out of memory";
      return response;
    }
    list.list = next;
  }

  CURL* curl = handle_.get();
  Transfer transfer{curl, &ctx, limit, &response};
  char errors[CURL_ERROR_SIZE] = {};
  // Clears the previous request's options but keeps live connections, so everything a request
  // needs is set again below.
  curl_easy_reset(curl);
  must(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), "the URL");
  must(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L), "GET");
  must(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L), "redirect handling");
  must(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "signal handling");
  must(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limitMs), "the time limit");
  must(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list), "the headers");
  must(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors), "the error buffer");
  must(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody), "the body reader");
  must(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer), "the body reader");
  must(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress), "the progress check");
  must(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer), "the progress check");
  must(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L), "the progress check");

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // The handle keeps the connection for the next request but must not keep pointers into this
  // call's frame.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  // onBody refuses bytes on purpose in two cases, and neither counts as a failure: a 404 with a
  // body comes back as plain status 404, and an oversized 200 answer comes back with limit + 1
  // bytes, which is how a caller can recognise it.
  const bool ownAbort = rc == CURLE_WRITE_ERROR && (response.status != 200 || response.body.size() > limit);
  if (rc != CURLE_OK && !ownAbort) {
    if (transfer.stopped) {
      response.failure = "the request was cancelled";
    } else {
      response.failure = errors[0] != '\0' ? errors : curl_easy_strerror(rc);
    }
  }
  if (response.status != 200) response.body.clear();
  return response;
}

}  // namespace bk::update

// The few pages of the web app that the client points people to: sign-in approval and the
// dashboard. The page acts for the world's web user, as if that user were signed in to the browser.
#include <string>

#include "devserver/routes.h"
#include "encoding/base64.h"
#include "vault/device.h"

namespace bk::devserver {
namespace {

// Walks the input once, so the ampersands it writes are not escaped again. One already in the
// input is, so each value must pass through here exactly once. Quotes are covered because
// approvalPage puts a value inside an attribute.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Escapes the title, used in both head and heading, but inserts the body as raw HTML. Callers must
// escape each stored or received value before adding it to the body.
Response page(int status, std::string_view title, std::string_view body) {
  std::string html = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
  html += escape(title);
  html += "</title></head>\n<body>\n<p><em>Stand-in service for tests and demos.</em></p>\n<h1>";
  html += escape(title);
  html += "</h1>\n";
  html += body;
  html += "</body></html>\n";
  return respond(status, std::move(html), "text/html; charset=utf-8");
}

// Gives a question mark when the stored key is not standard Base64 of exactly 32 bytes, so the
// page still renders. World::approveLogin makes the same check and refuses such a request.
std::string deviceCodeOf(const LoginRequest& login) {
  auto key = encoding::decodeBase64(login.public_key, encoding::Base64::kStandard);
  if (!key || key->size() != 32) return "?";
  return vault::deviceCode(*key);
}

// Checks the request, then the user, then the approval state, so an unknown id gives 404 even with
// nobody signed in. Showing the page changes nothing; the hidden field carries the id to approve.
std::optional<Response> approvalPage(World& world, const Request& req) {
  const std::string id = req.param("request");
  LoginRequest* login = world.login(id);
  if (login == nullptr)
    return page(404, "Unknown sign-in request", "<p>There is no such sign-in request.</p>\n");
  auto user = world.users.find(world.web_user);
  if (user == world.users.end())
    return page(403, "Not signed in", "<p>No user is signed in to this browser.</p>\n");
  if (!login->approved_user.empty())
    return page(200, "Already approved", "<p>You can close this page.</p>\n");
  std::string body = "<p>Signed in as " + escape(user->second.email) + ".</p>\n";
  body += "<p>Device " + escape(login->device_name) +
          " asks to sign in. Check that the terminal shows the code <b>" + escape(deviceCodeOf(*login)) +
          "</b>.</p>\n";
  body += "<form method=\"post\" action=\"/cli/approve\"><input type=\"hidden\" name=\"request\" value=\"" +
          escape(login->id) + "\"><button type=\"submit\">Approve</button></form>\n";
  return page(200, "Approve sign-in", body);
}

// An unknown id is answered with 404 here, which leaves 409 for what approveLogin refuses: a
// request already approved, or an unusable device key.
std::optional<Response> approve(World& world, const Request& req) {
  Request form = req;
  form.query = req.body;  // the form arrives url-encoded in the body
  const std::string id = form.param("request");
  if (world.login(id) == nullptr)
    return page(404, "Unknown sign-in request", "<p>There is no such sign-in request.</p>\n");
  if (Status s = world.approveLogin(id, UserRef{world.web_user}); !s) {
    return page(409, "Not approved", "<p>" + escape(s.error().message()) + "</p>\n");
  }
  return page(200, "Approved", "<p>The terminal will finish signing in. You can close this page.</p>\n");
}

std::optional<Response> dashboard(World& world) {
  std::string body = "<ul>\n";
  // The list follows the order of creation. at() throws for an id missing from projects, so both
  // containers must change together, as in addProject.
  for (const std::string& id : world.project_order) {
    const Project& p = world.projects.at(id);
    body += "<li>" + escape(p.name) + " (" + escape(p.slug) + ")</li>\n";
  }
  body += "</ul>\n";
  return page(200, "Dashboard", body);
}

}  // namespace

// Path and method must both match exactly; otherwise nullopt tells the caller that no page here
// answers the request.
std::optional<Response> webPage(World& world, const Request& req) {
  if (req.path == "/cli" && req.method == "GET") return approvalPage(world, req);
  if (req.path == "/cli/approve" && req.method == "POST") return approve(world, req);
  if (req.path == "/dashboard" && req.method == "GET") return dashboard(world);
  return std::nullopt;
}

}  // namespace bk::devserver

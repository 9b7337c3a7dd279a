// The few pages of the web app that the client points people to: sign-in approval and the
// dashboard. The page acts for the world's web user, as if that user were signed in to the browser.
#include <string>

#include "devserver/routes.h"
#include "encoding/base64.h"
#include "vault/device.h"

namespace bk::devserver {
namespace {

std::string Escape(std::string_view s) {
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

Response Page(int status, std::string_view title, std::string_view body) {
  std::string html = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
  html += Escape(title);
  html += "</title></head>\n<body>\n<p><em>Stand-in service for tests and demos.</em></p>\n<h1>";
  html += Escape(title);
  html += "</h1>\n";
  html += body;
  html += "</body></html>\n";
  return Respond(status, std::move(html), "text/html; charset=utf-8");
}

std::string DeviceCodeOf(const LoginRequest& login) {
  auto key = encoding::DecodeBase64(login.public_key, encoding::Base64::kStandard);
  if (!key || key->size() != 32) return "?";
  return vault::DeviceCode(*key);
}

std::optional<Response> ApprovalPage(World& world, const Request& req) {
  const std::string id = req.Param("request");
  LoginRequest* login = world.login(id);
  if (login == nullptr)
    return Page(404, "Unknown sign-in request", "<p>There is no such sign-in request.</p>\n");
  auto user = world.users.find(world.web_user);
  if (user == world.users.end())
    return Page(403, "Not signed in", "<p>No user is signed in to this browser.</p>\n");
  if (!login->approved_user.empty())
    return Page(200, "Already approved", "<p>You can close this page.</p>\n");
  std::string body = "<p>Signed in as " + Escape(user->second.email) + ".</p>\n";
  body += "<p>Device " + Escape(login->device_name) +
          " asks to sign in. Check that the terminal shows the code <b>" + Escape(DeviceCodeOf(*login)) +
          "</b>.</p>\n";
  body += "<form method=\"post\" action=\"/cli/approve\"><input type=\"hidden\" name=\"request\" value=\"" +
          Escape(login->id) + "\"><button type=\"submit\">Approve</button></form>\n";
  return Page(200, "Approve sign-in", body);
}

std::optional<Response> Approve(World& world, const Request& req) {
  Request form = req;
  form.query = req.body;  // the form arrives url-encoded in the body
  const std::string id = form.Param("request");
  if (world.login(id) == nullptr)
    return Page(404, "Unknown sign-in request", "<p>There is no such sign-in request.</p>\n");
  if (Status s = world.ApproveLogin(id, UserRef{world.web_user}); !s) {
    return Page(409, "Not approved", "<p>" + Escape(s.error().message()) + "</p>\n");
  }
  return Page(200, "Approved", "<p>The terminal will finish signing in. You can close this page.</p>\n");
}

std::optional<Response> Dashboard(World& world) {
  std::string body = "<ul>\n";
  for (const std::string& id : world.project_order) {
    const Project& p = world.projects.at(id);
    body += "<li>" + Escape(p.name) + " (" + Escape(p.slug) + ")</li>\n";
  }
  body += "</ul>\n";
  return Page(200, "Dashboard", body);
}

}  // namespace

std::optional<Response> WebPage(World& world, const Request& req) {
  if (req.path == "/cli" && req.method == "GET") return ApprovalPage(world, req);
  if (req.path == "/cli/approve" && req.method == "POST") return Approve(world, req);
  if (req.path == "/dashboard" && req.method == "GET") return Dashboard(world);
  return std::nullopt;
}

}  // namespace bk::devserver

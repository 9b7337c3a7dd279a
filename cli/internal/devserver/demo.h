// A small world to try the client against: one user in a team, two projects, environments with
// secrets, and a machine token.
#pragma once

#include <string>

#include "devserver/world.h"

namespace bk::devserver {

struct Demo {
  UserRef user;      // demo@example.test, the one who signs in
  UserRef teammate;  // sam@example.test
  OrgRef team;
  ProjectRef web;   // "Web App" of the team: development and production
  ProjectRef side;  // "Side Project", personal: development
  EnvRef web_development;
  EnvRef web_production;
  EnvRef side_development;
  IssuedToken token;  // reads Web App / production
};

Demo seedDemo(World& world);

}  // namespace bk::devserver

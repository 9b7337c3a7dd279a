// The `update [--check]` command and the installation steps it shares with the background check.
#pragma once

#include <ostream>
#include <string>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "selfupdate/setup.h"
#include "update/context.h"
#include "update/manifest.h"
#include "update/method.h"
#include "update/source.h"

namespace bk::selfupdate {

// What is needed to replace the running program.
struct Installer {
  std::string exe;        // the running program's file
  update::Method method;  // how it was installed

  // Why the program file can't be replaced, or "" when it can (or a package manager owns it).
  std::string blocked() const;

  // Takes this platform's archive from the manifest, downloads, unpacks and swaps it in. The
  // first error is returned unchanged.
  Status install(const update::Context& ctx, update::Source& source, const update::Manifest& m,
                 std::string_view os, std::string_view arch) const;
};

Result<Installer> newInstaller(const UpdateSetup& setup);

// `update [--check]` with this build's setup.
Status updateCommand(const cmdline::Args& args, std::ostream& out);

// `update` with the given setup.
Status updateCommandWith(const UpdateSetup& setup, const cmdline::Args& args, std::ostream& out);

}  // namespace bk::selfupdate

/*
 * Carries out `update [--check]` and holds the installation steps used by the background check
 * too. updateCommandWith first refuses builds that can't update, then fetches the manifest,
 * records the version found, and either reports or installs. Installer pairs the program's path
 * with the way it was installed: blocked() is asked first, then install() does the work.
 */
#include "selfupdate/command.h"

#include <chrono>

#include "selfupdate/state.h"
#include "update/extract.h"
#include "update/install.h"
#include "update/version.h"

namespace bk::selfupdate {
namespace {

// Purely textual: "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a bare "x" gives ".".
std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

encoding::TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

std::string Installer::blocked() const {
  // Asked before the directory is probed: a package manager's directory is often not writable, and
  // that must not be given as the reason.
  if (method.managed()) return "";
  const std::string dir = dirOf(exe);
  if (update::writable(dir)) return "";
  return dir + " can't be written: run `brindlekeep update` from an administrator terminal";
}

// The replacement comes last, so a failed lookup, download or unpacking leaves the program file as
// it was.
Status Installer::install(const update::Context& ctx, update::Source& source, const update::Manifest& m,
                          std::string_view os, std::string_view arch) const {
  Result<update::File> file = m.fileFor(os, arch);
  if (!file) return file.error();
  Result<std::string> archive = source.download(ctx, *file);
  if (!archive) return archive.error();
  Result<std::string> program = update::extract(*archive, file->Name, os);
  if (!program) return program.error();
  return update::replace(exe, *program);
}

Result<Installer> newInstaller(const UpdateSetup& setup) {
  Result<std::string> exe = setup.executable();
  if (!exe) return Error::wrap("could not find the running brindlekeep binary: ", exe.error());
  return Installer{*exe, update::detect(*exe, setup.packaging)};
}

Status updateCommandWith(const UpdateSetup& setup, const cmdline::Args& args, std::ostream& out) {
  const std::string& current = setup.version;
  // The checks up to the installer need no network, so a build that can't update fails without
  // sending a request.
  if (!update::parseVersion(current)) {
    return Error("this brindlekeep (version " + current +
                 ") was built from source, so it can't update itself");
  }
  if (!hasKeyEntries(setup.keys)) {
    return Error("this build of brindlekeep has no update signing key, so it can't update itself");
  }
  Result<Installer> inst = newInstaller(setup);
  if (!inst) return inst.error();

  // One time limit covers the manifest and the archive download together.
  const update::Context ctx = update::Context::withTimeout(setup.commandLimit);
  update::Source source = sourceFor(setup, args);
  Result<update::Manifest> latest = source.latest(ctx);
  if (!latest) return Error::wrap("could not check for updates: ", latest.error());
  const update::Manifest& m = *latest;
  // Saved before the versions are compared, so the check is recorded even when nothing is
  // installed or the install fails.
  saveUpdateState(now(), m.Version);

  if (!update::newer(current, m.Version)) {
    out << "brindlekeep " << current << " is the latest version.\n";
    return ok();
  }
  // Comes before --check and blocked(), so a managed program gets its package manager's command
  // either way.
  if (inst->method.managed()) {
    out << "brindlekeep " << m.Version << " is available (you have " << current << "). It was installed with "
        << inst->method.Name << ", so update it with:\n  " << inst->method.Command << "\n";
    return ok();
  }
  if (cmdline::flagOn(args, "check")) {
    out << "brindlekeep " << m.Version << " is available (you have " << current
        << "). Run `brindlekeep update` to install it.\n";
    return ok();
  }
  if (std::string why = inst->blocked(); !why.empty()) return Error(why);
  if (Status s = inst->install(ctx, source, m, setup.os, setup.arch); !s) {
    return Error::wrap("could not update: ", s.error());
  }
  out << "Updated brindlekeep from " << current << " to " << m.Version << ".\n";
  return ok();
}

Status updateCommand(const cmdline::Args& args, std::ostream& out) {
  return updateCommandWith(updateSetup(), args, out);
}

}  // namespace bk::selfupdate

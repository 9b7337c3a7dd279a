/*
 * Prints a session's pending warnings to the given stream, with the unreadable ids gathered into
 * one message.
 */
#include "session/unreadable.h"

namespace bk::session {

void sayWarnings(Session& session, std::ostream& err) {
  for (const std::string& warning : session.Warnings) err << "brindlekeep: " << warning << "\n";
  // Emptied before the early return, so a later call does not repeat these lines.
  session.Warnings.clear();
  if (session.Unreadable.empty()) return;
  std::string ids;
  for (const std::string& id : session.Unreadable) {
    if (!ids.empty()) ids += ", ";
    ids += id;
  }
  err << "brindlekeep: WARNING: " << session.Unreadable.size()
      << " secret(s) could not be decrypted and were left out (ids: " << ids
      << "). Open the environment in the web app to delete or re-enter them.\n";
  session.Unreadable.clear();
}

}  // namespace bk::session

/*
 * Wraps errors into a chain and searches it by identity.
 */
#include "errors/errors.h"

namespace bk {

Error Error::wrap(std::string prefix, Error cause) {
  Error e(prefix + cause.message());
  // The message was copied above, before this move empties `cause`.
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Error::is(const ErrorId& id) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->id_ == &id) return true;
  }
  return false;
}

}  // namespace bk

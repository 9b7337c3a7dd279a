#include "session/session.h"

#include "session/machine.h"
#include "vault/secret_bytes.h"

namespace bk::session {

void Session::forgetSecrets() {
  vault::wipe(Creds.Token);
  vault::wipe(Creds.PrivateKeys);
  if (Client) {
    vault::wipe(Client->Token);
    vault::wipe(Client->AccessSecret);
    Client.reset();
  }
  Vault.reset();  // its keys wipe themselves as they are freed
  if (machine) {
    vault::wipe(machine->keys.AuthToken);
    machine->keys.privateKey.reset();
  }
}

}  // namespace bk::session

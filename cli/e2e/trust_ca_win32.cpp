// Test helper for the HTTPS tests of brindlekeep.exe under wine: `trust_ca add|remove FILE` puts
// the certificate in the PEM file into the current user's trusted root store of the wine prefix,
// or takes it out again, as an administrator would trust a private certificate authority.
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fputs("usage: trust_ca add|remove FILE\n", stderr);
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream pem;
  pem << file.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr)) {
    std::fprintf(stderr, "trust_ca: no certificate in %s\n", argv[2]);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                       &size, nullptr, nullptr);
  const HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (store == nullptr) {
    std::fprintf(stderr, "trust_ca: could not open the root store (%lu)\n", GetLastError());
    return 1;
  }
  PCCERT_CONTEXT added = nullptr;
  bool done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                               CERT_STORE_ADD_REPLACE_EXISTING, &added);
  if (done && std::strcmp(argv[1], "remove") == 0) {
    done = CertDeleteCertificateFromStore(added);  // frees the context
    added = nullptr;
  }
  if (!done) std::fprintf(stderr, "trust_ca: %s failed (%lu)\n", argv[1], GetLastError());
  if (added != nullptr) CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
  return done ? 0 : 1;
}

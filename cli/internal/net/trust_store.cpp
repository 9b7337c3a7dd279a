#include "net/trust_store.h"

#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "net/trust_index.h"

namespace bk::net {
namespace {

using Index = std::shared_ptr<const TrustIndex>;

// Answers OpenSSL's question "the certificates named `name`" from the index: those that decode
// with exactly that subject go into the store, where OpenSSL finds them, all of them, from then on.
int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* answer) {
  const auto* index = static_cast<const Index*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  const unsigned char* nameDer = nullptr;
  size_t nameSize = 0;
  if (type != X509_LU_X509 || index == nullptr || store == nullptr ||
      X509_NAME_get0_der(name, &nameDer, &nameSize) != 1) {
    return 0;
  }
  bool added = false;
  for (std::span<const uint8_t> der : (*index)->candidates({nameDer, nameSize})) {
    const unsigned char* p = der.data();
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (certificate == nullptr) continue;
    if (X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0 &&
        X509_STORE_add_cert(store, certificate)) {
      added = true;
    }
    X509_free(certificate);
  }
  if (!added) return 0;
  // The answer borrows the store's copy, as OpenSSL's directory lookup does: the caller takes its
  // own reference.
  X509* found = nullptr;
  if (X509_STORE_lock(store) == 1) {
    X509_OBJECT* object = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    found = object != nullptr ? X509_OBJECT_get0_X509(object) : nullptr;
    X509_STORE_unlock(store);
  }
  if (found == nullptr || X509_OBJECT_set1_X509(answer, found) != 1) return 0;
  X509_free(found);
  return 1;
}

void release(X509_LOOKUP* lookup) { delete static_cast<Index*>(X509_LOOKUP_get_method_data(lookup)); }

X509_LOOKUP_METHOD* indexLookup() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("brindlekeep bundle index");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, bySubject);
      X509_LOOKUP_meth_set_free(m, release);
    }
    return m;
  }();
  return method;
}

enum class Read { kWhole, kUnreadable, kTooLarge };

// The file's bytes, up to kMaxTrustBundle. A file that cannot be read is OpenSSL's to report.
Read readBundle(const std::string& file, std::string& text) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!f) return Read::kUnreadable;
  char chunk[1 << 16];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (n > kMaxTrustBundle - text.size()) return Read::kTooLarge;
    text.append(chunk, n);
    if (n < sizeof chunk) return std::ferror(f.get()) ? Read::kUnreadable : Read::kWhole;
  }
}

}  // namespace

Status trustCertificates(X509_STORE* store, const std::string& file, const std::string& dir) {
  if (!file.empty()) {
    std::string text;
    const Read read = readBundle(file, text);
    if (read == Read::kTooLarge) {
      return Error(file + " is larger than " + std::to_string(kMaxTrustBundle >> 20) + " MiB");
    }
    std::optional<TrustIndex> index;
    if (read == Read::kWhole) index = TrustIndex::build(text);
    X509_LOOKUP* lookup = index ? X509_STORE_add_lookup(store, indexLookup()) : nullptr;
    if (lookup != nullptr) {
      release(lookup);  // a store used before keeps its lookup: the index is replaced
      X509_LOOKUP_set_method_data(lookup, new Index(std::make_shared<const TrustIndex>(std::move(*index))));
    } else if (X509_STORE_load_file(store, file.c_str()) != 1) {
      return Error("error setting certificate file: " + file);
    }
  }
  if (!dir.empty() && X509_STORE_load_path(store, dir.c_str()) != 1) {
    return Error("error setting certificate path: " + dir);
  }
  return ok();
}

}  // namespace bk::net

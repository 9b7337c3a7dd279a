// An index of a PEM bundle of trusted certificates by subject, so that a TLS handshake decodes
// only the certificates a chain asks for instead of every one in the bundle.
//
//   std::optional<TrustIndex> index = TrustIndex::build(bundleText);
//   if (!index) ...;  // leave the whole file to OpenSSL's own reading
//   for (std::span<const uint8_t> der : index->candidates(issuerNameDer)) ... d2i_X509 ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bk::net {

// A key of a distinguished name (its DER) that two names OpenSSL compares equal always share:
// it ignores letter case, white space and the string types OpenSSL folds together, so a few
// unequal names share it too. Empty when the DER is not a name.
std::optional<uint64_t> subjectKey(std::span<const uint8_t> nameDer);

class TrustIndex {
 public:
  // Indexes every "CERTIFICATE" block of `bundle`; text outside blocks is skipped, as OpenSSL
  // does. Empty when the bundle holds no certificate or anything the index does not read exactly
  // as OpenSSL would (another kind of block, a header, a damaged block or certificate): OpenSSL's
  // own reading of the file then decides, with its own errors. Linear in the size of `bundle`.
  static std::optional<TrustIndex> build(std::string_view bundle);

  // The DER of every certificate whose subject may equal the name `nameDer`, in bundle order;
  // the caller compares the decoded subjects.
  std::vector<std::span<const uint8_t>> candidates(std::span<const uint8_t> nameDer) const;

  size_t size() const { return entries_.size(); }
  // The DER of the i-th certificate of the bundle.
  std::span<const uint8_t> certificate(size_t i) const;

 private:
  struct Entry {
    uint64_t key;
    uint32_t offset;  // into der_
    uint32_t size;
  };
  std::vector<uint8_t> der_;     // every certificate's DER, back to back
  std::vector<Entry> entries_;   // in bundle order
  std::vector<uint32_t> byKey_;  // indices into entries_, sorted by key
};

}  // namespace bk::net

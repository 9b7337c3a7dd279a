/*
 * Turns 32-byte Ed25519 encodings into libgcrypt points and back, and does the point arithmetic
 * between. The constructor loads the curve and its constants, which the other methods only read.
 * decode recovers x by its own arithmetic modulo p and answers bad input with a null Point, while
 * a failing library call elsewhere mostly ends in fail, which stops the program. Encodings are
 * little-endian and libgcrypt scans and prints big-endian, so bytes are reversed on the way in and
 * out.
 */
#include "crypto/edwards.h"

#include <algorithm>

#include "crypto/library.h"
#include "crypto/secret_bytes.h"

namespace bk::crypto::edwards {
namespace {

// The length of 0 goes with the hex format, which reads up to the terminating zero. The caller
// owns the result.
gcry_mpi_t hex(const char* text) {
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_HEX, text, 0, nullptr) != 0) fail("crypto: bad Ed25519 constant");
  return value;
}

gcry_mpi_t fresh() { return gcry_mpi_new(256); }

}  // namespace

Group::Group() {
  ensureLibrary();
  if (gcry_mpi_ec_new(&context_, nullptr, "Ed25519") != 0) fail("crypto: libgcrypt has no Ed25519");
  // The last argument asks for a copy, so these members own their values and release them
  // independently of the context.
  p_.value = gcry_mpi_ec_get_mpi("p", context_, 1);
  d_.value = gcry_mpi_ec_get_mpi("b", context_, 1);  // libgcrypt's name for the Edwards d
  order_.value = gcry_mpi_ec_get_mpi("n", context_, 1);
  base_.value = gcry_mpi_ec_get_point("g", context_, 1);
  if (p_.value == nullptr || d_.value == nullptr || order_.value == nullptr || base_.value == nullptr)
    fail("crypto: libgcrypt's Ed25519 is incomplete");
  one_.value = gcry_mpi_set_ui(nullptr, 1);
  // 2^((p-1)/4), (p-5)/8 (RFC 8032, section 5.1.3), and the y of the points of order 8.
  sqrtMinusOne_.value = hex("2B8324804FC1DF0B2B4D00993DFBD7A72F431806AD2FE478C4EE1B274A0EA0B0");
  // With p = 2^255 - 19 this is (2^255 - 24) / 8 = 2^252 - 3.
  exponent_.value = hex("0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD");
  eighthRoot_.value = hex("7A03AC9277FDC74EC6CC392CFA53202A0F67100D760B3CBA4FD84D3D706A17C7");
  eighthRootNegated_.value = fresh();
  // Negating y modulo p gives the other y of order 8, so only one of the two is written out.
  gcry_mpi_sub(eighthRootNegated_.value, p_.value, eighthRoot_.value);
}

Group::~Group() { gcry_ctx_release(context_); }

Point Group::decode(std::span<const uint8_t, 32> encoded) const {
  uint8_t bigEndian[32];
  std::reverse_copy(encoded.begin(), encoded.end(), bigEndian);
  // The top bit of the last encoded byte is the parity of x, not part of y. After the reversal it
  // sits in byte 0 and must be cleared before y is scanned.
  const bool odd = (bigEndian[0] & 0x80) != 0;
  bigEndian[0] &= 0x7f;
  Mpi y;
  if (gcry_mpi_scan(&y.value, GCRYMPI_FMT_USG, bigEndian, sizeof bigEndian, nullptr) != 0) return {};
  // Without this, p + 1 would pass as a second encoding of y = 1 and slip by the comparisons
  // below.
  if (gcry_mpi_cmp(y.value, p_.value) >= 0) return {};

  // Small order: y = 1 (the identity), p - 1 (order 2), 0 (order 4) and the two of order 8.
  Mpi minusOne(fresh());
  gcry_mpi_sub_ui(minusOne.value, p_.value, 1);
  // The sign bit is not consulted, so both x values of a y are refused: one point each for 1 and p
  // - 1, two for 0 and two for each y of order 8, eight in all.
  for (gcry_mpi_t small : {one_.value, minusOne.value, eighthRoot_.value, eighthRootNegated_.value}) {
    if (gcry_mpi_cmp(y.value, small) == 0) return {};
  }
  if (gcry_mpi_cmp_ui(y.value, 0) == 0) return {};

  // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; the candidate root is u v^3 (u v^7)^((p-5)/8),
  // right as it is, right times sqrt(-1), or absent (the point is not on the curve).
  Mpi u(fresh()), v(fresh()), t(fresh()), x(fresh()), check(fresh());
  const gcry_mpi_t p = p_.value;
  // t holds y^2 for both u and v, and is then reused to build v^6, v^7 and u v^7 in turn.
  gcry_mpi_mulm(t.value, y.value, y.value, p);
  gcry_mpi_subm(u.value, t.value, one_.value, p);
  gcry_mpi_mulm(v.value, d_.value, t.value, p);
  gcry_mpi_addm(v.value, v.value, one_.value, p);
  Mpi v3(fresh());
  gcry_mpi_mulm(v3.value, v.value, v.value, p);
  gcry_mpi_mulm(v3.value, v3.value, v.value, p);
  gcry_mpi_mulm(t.value, v3.value, v3.value, p);
  gcry_mpi_mulm(t.value, t.value, v.value, p);
  gcry_mpi_mulm(t.value, t.value, u.value, p);
  gcry_mpi_powm(t.value, t.value, exponent_.value, p);
  gcry_mpi_mulm(x.value, u.value, v3.value, p);
  gcry_mpi_mulm(x.value, x.value, t.value, p);

  gcry_mpi_mulm(check.value, x.value, x.value, p);
  gcry_mpi_mulm(check.value, check.value, v.value, p);
  // check is v x^2. If it equals u, x is the root; if it equals -u, so that check + u is 0 modulo
  // p, x times sqrt(-1) is; otherwise u / v has no root.
  if (gcry_mpi_cmp(check.value, u.value) != 0) {
    gcry_mpi_addm(check.value, check.value, u.value, p);
    if (gcry_mpi_cmp_ui(check.value, 0) != 0) return {};
    gcry_mpi_mulm(x.value, x.value, sqrtMinusOne_.value, p);
  }
  if (gcry_mpi_cmp_ui(x.value, 0) == 0 && odd) return {};
  // p is odd, so p - x has the opposite parity to x and is the other root.
  if ((gcry_mpi_test_bit(x.value, 0) != 0) != odd) gcry_mpi_sub(x.value, p, x.value);
  // The point takes copies of the coordinates, so the local MPIs can be released on return; z = 1
  // marks them as affine.
  return Point(gcry_mpi_point_set(nullptr, x.value, y.value, one_.value));
}

Encoded Group::encode(gcry_mpi_point_t point) const {
  Mpi x(fresh()), y(fresh());
  if (gcry_mpi_ec_get_affine(x.value, y.value, point, context_) != 0)
    fail("crypto: Ed25519 point at infinity");
  // The parity of x means something only for the representative below p, so both coordinates are
  // reduced before use.
  gcry_mpi_mod(x.value, x.value, p_.value);
  gcry_mpi_mod(y.value, y.value, p_.value);
  // Must start as zeros, since a small y fills only the low bytes: y = 4 prints as one byte,
  // giving out[0] = 4 and 31 zeros.
  Encoded out{};
  size_t written = 0;
  uint8_t bigEndian[32];
  if (gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian, sizeof bigEndian, &written, y.value) != 0)
    fail("crypto: Ed25519 coordinate too long");
  // Right-aligned: gcry_mpi_print writes no leading zeros.
  std::reverse_copy(bigEndian, bigEndian + written, out.begin());
  // y is below 2^255, so this bit is still free to carry the parity of x.
  if (gcry_mpi_test_bit(x.value, 0)) out[31] |= 0x80;
  return out;
}

// The result stays in libgcrypt's projective form; encode does the division that yields affine
// coordinates.
Point Group::multiply(gcry_mpi_t scalar, gcry_mpi_point_t point) const {
  Point out(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(out.value, scalar, point, context_);
  return out;
}

Point Group::subtract(gcry_mpi_point_t a, gcry_mpi_point_t b) const {
  Point out(gcry_mpi_point_new(0));
  gcry_mpi_ec_sub(out.value, a, b, context_);
  return out;
}

Mpi littleEndian(std::span<const uint8_t> bytes) {
  // The reversed copy goes into the same kind of memory as the input, and gcry_mpi_scan makes a
  // secure MPI from a secure buffer. A plain copy would lose that property.
  const bool secret = gcry_is_secure(bytes.data()) != 0;
  uint8_t* bigEndian =
      static_cast<uint8_t*>(secret ? gcry_malloc_secure(bytes.size()) : gcry_malloc(bytes.size()));
  if (bigEndian == nullptr) fail("crypto: out of memory");
  std::reverse_copy(bytes.begin(), bytes.end(), bigEndian);
  Mpi out;
  if (gcry_mpi_scan(&out.value, GCRYMPI_FMT_USG, bigEndian, bytes.size(), nullptr) != 0)
    fail("crypto: Ed25519 scalar unreadable");
  // The copy holds the whole scalar, so it is zeroed before the allocator gets it back.
  wipeMemory(bigEndian, bytes.size());
  gcry_free(bigEndian);
  return out;
}

}  // namespace bk::crypto::edwards

// The Ed25519 group (RFC 8032) over libgcrypt's point arithmetic, shared by verification, the
// public half of a seed and the stand-in's signer (devserver, which calls libgcrypt itself). Not
// part of crypto's interface: the product's code never includes it.
//
// Nothing here goes through an S-expression: libgcrypt 1.10's aborts inside its own code on
// values of 64 KiB and on keys with short coordinates, and a crash is no answer to outside data.
#pragma once

#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <span>

namespace bk::crypto::edwards {

using Encoded = std::array<uint8_t, 32>;

// An owned MPI and point; null until set.
struct Mpi {
  gcry_mpi_t value = nullptr;
  Mpi() = default;
  explicit Mpi(gcry_mpi_t v) : value(v) {}
  Mpi(Mpi&& other) noexcept : value(other.value) { other.value = nullptr; }
  Mpi& operator=(Mpi&&) = delete;
  ~Mpi() { gcry_mpi_release(value); }
};
struct Point {
  gcry_mpi_point_t value = nullptr;
  Point() = default;
  explicit Point(gcry_mpi_point_t v) : value(v) {}
  Point(Point&& other) noexcept : value(other.value) { other.value = nullptr; }
  Point& operator=(Point&&) = delete;
  ~Point() { gcry_mpi_point_release(value); }
};

// One context of the curve with the constants its decoding needs. A context holds scratch values,
// so each call makes its own: a Group is never shared between threads.
class Group {
 public:
  Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group();

  // The point an encoding names, or null where RFC 8032 refuses it (y not below p, no x on the
  // curve, x = 0 with its sign bit set) or where it has small order (the eight points whose
  // multiples never leave them: as public keys they let one signature verify under many messages).
  Point decode(std::span<const uint8_t, 32> encoded) const;
  Encoded encode(gcry_mpi_point_t point) const;

  // [scalar]point and a - b.
  Point multiply(gcry_mpi_t scalar, gcry_mpi_point_t point) const;
  Point subtract(gcry_mpi_point_t a, gcry_mpi_point_t b) const;

  gcry_mpi_point_t base() const { return base_.value; }
  gcry_mpi_t order() const { return order_.value; }

 private:
  gcry_ctx_t context_ = nullptr;
  Mpi p_, d_, order_, one_, sqrtMinusOne_, exponent_, eighthRoot_, eighthRootNegated_;
  Point base_;
};

// The little-endian integer of `bytes` (a scalar as RFC 8032 writes it). Secure memory in gives a
// secure MPI out, which libgcrypt multiplies in constant time.
Mpi littleEndian(std::span<const uint8_t> bytes);

}  // namespace bk::crypto::edwards

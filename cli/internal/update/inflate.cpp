/*
 * Inflates an in-memory buffer piece by piece, as much per read as the caller's span allows. Input
 * moves from rest_ into z_ when zlib has used up what it had, and done_ marks the end, after which
 * read returns 0.
 */
#include "update/inflate.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace bk::update {

Inflater::Inflater(std::string_view input, Format format, std::string_view what)
    : rest_(input), format_(format), what_(what) {
  // Adding 16 makes zlib expect a gzip header and trailer; a negative value means there is no
  // wrapper at all.
  const int bits = format == Format::kGzip ? 16 + MAX_WBITS : -MAX_WBITS;
  if (inflateInit2(&z_, bits) != Z_OK) {
    std::fprintf(stderr, "brindlekeep: zlib could not start inflating\n");
    std::abort();
  }
}

Inflater::~Inflater() { inflateEnd(&z_); }

Error Inflater::fail(std::string_view why) const { return Error(what_ + ": " + std::string(why)); }

Result<std::size_t> Inflater::read(std::span<unsigned char> out) {
  std::size_t produced = 0;
  // zlib may consume input, such as a header, without producing output. Returning 0 then would
  // look like the end, so the loop goes on.
  while (produced == 0 && !done_ && !out.empty()) {
    if (z_.avail_in == 0) {
      if (rest_.empty()) return fail("unexpected end of compressed data");
      const std::size_t take = std::min<std::size_t>(rest_.size(), UINT_MAX);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest_.data()));
      z_.avail_in = static_cast<uInt>(take);
      rest_.remove_prefix(take);
    }
    const uInt room = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    z_.next_out = out.data();
    z_.avail_out = room;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    produced = room - z_.avail_out;
    if (rc == Z_STREAM_END) {
      if (format_ == Format::kGzip && (z_.avail_in > 0 || !rest_.empty())) {
        // The reset keeps the window setting and the unread input, so the next pass starts at the
        // following member's header.
        inflateReset(&z_);  // another member follows
      } else {
        done_ = true;
      }
    } else if (rc == Z_BUF_ERROR) {
      if (z_.avail_in > 0) return fail("corrupt compressed data");
    } else if (rc != Z_OK) {
      return fail(z_.msg != nullptr ? z_.msg : "corrupt compressed data");
    }
  }
  return produced;
}

}  // namespace bk::update

// Inflating deflate data held in memory, as a stream, with zlib.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::update {

class Inflater {
 public:
  enum class Format {
    kRaw,   // bare deflate data (zip entries); anything after its end is ignored
    kGzip,  // one or more gzip members back to back
  };

  // `what` starts every error message ("zip", "gzip"). `input` must outlive the inflater.
  Inflater(std::string_view input, Format format, std::string_view what);
  ~Inflater();
  Inflater(const Inflater&) = delete;  // zlib's state points back at its z_stream
  Inflater& operator=(const Inflater&) = delete;

  // Inflated bytes into the front of `out`; 0 at the end of the data.
  Result<std::size_t> read(std::span<unsigned char> out);

 private:
  Error fail(std::string_view why) const;

  z_stream z_{};
  std::string_view rest_;  // input not yet handed to zlib
  Format format_;
  std::string what_;
  bool done_ = false;
};

}  // namespace bk::update

/*
 * Packs two string lists and a name into one byte string and unpacks it again, accepting only
 * input whose lengths add up to the last byte. Counts and lengths are written lowest byte first,
 * whatever the machine's own order. The decoding helpers consume what they read from the front of
 * one shared view, so they must run in the order of writing: arguments, environment, name.
 */
#include "sys/handover.h"

#include <cstdint>
#include <optional>

namespace bk::sys {
namespace {

// n must fit in 32 bits; 258 is written as 02 01 00 00.
void appendCount(std::string& out, size_t n) {
  const auto v = static_cast<uint32_t>(n);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift & 0xff));
}

void appendList(std::string& out, const std::vector<std::string>& list) {
  appendCount(out, list.size());
  for (const std::string& s : list) {
    appendCount(out, s.size());
    out += s;
  }
}

std::optional<uint32_t> takeCount(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  uint32_t v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // others.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in[static_cast<size_t>(i)]);
  in.remove_prefix(4);
  return v;
}

bool takeList(std::string_view& in, std::vector<std::string>& list) {
  const std::optional<uint32_t> count = takeCount(in);
  // Each string takes at least its length's four bytes: a larger count cannot be honest.
  if (!count || *count > in.size() / 4) return false;
  list.reserve(*count);
  for (uint32_t i = 0; i < *count; ++i) {
    const std::optional<uint32_t> size = takeCount(in);
    if (!size || *size > in.size()) return false;
    list.emplace_back(in.substr(0, *size));
    in.remove_prefix(*size);
  }
  return true;
}

}  // namespace

std::string encodeHandover(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           std::string_view name) {
  // 12 is three four-byte numbers: the two list counts and the name's length.
  size_t size = 12 + name.size();
  for (const auto* list : {&argv, &environment}) {
    for (const std::string& s : *list) size += 4 + s.size();
  }
  std::string out;
  out.reserve(size);  // one buffer, which the caller wipes: no copy of a secret is left behind
  appendList(out, argv);
  appendList(out, environment);
  appendCount(out, name.size());
  out += name;
  return out;
}

Result<Handover> decodeHandover(std::string_view bytes) {
  Handover h;
  const std::optional<uint32_t> nameSize =
      takeList(bytes, h.argv) && takeList(bytes, h.environment) ? takeCount(bytes) : std::nullopt;
  // The name must fill exactly what remains, which catches both missing and surplus bytes.
  if (!nameSize || *nameSize != bytes.size() || h.argv.empty())
    return Error("the handed-over run is damaged");
  h.name = bytes;
  return h;
}

}  // namespace bk::sys

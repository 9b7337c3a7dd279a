#include "json/string_members.h"

#include <algorithm>
#include <optional>

#include "json/parse.h"
#include "text/sanitize.h"

namespace bk::json {
namespace {

constexpr std::string_view kShape = "expected one JSON object whose values are strings";

// Line numbers of offsets into a text, counted once however many are asked for in order.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  size_t at(size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < counted_) {
      counted_ = 0;
      line_ = 1;
    }
    line_ += static_cast<size_t>(std::count(text_.begin() + static_cast<ptrdiff_t>(counted_),
                                            text_.begin() + static_cast<ptrdiff_t>(offset), '\n'));
    counted_ = offset;
    return line_;
  }

 private:
  std::string_view text_;
  size_t counted_ = 0;
  size_t line_ = 1;
};

// The handler behind Checked: takes the root object's string members and refuses any other value.
class MemberSink {
 public:
  MemberSink(rapidjson::InsituStringStream& in, Lines& lines) : in_(in), lines_(lines) {}

  std::vector<StringMember>& members() { return members_; }
  const std::optional<Error>& failure() const { return failure_; }

  bool Null() { return notString(depth_); }
  bool Bool(bool) { return notString(depth_); }
  bool Int64(int64_t) { return notString(depth_); }
  bool Uint64(uint64_t) { return notString(depth_); }
  bool Double(double) { return notString(depth_); }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    if (depth_ != 1) return notString(depth_);
    members_.back().value.assign(s, length);
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    // The stream is just past the name's closing quote, on the name's line: a line break inside
    // a string is not JSON.
    members_.push_back({std::string(s, length), {}, lines_.at(in_.Tell())});
    return true;
  }
  bool StartObject() { return depth_++ == 0 || notString(depth_ - 1); }
  bool StartArray() { return notString(depth_++); }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return true;
  }

 private:
  // A value that starts at `depth`, the root's being 0, and is not a member's string.
  bool notString(int depth) {
    failure_ = depth == 0
                   ? Error(std::string(kShape))
                   : Error("the value of " + text::sanitize(members_.back().name) + " must be a string");
    return false;
  }

  rapidjson::InsituStringStream& in_;
  Lines& lines_;
  std::vector<StringMember> members_;
  std::optional<Error> failure_;
  int depth_ = 0;
};

Error atLine(Error error, size_t line) { return std::move(error).withDetail(Line{line}); }

}  // namespace

Result<std::vector<StringMember>> readStringMembers(std::string_view text) {
  Lines lines(text);
  const TextFacts facts = examine(text);
  if (facts.nul) return atLine(nulByte(), lines.at(text.find('\0')));
  std::string copy(text);  // read in place
  rapidjson::InsituStringStream in(copy.data());
  MemberSink sink(in, lines);
  Checked<MemberSink> checked(sink, facts.escapes);
  Reader reader(&stackHeap(), kStackCapacity);
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(in, checked);
  if (!result.IsError()) return std::move(sink.members());
  const size_t line = lines.at(result.Offset());
  if (sink.failure()) return atLine(*sink.failure(), line);
  if (!checked.refusal().empty()) return atLine(invalid(checked.refusal()), line);
  return atLine(invalid(result.Code()), line);
}

}  // namespace bk::json

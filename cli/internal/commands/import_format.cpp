/*
 * Parses dotenv, JSON, shell or PowerShell text into a list of secrets, each with the line it
 * starts on, and refuses anything it can't read exactly. parseImport strips a byte order mark,
 * hands the text to one reader and then rejects names set twice. All readers end in `add`, which
 * checks the name and the value, and all report through one Failure that puts the label and line
 * in front of the reason. The shell and PowerShell readers share StatementCursor, which tracks
 * position and line because their values may span lines; dotenv is split into lines first. The
 * first error ends the parse, so a caller never gets a partial list.
 */
#include "commands/import_format.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "commands/dangerous.h"
#include "commands/export_format.h"
#include "commands/item_write.h"
#include "commands/write_value.h"
#include "json/string_members.h"
#include "text/ascii.h"
#include "text/sanitize.h"

namespace bk::commands {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// A carriage return is not a blank; the readers treat it as part of a line end or as content.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "export" and the blanks after it, when the statement starts with them.
std::string_view withoutExport(std::string_view s) {
  constexpr std::string_view kExport = "export";
  // The blank is required, so "export=1" sets a variable called export and "exported=1" keeps its
  // full name.
  if (s.size() > kExport.size() && s.starts_with(kExport) && isBlank(s[kExport.size()])) {
    return trimLeft(s.substr(kExport.size()));
  }
  return s;
}

// Builds the "LABEL:LINE: reason" errors of one file.
class Failure {
 public:
  explicit Failure(std::string_view label) : label_(label) {}
  Error at(size_t line, std::string_view why) const {
    return Error(label_ + ":" + std::to_string(line) + ": " + std::string(why));
  }

 private:
  std::string label_;
};

// For names that have not passed isVariableName yet and may hold control characters.
std::string shown(std::string_view name) { return text::sanitize(name); }

// The checks every format shares, then the secret appended to `out`.
Status add(std::vector<ImportedSecret>& out, const Failure& fail, std::string_view name, std::string value,
           size_t line) {
  // The name is tested before the value, so the second message can print it as it is.
  if (!isVariableName(name)) {
    return fail.at(line, "\"" + shown(name) + "\" is not a valid name: " + std::string(kNameRule));
  }
  if (!storableText(value)) {
    return fail.at(
        line, "the value of " + std::string(name) + " isn't valid UTF-8 text, so it can't be stored exactly");
  }
  // The line is kept so that parseImport can say where a repeated name was first set.
  out.push_back({std::string(name), std::move(value), line});
  return ok();
}

// --- dotenv: one line each ---

constexpr std::string_view kDotenvShape = "expected NAME=VALUE, a # comment or a blank line";

// The value of a double-quoted dotenv value starting at quoted[0], and the text after its closing
// quote; or why it does not read.
struct Unquoted {
  std::string value;
  // A view into the line being read, unlike `value`, which is a decoded copy.
  std::string_view after;
};
Result<Unquoted> doubleQuoted(std::string_view quoted, std::string_view name) {
  Unquoted out;
  // Starts at 1 to pass over the opening quote. The loop returns at the closing quote, so reaching
  // its end means there was none.
  for (size_t i = 1; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') {
      out.after = quoted.substr(i + 1);
      return out;
    }
    // An escaped \$ or \` never gets here, because the escape branch below consumes both
    // characters.
    if (c == '$' || c == '`') {
      return Error("the value of " + std::string(name) +
                   " holds a bare $ or ` in double quotes, which other programs would expand: write \\$ "
                   "or \\` for the character itself, or use single quotes");
    }
    if (c != '\\') {
      out.value.push_back(c);
      continue;
    }
    // A backslash as the last character has nothing to escape, so it is reported as a missing
    // closing quote.
    if (++i == quoted.size()) break;
    switch (quoted[i]) {
      case '\\':
      case '"':
      case '$':
      case '`':
        out.value.push_back(quoted[i]);
        break;
      case 'n':
        out.value.push_back('\n');
        break;
      case 'r':
        out.value.push_back('\r');
        break;
      case 't':
        out.value.push_back('\t');
        break;
      default:
        // Refused rather than kept: "C:\dir" stops at \d, while "C:\new" would read \n as a line
        // break.
        return Error("the value of " + std::string(name) +
                     " holds an unknown escape (\\\\ \\\" \\$ \\` \\n \\r \\t are read): write \\\\ for a "
                     "backslash");
    }
  }
  return Error("the value of " + std::string(name) +
               " has no closing double quote on its line: write line breaks as \\n");
}

// The secret of one dotenv line (its line end removed), or nothing for a comment or blank line.
Result<std::optional<ImportedSecret>> dotenvLine(std::string_view line, size_t number, const Failure& fail) {
  line = trimLeft(line);
  if (line.empty() || line.front() == '#') return std::optional<ImportedSecret>();
  line = withoutExport(line);
  // Without any of these characters the whole line is the name, `rest` is empty and the shape
  // error follows. Blanks around = are accepted, so "A = 1" gives A the value 1.
  const std::string_view name = line.substr(0, line.find_first_of("= \t"));
  std::string_view rest = trimLeft(line.substr(name.size()));
  if (name.empty() || rest.empty() || rest.front() != '=') return fail.at(number, kDotenvShape);
  rest.remove_prefix(1);
  // Noted before trimming removes the evidence: "A= #x" is an empty value with a comment, while
  // "A=#x" is the value "#x".
  const bool blankAfterEquals = !rest.empty() && isBlank(rest.front());
  rest = trimLeft(rest);

  std::string value;
  std::string_view after;
  if (!rest.empty() && rest.front() == '\'') {
    // Nothing is escaped inside single quotes, so the next one always closes: 'it's' reads as it,
    // and the leftover s' is refused below as unexpected text.
    const size_t close = rest.find('\'', 1);
    if (close == std::string_view::npos) {
      return fail.at(number, "the value of " + shown(name) + " has no closing single quote on its line");
    }
    value = rest.substr(1, close - 1);
    after = rest.substr(close + 1);
  } else if (!rest.empty() && rest.front() == '"') {
    Result<Unquoted> read = doubleQuoted(rest, shown(name));
    if (!read) return fail.at(number, read.error().message());
    value = std::move(read->value);
    after = read->after;
  } else {
    // A comment starts at a # after a blank; "A=#1" is the value "#1".
    size_t end = 0;
    for (; end < rest.size(); ++end) {
      // "a#b # c" stops at the second #, the first that follows a blank, and trimming then leaves
      // "a#b".
      if (rest[end] == '#' && (end > 0 ? isBlank(rest[end - 1]) : blankAfterEquals)) break;
    }
    const std::string_view bare = trimRight(rest.substr(0, end));
    if (bare.find_first_of("'\"\\$`") != std::string_view::npos) {
      return fail.at(number, "the value of " + shown(name) +
                                 " holds a quote, \\, $ or ` without quotes around it, which other programs "
                                 "read differently: put the value in single quotes");
    }
    value = bare;
  }
  after = trimLeft(after);
  // A comment may touch the closing quote, as in 'x'#note. For a bare value `after` is still
  // empty, so this passes.
  if (!after.empty() && after.front() != '#') {
    return fail.at(number, "unexpected text after the value of " + shown(name));
  }
  // A list of one lets this line go through the same checks as every other format.
  std::vector<ImportedSecret> one;
  if (Status added = add(one, fail, name, std::move(value), number); !added) return std::move(added).error();
  return std::optional<ImportedSecret>(std::move(one.front()));
}

Status parseDotenv(std::string_view text, const Failure& fail, std::vector<ImportedSecret>& out) {
  // Blank and comment lines advance the number too. Text that ends in a line break yields no extra
  // line, and a last line without one is still read.
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Drops the \r of a CRLF line end; just one is removed, so any other stays in the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    Result<std::optional<ImportedSecret>> secret = dotenvLine(line, number, fail);
    if (!secret) return std::move(secret).error();
    if (*secret) out.push_back(std::move(**secret));
  }
  return ok();
}

// --- shell: statements, whose single-quoted values may span lines ---

constexpr std::string_view kShellShape = "expected export NAME=VALUE, a # comment or a blank line";

// Where a reader of statements is in its text, with the line ends, blanks and comments that
// separate statements.
class StatementCursor {
 protected:
  // Keeps a reference to `fail`, which therefore has to outlive the reader.
  StatementCursor(std::string_view text, const Failure& fail) : text_(text), fail_(fail) {}

  // Reads every statement, passing over blank lines and comments.
  template <class Statement>
  Status readAll(Statement&& statement) {
    while (pos_ < text_.size()) {
      // The blanks may run to the end of the text. atLineEnd is true there, so it has to be tested
      // before text_[pos_] is read.
      skipBlanks();
      if (atLineEnd()) {
        skipLineEnd();
      } else if (text_[pos_] == '#') {
        skipComment();
      } else if (Status s = statement(); !s) {
        return s;
      }
    }
    return ok();
  }

  // The end of the text counts as a line end. A \r counts only before \n or at the very end, so
  // one in the middle of a value is content.
  bool atLineEnd() const {
    if (pos_ >= text_.size() || text_[pos_] == '\n') return true;
    return text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n');
  }
  // Call only when atLineEnd is true: it steps over whatever character is there. CRLF adds one
  // line, not two.
  void skipLineEnd() {
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size()) {
      ++pos_;
      ++line_;
    }
  }
  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }
  void skipComment() {
    while (!atLineEnd()) ++pos_;
  }
  // After a value: blanks and a comment, then the line must end.
  Status endOfStatement(std::string_view name) {
    skipBlanks();
    // A # ends the value even without a blank before it, which can happen after a closing
    // PowerShell quote.
    if (pos_ < text_.size() && text_[pos_] == '#') skipComment();
    if (!atLineEnd()) return fail_.at(line_, "unexpected text after the value of " + std::string(name));
    return ok();
  }
  // The name before "=", which the cursor is then past; `shape` as the error when there is none.
  enum class BlanksAroundEquals { kRefused, kAllowed };
  Result<std::string_view> nameAndEquals(size_t first, std::string_view shape, BlanksAroundEquals blanks) {
    const size_t start = pos_;
    while (!atLineEnd() && !isBlank(text_[pos_]) && text_[pos_] != '=') ++pos_;
    const std::string_view name = text_.substr(start, pos_ - start);
    // When blanks are refused, "A =1" leaves the cursor on the blank, so the test for = fails with
    // the shape error.
    if (blanks == BlanksAroundEquals::kAllowed) skipBlanks();
    if (name.empty() || pos_ >= text_.size() || text_[pos_] != '=') return fail_.at(first, shape);
    ++pos_;
    if (blanks == BlanksAroundEquals::kAllowed) skipBlanks();
    return name;
  }

  // text_ is never changed; the readers move pos_ through it. Every line break they pass must be
  // added to line_, or later errors name the wrong line.
  std::string_view text_;
  const Failure& fail_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

// Reads a POSIX shell subset: assignments with or without export, and values made of quoted and
// unquoted runs. It runs nothing, and refuses values a shell would expand or split instead of
// guessing their result.
class ShellReader : StatementCursor {
 public:
  ShellReader(std::string_view text, const Failure& fail) : StatementCursor(text, fail) {}

  Status read(std::vector<ImportedSecret>& out) {
    return readAll([&] { return statement(out); });
  }

 private:
  Status statement(std::vector<ImportedSecret>& out) {
    // A value may move line_ on, so errors in it and the finished secret carry the line where the
    // statement began.
    const size_t first = line_;
    const std::string_view rest = withoutExport(text_.substr(pos_));
    // `rest` is a suffix of the text, so the lengths give the position: 20 characters with 13 left
    // means position 7.
    pos_ = text_.size() - rest.size();
    Result<std::string_view> named = nameAndEquals(first, kShellShape, BlanksAroundEquals::kRefused);
    if (!named) return std::move(named).error();
    const std::string_view name = *named;
    // With a bad name `add` returns its error before looking at the value, so the empty one is
    // never stored. Failing here also keeps such a name out of the messages below.
    if (!isVariableName(name)) return add(out, fail_, name, "", first);
    Result<std::string> value = word(name);
    if (!value) return fail_.at(first, value.error().message());
    if (Status end = endOfStatement(name); !end) return end;
    return add(out, fail_, name, std::move(*value), first);
  }

  // One shell word, as the shell would assign it.
  Result<std::string> word(std::string_view name) {
    // Adjacent runs join into one value: 'it'\''s' is the run it, an escaped quote and the run s,
    // which gives it's. A word of no length gives an empty value.
    std::string value;
    const auto unclosed = [&] {
      return Error("the value of " + std::string(name) + " has no closing quote");
    };
    for (bool first = true; !atLineEnd() && !isBlank(text_[pos_]); first = false) {
      const char c = text_[pos_];
      if (c == '\'') {
        const size_t close = text_.find('\'', pos_ + 1);
        if (close == std::string_view::npos) return unclosed();
        const std::string_view run = text_.substr(pos_ + 1, close - pos_ - 1);
        // The run is taken in one piece, so its line breaks are counted here to keep line_ right.
        line_ += static_cast<size_t>(std::count(run.begin(), run.end(), '\n'));
        value += run;
        pos_ = close + 1;
      } else if (c == '"') {
        // The step in the loop header also runs after `continue`, so the escape branch only has to
        // move onto the escaped character.
        for (++pos_;; ++pos_) {
          if (pos_ >= text_.size()) return unclosed();
          const char d = text_[pos_];
          if (d == '"') break;
          if (d == '$' || d == '`') return expands(name);
          // In double quotes a backslash escapes just these five characters. Before any other it
          // stays, so "a\nb" keeps both the backslash and the n.
          if (d == '\\' && pos_ + 1 < text_.size() &&
              std::string_view("$`\"\\\n").find(text_[pos_ + 1]) != std::string_view::npos) {
            if (text_[++pos_] == '\n') {
              ++line_;  // a continued line
            } else {
              value.push_back(text_[pos_]);
            }
            continue;
          }
          if (d == '\n') ++line_;
          value.push_back(d);
        }
        // The loop stops on the closing quote; this moves past it so that the word can go on.
        ++pos_;
      } else if (c == '\\') {
        if (pos_ + 1 >= text_.size())
          return Error("the value of " + std::string(name) + " ends in a lone \\");
        // Outside quotes a backslash makes any next character literal, except a line break, which
        // vanishes together with it.
        if (text_[pos_ + 1] == '\n') {
          ++line_;  // a continued line
        } else {
          value.push_back(text_[pos_ + 1]);
        }
        pos_ += 2;
      } else if (c == '$' || c == '`') {
        return expands(name);
      } else if (std::string_view(";&|<>()").find(c) != std::string_view::npos || (first && c == '~')) {
        return Error(
            "the value of " + std::string(name) +
            " holds an unquoted ; & | < > ( ) or leading ~, which a shell would not assign as it is: "
            "put the value in single quotes");
      } else {
        value.push_back(c);
        ++pos_;
      }
    }
    return value;
  }

  static Error expands(std::string_view name) {
    return Error("the value of " + std::string(name) +
                 " holds a $ or ` that a shell would expand: put the value in single quotes");
  }
};

// --- PowerShell: $env:NAME = 'VALUE' statements, whose values may span lines ---

constexpr std::string_view kPowerShellShape = "expected $env:NAME = 'VALUE', a # comment or a blank line";

// Reads only assignments to $env: whose value is one single-quoted string, because that form
// expands nothing. Blanks around = are allowed, unlike in the shell reader.
class PowerShellReader : StatementCursor {
 public:
  PowerShellReader(std::string_view text, const Failure& fail) : StatementCursor(text, fail) {}

  Status read(std::vector<ImportedSecret>& out) {
    return readAll([&] { return statement(out); });
  }

 private:
  Status statement(std::vector<ImportedSecret>& out) {
    const size_t first = line_;
    constexpr std::string_view kEnv = "$env:";  // PowerShell reads it in any case
    // Near the end of the text substr gives fewer characters, which then don't match.
    if (text::lowerAscii(text_.substr(pos_, kEnv.size())) != kEnv) return fail_.at(first, kPowerShellShape);
    pos_ += kEnv.size();
    Result<std::string_view> named = nameAndEquals(first, kPowerShellShape, BlanksAroundEquals::kAllowed);
    if (!named) return std::move(named).error();
    const std::string_view name = *named;
    // As in the shell reader, `add` is called here for its name error alone.
    if (!isVariableName(name)) return add(out, fail_, name, "", first);
    Result<std::string> value = singleQuoted(name);
    if (!value) return fail_.at(first, value.error().message());
    if (Status end = endOfStatement(name); !end) return end;
    return add(out, fail_, name, std::move(*value), first);
  }

  // A single-quoted string, taken literally but for its doubled quotes.
  Result<std::string> singleQuoted(std::string_view name) {
    // Any of the four quote kinds may open the string, and the closing one need not be the same
    // kind.
    const size_t open = powerShellQuoteLength(text_.substr(pos_));
    if (open == 0) {
      return Error("the value of " + std::string(name) +
                   " is not in single quotes, and PowerShell would expand it: put it in single quotes");
    }
    std::string value;
    for (pos_ += open; pos_ < text_.size();) {
      const size_t quote = powerShellQuoteLength(text_.substr(pos_));
      if (quote == 0) {
        // The line break is counted and also kept, as part of the value.
        if (text_[pos_] == '\n') ++line_;
        value.push_back(text_[pos_++]);
        continue;
      }
      // A quote written twice is the second of them; one alone ends the string.
      const size_t second = powerShellQuoteLength(text_.substr(pos_ + quote));
      // True at the end of the text as well, where the view is empty, so a closing quote may be
      // the last character.
      if (second == 0) {
        pos_ += quote;
        return value;
      }
      // 'it''s' gives it's: the first quote of the pair is dropped and the second kept, even when
      // the two are of different kinds.
      value.append(text_.substr(pos_ + quote, second));
      pos_ += quote + second;
    }
    return Error("the value of " + std::string(name) + " has no closing quote");
  }
};

// --- JSON: one object of strings ---

Status readJson(std::string_view text, const Failure& fail, std::vector<ImportedSecret>& out) {
  Result<std::vector<json::StringMember>> members = json::readStringMembers(text);
  if (!members) {
    const json::Line* line = members.error().as<json::Line>();
    return fail.at(line ? line->number : 1, members.error().message());
  }
  for (json::StringMember& m : *members) {
    if (Status added = add(out, fail, m.name, std::move(m.value), m.line); !added) return added;
  }
  return ok();
}

}  // namespace

// A flag wins over the file name, and one that isn't known is an error, not a reason to guess.
// Shell is never guessed: a .sh file, like any ending but .json and .ps1, is read as dotenv unless
// the flag says otherwise. The endings are matched in lower case only, and standard input comes
// with an empty name, so it defaults to dotenv.
Result<ImportFormat> importFormatFor(std::string_view flag, std::string_view fileName) {
  if (flag == "dotenv") return ImportFormat::dotenv;
  if (flag == "json") return ImportFormat::json;
  if (flag == "shell") return ImportFormat::shell;
  if (flag == "powershell") return ImportFormat::powershell;
  if (!flag.empty()) return Error("--format must be dotenv, json, shell or powershell");
  if (fileName.ends_with(".json")) return ImportFormat::json;
  return fileName.ends_with(".ps1") ? ImportFormat::powershell : ImportFormat::dotenv;
}

Result<std::vector<ImportedSecret>> parseImport(std::string_view text, ImportFormat format,
                                                std::string_view label) {
  // Left in place, the mark would become part of the first name and make it invalid.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Declared before the readers run because they hold a reference to it.
  const Failure fail(label);
  std::vector<ImportedSecret> out;
  Status read = format == ImportFormat::json         ? readJson(text, fail, out)
                : format == ImportFormat::shell      ? ShellReader(text, fail).read(out)
                : format == ImportFormat::powershell ? PowerShellReader(text, fail).read(out)
                                                     : parseDotenv(text, fail, out);
  if (!read) return std::move(read).error();

  // The keys are views of the names in `out`, so `out` must not change while the map is in use.
  std::unordered_map<std::string_view, size_t> firstLine;
  for (const ImportedSecret& s : out) {
    const auto [at, fresh] = firstLine.emplace(s.name, s.line);
    if (!fresh) {
      return fail.at(s.line, s.name + " is also set on line " + std::to_string(at->second) +
                                 ": a file may set each name once");
    }
  }
  return out;
}

}  // namespace bk::commands

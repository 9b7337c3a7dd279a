// `inject` templates: text with {{ NAME }} placeholders that the secrets of an environment fill.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "session/secrets.h"

namespace bk::commands {

// One piece of a template: bytes to copy, or the name of the secret whose value takes its place.
struct TemplatePart {
  enum class Kind { text, secret };
  Kind kind;
  std::string_view text;  // the bytes or the name; a view into the template
  size_t line;            // the 1-based line on which the piece starts
};

// Splits `source` into its parts. A placeholder is "{{", optional blanks (spaces, tabs), a name
// or a double-quoted text, optional blanks and "}}", all on one line. A quoted text (no double
// quote inside) stands for itself: {{ "{{" }} writes a literal "{{". Every other "{{" is an error
// that names its line; all other bytes, "}}" and NUL included, are copied as they are.
Result<std::vector<TemplatePart>> parseTemplate(std::string_view source);

struct FilledTemplate {
  std::string text;
  size_t secrets = 0;  // how many placeholders took a secret's value
};

// The template with each name replaced by the value of the secret of that name, byte for byte (of
// equal names, the last secret wins). A name that no secret has fails with
// "line N: no secret named %q in this environment" for the first such placeholder.
Result<FilledTemplate> fillTemplate(std::span<const TemplatePart> parts,
                                    std::span<const session::Secret> secrets);

}  // namespace bk::commands

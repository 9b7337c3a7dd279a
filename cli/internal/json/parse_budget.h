// The memory a reply may cost to parse. A large document whose parsed form, with the copies made
// of it, would take more than three times its size (a hostile page of `null`s or `0`s, or of bytes
// that each become a three-byte U+FFFD) is refused before anything is allocated for it, so text
// and parse together stay within four times what was received.
#pragma once

#include <cstddef>
#include <string_view>

#include "errors/errors.h"

namespace bk::json {

// An upper bound on the memory simdjson's document for `text` touches: four bytes of structural
// index per token or punctuation mark, eight per tape word (two per container and per number, one
// per string and literal), and each string's bytes plus five (its length and a terminator),
// escapes counted as written. Text that is not JSON is measured as far as it goes.
size_t parsedSizeBound(std::string_view text);

// ok, or "json: the document is too dense: ..." for a document of 1 MiB or more over the budget.
// `validUtf8`: whether it needs a repaired copy; `copies`: further whole copies the caller makes
// of the text as parsed (the parser's own padded copy, when it is not handed the buffer).
Status checkParseBudget(std::string_view text, bool validUtf8, int copies);

}  // namespace bk::json

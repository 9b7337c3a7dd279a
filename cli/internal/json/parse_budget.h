// The memory a reply may cost to read. A large document whose reading, with the copies made of
// it, would take more than three times its size (a hostile page of `null`s or `0`s, or of bytes
// that each become a three-byte U+FFFD) is refused before anything is allocated for it, so text
// and reading together stay within four times what was received.
#pragma once

#include <cstddef>
#include <string_view>

#include "errors/errors.h"
#include "json/outline.h"

namespace bk::json {

// An upper bound on the memory the parser allocates to build one tree of `cost` (dom.h): the
// arena with what its chunks leave unused, and the parse stack with the block it grew from.
size_t treeBound(const TreeCost& cost);

// treeBound of the whole of `text` read as one tree, as parseRoot and parseOwned read it.
size_t parsedSizeBound(std::string_view text);

// ok, or "json: the document is too dense: ..." for a document of 1 MiB or more over the budget.
// `validUtf8`: whether it needs a repaired copy; `copies`: whole copies the caller makes of the
// text to parse it (parseRoot's one, which is the repaired copy when there is one).
Status checkParseBudget(std::string_view text, bool validUtf8, int copies);

// checkParseBudget for decodeEach, which never holds more than one tree at a time (an element of
// the list `name`, or another root member's value) but yields a record of `recordSize` bytes for
// each element.
Status checkListBudget(std::string_view text, bool validUtf8, std::string_view name, size_t recordSize);

}  // namespace bk::json

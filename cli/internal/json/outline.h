// What a document's text shows of its structure, found without parsing it: what its trees cost in
// rapidjson's form, and the root members a list reader treats as the list. Text that is not JSON is
// followed as far as it goes (the parser stops where it does, having built no more than that).
#pragma once

#include <cstddef>
#include <string_view>

namespace bk::json {

// The memory a tree takes as the parser builds it: every element and every member name and value
// is a 16-byte value on the parse stack until its container closes, then in the arena.
struct TreeCost {
  size_t values = 0;  // bytes of the arena
  size_t stack = 0;   // most bytes on the parse stack at once
};

// The cost of the tree of the value at `pos` (after any white space) into `cost`; returns where
// the value ends.
size_t measureTree(std::string_view text, size_t pos, TreeCost& cost);

// The root members of an object that a list reader reads as the list `name` (a name that equals it,
// or else equals it under case folding).
struct ListOutline {
  size_t lists = 0;
  // When measured: the elements of those lists that are arrays, and the most any one tree built at
  // a time costs (an element, or the value of another root member) on each count.
  size_t elements = 0;
  TreeCost largest;
};
ListOutline outlineList(std::string_view text, std::string_view name, bool measured);

}  // namespace bk::json

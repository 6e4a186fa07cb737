#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::html {

// Any failure of the document layer: input over its cap, an invalid element name, a move
// that would tear the tree. Page processing catches this one type at the page boundary.
class HtmlError : public Error {
 public:
  explicit HtmlError(const std::string& what) : Error(ErrorKind::Input, what) {}
};

// A CSS selector text that cannot be compiled. Derived from HtmlError so that a caller that
// only cares about "the document layer failed" needs one catch.
class SelectorError : public HtmlError {
 public:
  explicit SelectorError(const std::string& what) : HtmlError(what) {}
};

}  // namespace quarn::html

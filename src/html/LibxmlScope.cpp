#include "html/LibxmlScope.h"

#include <libxml/globals.h>
#include <libxml/parser.h>

#include <mutex>

namespace quarn::html {

namespace {

// Recovered markup errors are normal on real pages; they must never reach the console.
void drop_structured(void*, xmlErrorPtr) {}

// libxml2 passes printf-style arguments here; there is nothing to format when dropping.
void drop_generic(void*, const char*, ...) {}

std::once_flag init_once;

}  // namespace

LibxmlScope::LibxmlScope() {
  // The handler globals below are libxml2's per-thread state, so initialise first.
  std::call_once(init_once, [] { xmlInitParser(); });
  previous_structured_ = xmlStructuredError;
  previous_structured_context_ = xmlStructuredErrorContext;
  previous_generic_ = xmlGenericError;
  previous_generic_context_ = xmlGenericErrorContext;
  xmlSetStructuredErrorFunc(nullptr, drop_structured);
  xmlSetGenericErrorFunc(nullptr, drop_generic);
}

LibxmlScope::~LibxmlScope() {
  xmlSetStructuredErrorFunc(previous_structured_context_, previous_structured_);
  xmlSetGenericErrorFunc(previous_generic_context_, previous_generic_);
}

}  // namespace quarn::html

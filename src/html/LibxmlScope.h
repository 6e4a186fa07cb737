#pragma once

#include <libxml/xmlerror.h>

namespace quarn::html {

// Brackets every call into libxml2 that can report errors. The first scope in the process
// runs xmlInitParser (which libxml2 requires before it is used from several threads); each
// scope then routes the current thread's libxml2 error output into a sink that drops it,
// and restores the previous handlers when it ends. libxml2 keeps these handlers per
// thread, so parsing on one job thread never affects another.
class LibxmlScope {
 public:
  LibxmlScope();
  ~LibxmlScope();
  LibxmlScope(const LibxmlScope&) = delete;
  LibxmlScope& operator=(const LibxmlScope&) = delete;

 private:
  xmlStructuredErrorFunc previous_structured_ = nullptr;
  void* previous_structured_context_ = nullptr;
  xmlGenericErrorFunc previous_generic_ = nullptr;
  void* previous_generic_context_ = nullptr;
};

}  // namespace quarn::html

#pragma once

#include <optional>
#include <string>

namespace quarn::http {

// One part of a multipart/form-data body: a text field, or a file part that carries a file
// name and a content type. The bytes are sent as they are.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;

  static FormPart text(std::string name, std::string value) {
    return FormPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
  }
  // An empty file name is kept: it is sent as filename="".
  static FormPart file(std::string name, std::string filename, std::string content_type,
                       std::string data) {
    return FormPart{std::move(name), std::move(data), std::move(filename), std::move(content_type)};
  }
};

}  // namespace quarn::http

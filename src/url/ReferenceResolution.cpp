/*
 * Resolves a link against a base URL: both texts are split, the target takes each component from
 * the reference or from the base, and compose joins the result. The path travels beside the target
 * as a string of its own, with its params included, because merging and dot removal work on the
 * whole path.
 */
#include "url/ReferenceResolution.h"

#include "url/UrlParts.h"

namespace quarn::url {

namespace {

// Drops the last segment of `output` together with the "/" before it.
void drop_last_segment(std::string& output) {
  const size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.3.
std::string merge_paths(const UrlParts& base, const std::string& reference_path) {
  const std::string base_path = base.full_path();
  if (base.has_authority && base_path.empty()) return "/" + reference_path;
  const size_t slash = base_path.rfind('/');
  if (slash == std::string::npos) return reference_path;
  // The base's last segment goes, params included: "/a/b;x" with "c" gives "/a/c".
  return base_path.substr(0, slash + 1) + reference_path;
}

// RFC 3986 section 5.3. Params are part of the path during resolution, so the path comes apart
// from the other components.
std::string compose(const UrlParts& components, const std::string& path) {
  std::string text;
  if (components.has_scheme) text += components.scheme + ":";
  if (components.has_authority) text += "//" + components.host;
  text += path;
  if (components.has_query) text += "?" + components.query;
  if (components.has_fragment) text += "#" + components.fragment;
  return text;
}

}  // namespace

std::string remove_dot_segments(std::string_view path) {
  std::string output;
  output.reserve(path.size());
  std::string_view input = path;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);  // leaves the second "/" as the start of the input
    } else if (input == "/.") {
      output += '/';
      break;
    } else if (input.starts_with("/../")) {
      // For "/a/b/../c" the output is "/a/b" here; the input becomes "/c", "/b" is dropped, and
      // the result is "/a/c".
      input.remove_prefix(3);
      drop_last_segment(output);
    } else if (input == "/..") {
      drop_last_segment(output);
      output += '/';
      break;
    } else if (input == "." || input == "..") {
      break;
    } else {
      // Searching from 1 keeps a leading "/" in its segment, so at least one character is consumed
      // and the loop ends.
      const size_t segment_end = input.find('/', 1);
      const std::string_view segment = input.substr(0, segment_end);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

std::string resolve_reference(std::string_view base_text, std::string_view reference_text) {
  const UrlParts base = split_url(base_text);
  const UrlParts reference = split_url(reference_text);
  const std::string reference_path = reference.full_path();

  UrlParts target;
  std::string path;
  if (reference.has_scheme) {
    target = reference;
    path = remove_dot_segments(reference_path);
  } else {
    if (reference.has_authority) {
      target = reference;
      path = remove_dot_segments(reference_path);
    } else {
      // "#f" keeps the base's query, while "?q" and even a bare "?" replace it.
      if (reference_path.empty()) {
        path = base.full_path();
        target.has_query = reference.has_query || base.has_query;
        target.query = reference.has_query ? reference.query : base.query;
      } else {
        path = remove_dot_segments(
            reference_path.starts_with('/') ? reference_path : merge_paths(base, reference_path));
        target.has_query = reference.has_query;
        target.query = reference.query;
      }
      target.has_authority = base.has_authority;
      target.host = base.host;
    }
    target.has_scheme = base.has_scheme;
    target.scheme = base.scheme;
  }
  // The base's fragment is never carried over.
  target.has_fragment = reference.has_fragment;
  target.fragment = reference.fragment;
  return compose(target, path);
}

}  // namespace quarn::url

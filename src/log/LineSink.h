#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace quarn::log {

// What a line for the user tells: the course of the job, or a failure (an error, a warning, a
// page or an upload that failed). Set where the line is written, so that a front end can
// route a line by what it is, never by how it happens to be worded.
enum class LineKind { Info, Failure };

class LineSink;

// A callable that takes a line with its kind.
template <typename F>
concept SinkOfKinds = !std::same_as<std::remove_cvref_t<F>, LineSink> &&
                      std::invocable<F&, const std::string&, LineKind>;

// A callable that takes the text alone.
template <typename F>
concept SinkOfText = !std::same_as<std::remove_cvref_t<F>, LineSink> && !SinkOfKinds<F> &&
                     std::invocable<F&, const std::string&>;

// Where lines for the user go, each with its kind. A sink that has no use for the kind (the
// window shows every line alike) is built from a callable taking the text alone; a line
// written without a kind is an Info line. An empty sink drops every line.
class LineSink {
 public:
  using Function = std::function<void(const std::string&, LineKind)>;

  LineSink() = default;
  LineSink(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): as std::function

  template <SinkOfKinds F>
  LineSink(F sink) : sink_(std::move(sink)) {}  // NOLINT(google-explicit-constructor)

  template <SinkOfText F>
  LineSink(F sink) {  // NOLINT(google-explicit-constructor)
    // An empty std::function stays an empty sink rather than one that throws when called.
    if constexpr (std::is_constructible_v<bool, F&>) {
      if (!static_cast<bool>(sink)) return;
    }
    sink_ = [sink = std::move(sink)](const std::string& text, LineKind) mutable { sink(text); };
  }

  void operator()(const std::string& text, LineKind kind = LineKind::Info) const {
    if (sink_) sink_(text, kind);
  }

  explicit operator bool() const { return static_cast<bool>(sink_); }

 private:
  Function sink_;
};

}  // namespace quarn::log

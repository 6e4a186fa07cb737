/*
 * Walks a command's words with one cursor, next_, that next() and value() both advance, so each
 * option must be settled with value(), whole_number() or flag() before the next call of next().
 */
#include "app/OptionReader.h"

#include <charconv>

#include "app/UsageError.h"

namespace quarn::app {

bool OptionReader::next() {
  while (next_ < args_.size()) {
    const std::string& word = args_[next_++];
    // A lone "-" is an operand, and after "--" so is "-x".
    if (options_ended_ || word.size() < 2 || word[0] != '-') {
      operands_.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended_ = true;
      continue;
    }
    inline_value_.reset();
    name_ = word == "-h" ? "--help" : word;
    if (word.rfind("--", 0) != 0 && word != "-h") unknown();
    if (auto equals = word.find('='); equals != std::string::npos) {
      name_ = word.substr(0, equals);
      inline_value_ = word.substr(equals + 1);
    }
    return true;
  }
  return false;
}

std::string OptionReader::value() {
  // An inline value may be empty, as in "--name="; without one, each call consumes another word,
  // even one starting with a dash.
  if (inline_value_) return *inline_value_;
  if (next_ >= args_.size()) throw UsageError("option '" + name_ + "' needs a value");
  return args_[next_++];
}

int OptionReader::whole_number(int low, int high) {
  const std::string text = value();
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check rejects "12x", where parsing stops after 12; overflow arrives as an error code.
  if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    throw UsageError(name_ + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'");
  }
  return number;
}

void OptionReader::flag() const {
  if (inline_value_) throw UsageError("option '" + name_ + "' takes no value");
}

void OptionReader::unknown() const {
  throw UsageError("unknown option '" + name_ + "'");
}

}  // namespace quarn::app

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn::app {

// Reads a command's words the same way for every command: an option is "--name value" or
// "--name=value", a flag takes no value, "-h" is "--help", "--" ends the options, and every
// other word is an operand. Raises UsageError with the offending option's name.
class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}

  // Moves to the next option, collecting the operands on the way; false at the end.
  bool next();

  // The current option's name, without any "=value".
  const std::string& name() const { return name_; }

  // The current option's value: after its '=', else the next word.
  std::string value();
  // A whole number between `low` and `high` as the option's value.
  int whole_number(int low, int high);
  // Checks that the current option was given no value.
  void flag() const;
  [[noreturn]] void unknown() const;

  const std::vector<std::string>& operands() const { return operands_; }

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  bool options_ended_ = false;
  std::string name_;
  std::optional<std::string> inline_value_;
  std::vector<std::string> operands_;
};

}  // namespace quarn::app

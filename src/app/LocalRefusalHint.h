#pragma once

#include <string>
#include <string_view>

namespace quarn::app {

// The line a command writes after a URL was refused only for being on this machine (an http
// scheme, a loopback or own address): the way round it for a person trying a local site.
// `refused` names the URL ("the URL", "a URL"), `reaches` what the option lets the command do.
inline std::string local_refusal_hint(std::string_view command, std::string_view refused,
                                      std::string_view reaches) {
  return "quarn-indexer " + std::string(command) + ": " + std::string(refused) +
         " was refused; --allow-local " + std::string(reaches) + " a site on this machine";
}

}  // namespace quarn::app

/*
 * Keeps one process-wide list of texts to hide and masks them in a given text, both under one
 * mutex.
 */
#include "log/Secrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quarn::log {
namespace {

struct Known {
  std::mutex mutex;
  std::vector<std::string> secrets;
};

Known& known() {
  static Known instance;
  return instance;
}

}  // namespace

void Secrets::add(const std::string& secret) {
  if (secret.empty()) return;
  Known& k = known();
  std::lock_guard lock(k.mutex);
  if (std::find(k.secrets.begin(), k.secrets.end(), secret) == k.secrets.end())
    k.secrets.push_back(secret);
}

std::string Secrets::scrub(std::string text) {
  Known& k = known();
  std::lock_guard lock(k.mutex);
  for (const auto& secret : k.secrets) {
    // The search resumes behind the inserted mask: a secret such as "token" occurs in "[token]"
    // itself and would otherwise be replaced forever.
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size())) {
      text.replace(at, secret.size(), mask);
    }
  }
  return text;
}

}  // namespace quarn::log

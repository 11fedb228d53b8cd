/*
 * Decides whether a file fault is logged by comparing the file's present stat data and the reason
 * with those last seen for the same role and path.
 */
#include "fcgi/fault_log.h"

#include <sys/stat.h>

#include <map>
#include <string>

#include "util/file_fault.h"

namespace {

std::string identity(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return "absent";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

std::map<std::string, std::string>& memory() {
  static std::map<std::string, std::string> seen;
  return seen;
}

}  // namespace

bool fault_is_news(const char* role, const char* path, const char* reason) {
  std::string key = std::string(role) + '\n' + path;
  std::string value = identity(path) + '\n' + reason;
  auto& seen = memory();
  const auto it = seen.find(key);
  if (it != seen.end()) {
    if (it->second == value) return false;
    it->second = std::move(value);
    return true;
  }
  // Only a new key gets here, so the map never exceeds 1024 entries; after clearing, each fault
  // counts as news once more.
  if (seen.size() >= kFaultMemory) seen.clear();
  seen.emplace(std::move(key), std::move(value));
  return true;
}

void log_faults_once_per_change() { fault_filter() = fault_is_news; }

#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <velmora/address.h>
#include <velmora/master.h>

namespace velmora {

std::optional<std::string> LocalHostName();

/// The KW_MASTERINFO_T that modules are handed. Changing it needs the MIB lock. Modules read it
/// without one, so a field is written only when its value changes, and no text is ever freed.
class InfoRecord {
 public:
  InfoRecord();

  KW_MASTERINFO_T& Get() { return record_; }
  /// Safe on any thread, like IsStale.
  vok::IpAddr Address() const { return vok::IpAddr(address_.load()); }
  bool IsStale() const { return Clock::now() >= stale_at_.load(); }

  void SetRootDir(std::string_view path);
  /// Looks the name or address up, which may wait for a name server.
  void SetAddress(const std::string& host, bool is_explicit);
  /// Follows the host's name, unless the address was given explicitly.
  void Refresh();

 private:
  using Clock = std::chrono::steady_clock;

  KW_MASTERINFO_T record_{};
  std::set<std::string> host_names_;
  std::atomic<uint32_t> address_ = 0;
  std::atomic<Clock::time_point> stale_at_;
};

}  // namespace velmora

// A real receiver of notifications.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/ports.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

/// "127.0.0.1:<port>".
std::string At(uint16_t port);

/// snmptrapd, on one port for UDP and TCP.
class Trapd {
 public:
  /// Whom it takes notifications from: everyone, or only whom an access line of its configuration
  /// names. It drops every notification of a configuration without one.
  enum class Access { kEveryone, kAsConfigured };

  /// `configuration` is the text of its configuration file.
  explicit Trapd(std::string_view configuration = {}, uint16_t port = FreshPort(),
                 Access access = Access::kEveryone);

  uint16_t Port() const { return port_; }
  std::string Address() const { return At(port_); }

  /// One line for each notification: "<PDU, version, security>|<enterprise>|<generic>|<specific>|
  /// <agent address>|<varbinds>".
  std::string Received() const { return process_->Output(); }
  /// Waits for the first line that holds `text`. Throws when none comes.
  std::string Await(std::string_view text) const;

 private:
  uint16_t port_;
  TempDir files_;
  std::optional<Process> process_;
};

}  // namespace velmora::testing

#pragma once

namespace velmora {

class CSnmpSys;

/// Reaches the engine without the MIB lock, and keeps it from being freed for a scope. Leases nest.
/// The engine is freed under the MIB lock, so the holder of a lease must not wait for that lock.
class EngineLease {
 public:
  EngineLease();
  ~EngineLease();
  EngineLease(const EngineLease&) = delete;
  EngineLease& operator=(const EngineLease&) = delete;

  /// False between boot cycles.
  explicit operator bool() const { return engine_ != nullptr; }
  CSnmpSys* operator->() const { return engine_; }

 private:
  friend class CSnmpSys;

  static void Offer(CSnmpSys& engine);
  /// Returns once the last lease on `engine` has ended.
  static void Withdraw(const CSnmpSys& engine);

  CSnmpSys* engine_;
};

}  // namespace velmora

// What the host says about one interface; NetifGetDevInfo puts it together.
#pragma once

#include <cstdint>
#include <string>

struct utsname;

namespace velmora {

inline constexpr size_t kEthernetAddressLength = 6;

/// Stores a kernel statistic, or 2^32-1 when it is larger. Returns 0, or -1 when there is none.
int GetKstatVariable(const char* interface, const char* variable, uint32_t* out);

/// Stores six octets and returns 0, or says why not in `message` and returns -1.
int GetEthernetAddr(const char* interface, unsigned char* address, std::string& message);

/// In bits per second; ten million when the device does not say.
uint32_t InterfaceSpeed(const std::string& interface);

/// True for the systems whose "ifspeed" counts megabits per second: SunOS before 5.8.
bool CountsMegabits(const utsname& system);

}  // namespace velmora

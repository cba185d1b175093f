/*
 * Checks which systems give interface speeds in megabits, and what the address and kstat lookups
 * return, and say, when they have no answer.
 */
#include "netif/probes.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

TEST(Probes, OnlyOldSunOsCountsMegabits) {
  // The release is compared part by part as numbers: as text, or as a decimal fraction, 5.10 would
  // come before 5.8 and count as old.
  const struct {
    const char* system;
    const char* release;
    bool megabits;
  } cases[] = {{"SunOS", "5.7", true},   {"SunOS", "4.10", true},   {"SunOS", "5.8", false},
               {"SunOS", "5.10", false}, {"Linux", "6.1.0", false}, {"Linux", "4.19.0", false}};
  for (const auto& c : cases) {
    utsname system{};
    kwrt::CopyText(c.system, system.sysname, sizeof system.sysname);
    kwrt::CopyText(c.release, system.release, sizeof system.release);
    EXPECT_EQ(CountsMegabits(system), c.megabits) << c.system << " " << c.release;
  }
}

TEST(Probes, SayWhyThereIsNoAnswer) {
  unsigned char address[kEthernetAddressLength];
  std::string message;
  EXPECT_EQ(GetEthernetAddr("lo", address, message), 0);
  // The trailing digits are no part of the device file, so absent12 tries to open /dev/absent.
  EXPECT_EQ(GetEthernetAddr("absent12", address, message), -1);
  EXPECT_EQ(message, "open device /dev/absent: No such file or directory");
  EXPECT_EQ(GetEthernetAddr("lo4711", address, message), -1);
  EXPECT_EQ(message, "Error: primitive 0x0b (DLPI err code 0x08 ; UNIX errno 0)\n");

  uint32_t value = 0;
  EXPECT_EQ(GetKstatVariable("absent12", "ifspeed", &value), -1);
}

}  // namespace
}  // namespace velmora

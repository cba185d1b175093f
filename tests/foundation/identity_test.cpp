#include <sys/utsname.h>

#include <gmock/gmock.h>

#include <velmora/master.h>

#include "foundation/agent_uuid.h"
#include "platform/runtime/byte_reader.h"

namespace velmora {
namespace {

// Checks that an agent's identity is a version 1 UUID of sixteen octets, stable within one source
// and different between two, and that the system description starts as uname() reports it.
TEST(AgentUuid, IsTimeBasedGeneratedOnceAndUnlikeAnyOther) {
  AgentUUID source;
  const std::string uuid = source.GetUUID();
  ASSERT_EQ(uuid.size(), 16u);
  EXPECT_EQ(source.GetUUID(), uuid);
  EXPECT_NE(AgentUUID().GetUUID().substr(0, 8), uuid.substr(0, 8));

  const kwrt::ByteReader fields(kwrt::AsBytes(uuid));
  EXPECT_EQ(fields.U8(6) >> 6, 0b10);
  EXPECT_EQ(fields.U8(8) >> 4, 1);
  // The mask drops the version digit from the upper 28 time bits; ticks of 100 ns since 1582 then
  // become Unix seconds.
  const uint64_t since_1582 = uint64_t{fields.U32(8) & 0x0FFFFFFF} << 32 | fields.U32(12);
  EXPECT_NEAR(since_1582 / 10'000'000 - 12'219'292'800, time(nullptr), 60);
}

TEST(OsDescription, BeginsWithTheSystemAndItsRelease) {
  utsname system{};
  uname(&system);
  EXPECT_THAT(KWGetOSDescription(),
              ::testing::StartsWith(std::string(system.sysname) + ' ' + system.release + ' '));
}

}  // namespace
}  // namespace velmora

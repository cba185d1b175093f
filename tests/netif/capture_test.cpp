// Discovery and live capture, on a veth pair in a network namespace that each test makes itself.

#include <linux/capability.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/runtime/file.h"
#include "tests/netif/fixture.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

constexpr char kInside[] = "VELMORA_TEST_NAMESPACE";
constexpr char kOwnAddress[] = "020000000001";
constexpr unsigned kExperimental = 0x88B5;

void IpCommand(const std::string& lines) {
  const Outcome outcome = RunProgram({"ip", "-batch", "-"}, lines);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
}

bool Running(interface_t device) {
  return NetifGetDevInfo(&device) != 0 && (device.flags & IFF_RUNNING) != 0;
}

class Live : public NetifTest {
 protected:
  /// Runs the test again in a process with a namespace of its own, and is true there.
  bool InNamespace() {
    if (std::getenv(kInside) != nullptr) {
      IpCommand(
          "link add near1 index 45 address 02:00:00:00:00:01 mtu 1400 type veth peer far index 49\n"
          "link set lo up\nlink set near1 up\nlink set far up\n");
      agent.Write("pdir.cfg", Leaf({kWildcard, kExperimental}, "test"));
      EXPECT_TRUE(WaitFor([] { return Running({"near1"}) && Running({"far"}); }));
      return !HasFailure();
    }
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const Outcome outcome = RunProgram(
        {"unshare", geteuid() == 0 ? "-n" : "-rn", "env", std::string(kInside) + "=1",
         std::filesystem::read_symlink("/proc/self/exe"), "--gtest_filter=Live." + test});
    EXPECT_EQ(outcome.status, 0) << outcome.output << outcome.errors;
    EXPECT_THAT(outcome.output, HasSubstr("[  PASSED  ] 1 test."));
    return false;
  }

  /// A client that notes the last octet of each test frame.
  Client& ListenLive(std::string& marks) {
    MibLock lock;
    Client& client = Listen(NETIF_PATH_ENCAPS, {kEther2, kExperimental}, false, "near1");
    client.then = [&marks](KW_PACKET_T& packet) { marks += packet.data[packet.capLen - 1]; };
    return client;
  }

  static void Send(char mark, const char* destination = kOwnAddress, const char* from = "far") {
    // One socket, since closing a packet socket takes the kernel milliseconds.
    static const kwrt::UniqueFd raw(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    const sockaddr_ll device = {AF_PACKET, 0, static_cast<int>(if_nametoindex(from))};
    const std::string frame = Ethernet(kExperimental, Zeros(49) + mark, destination);
    EXPECT_EQ(sendto(raw.Get(), frame.data(), frame.size(), 0,
                     reinterpret_cast<const sockaddr*>(&device), sizeof device),
              64);
  }

  static bool Arrives(const std::string& marks, char mark) {
    return WaitFor([&] {
      MibLock lock;
      return marks.find(mark) != std::string::npos;
    });
  }

  bool Captures(int times = 1) const { return agent.WaitForLog("Capturing on interface", times); }

  void TearDown() override { agent.Stop(); }

  std::string first, second;
};

TEST_F(Live, DiscoversTheInterfaces) {
  if (!InNamespace()) return;
  IpCommand("link set lo down\naddress add 192.0.2.1/24 broadcast + dev near1\n");
  Start();
  MibLock lock;
  EXPECT_EQ(Device("lo")->ifType, 24);
  EXPECT_EQ(Device("lo")->ifAdminStatus, NETIF_STATUS_DOWN);
  EXPECT_EQ(Device("far"), KWNetifGetIfInfo(49));
  EXPECT_EQ(Device("kwi_pse")->ifIndex, 50u);
  EXPECT_EQ(Device("kwi_pse")->position, KWNetifGetNumIfs() - 1);

  EXPECT_EQ(Device("near1")->addrCount, 1);
  EXPECT_EQ(std::memcmp(Device("near1")->addrList, Hex("c0000201 ffffff00 c00002ff").data(), 12),
            0);

  Listen(NETIF_PATH_VIEW).then = [](KW_PACKET_T&) { KWNetifPrintIfInfo(); };
  const std::string printed = Replay({UdpFrame(9, 9)});
  EXPECT_THAT(printed, HasSubstr("\n--- interface 45 - near1 ---\n\n"
                                 "\tMS ifIndex          : 0x0000002d\n"
                                 "\tclients             : 0\n"
                                 "\tmonitored           : yes\n"
                                 "\tdevice name         : near1\n\n"
                                 "\tifType              : 6\n"
                                 "\tifMtu               : 1400\n"
                                 "\tifSpeed             : 4294967295\n"
                                 "\tifAdminStatus       : 1\n"
                                 "\tifOperStatus        : 1\n"
                                 "\tifLastChange        : 0\n"
                                 "\tifAddress           : 02 00 00 00 00 01\n\n"
                                 "\tIP address          : 192.0.2.1\n"
                                 "\tIP netmask          : 255.255.255.0\n"
                                 "\tIP broadcast        : 192.0.2.255\n"));
  EXPECT_THAT(printed, HasSubstr("\n--- interface 50 - Pseudo Interface ---\n\n"
                                 "\tMS ifIndex          : (interface not in inetmib1)\n"
                                 "\tclients             : 1\n"));
  EXPECT_THAT(agent.Log(), Not(HasSubstr("Capturing")));
}

TEST_F(Live, TheDefaultIsTheFirstWithAnAddressAndLoopbackOnlyAlone) {
  if (!InNamespace()) return;
  Start();
  const struct {
    const char* change;
    const char* chosen;
  } steps[] = {{"link set lo up", "lo"},
               {"address add 198.51.100.1/24 dev far", "far"},
               {"address add 192.0.2.1/24 dev near1", "near1"},
               {"address flush near1", "far"}};
  for (const auto& step : steps) {
    IpCommand(std::string(step.change) + "\n");
    KWNetifRefreshIpInfo();
    EXPECT_STREQ(KWNetifGetDefaultIf()->device, step.chosen) << step.change;
  }
}

TEST_F(Live, ProbesAnInterface) {
  if (!InNamespace()) return;
  IpCommand("link add near01 address 02:00:00:00:00:02 type veth peer other\n");
  const struct {
    const char* name;
    int found;
    unsigned mtu, speed, flags;
    const char* address;
  } cases[] = {
      {"near1", 1, 1400, UINT32_MAX, IFF_UP, kOwnAddress},
      {"near1:1", 1, 1400, UINT32_MAX, IFF_UP, kOwnAddress},
      {"near01", 1, 1500, UINT32_MAX, 0, "020000000002"},
      {"lo", 1, 65536, 10'000'000, IFF_UP | IFF_LOOPBACK, "000000000000"},
      {"near2", 0, 0, 10'000'000, 0, "000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    interface_t device;
    std::memset(&device, 0x55, sizeof device);
    std::memcpy(device.name, c.name, std::strlen(c.name) + 1);
    EXPECT_EQ(NetifGetDevInfo(&device), c.found);
    EXPECT_EQ(device.mtu, c.mtu);
    EXPECT_EQ(device.speed, c.speed);
    EXPECT_EQ(device.flags & (IFF_UP | IFF_LOOPBACK), c.flags);
    EXPECT_EQ(std::string(device.physAddr, device.physAddr + 6), Hex(c.address));
    EXPECT_EQ(device.reserved[0], 0x55);
  }
}

TEST_F(Live, ALateClientJoinsTheRunningCapture) {
  if (!InNamespace()) return;
  Start();
  const unsigned id = ListenLive(first).id;
  ASSERT_TRUE(Captures());
  Send('a');
  ASSERT_TRUE(Arrives(first, 'a'));
  const unsigned late = ListenLive(second).id;
  Send('b');
  ASSERT_TRUE(Arrives(second, 'b'));
  KWNetifDeregister(id);
  Send('c');
  ASSERT_TRUE(Arrives(second, 'c'));
  KWNetifDeregister(late);  // The next one comes to an interface that every client has left.
  ListenLive(first);
  Send('d');
  ASSERT_TRUE(Arrives(first, 'd'));

  agent.Stop();  // On an interface that is silent by now.
  EXPECT_EQ(first, "abd");
  EXPECT_EQ(second, "bc");
  EXPECT_EQ(Count(agent.Log(), "Capturing on interface 45"), 1);
  EXPECT_EQ(Count(agent.Log(), "Closing interface 45"), 1);
}

TEST_F(Live, TheReceiveModeChoosesTheFrames) {
  if (!InNamespace()) return;
  const std::pair<std::string, std::string> cases[] = {
      {"promiscuous", "obmu"}, {"local", "bmu"}, {"directed", "u"}};
  Start();
  int captures = 0;
  for (const auto& [mode, marks] : cases) {
    Agent::Run("set recvmode " + mode);
    ListenLive(first);
    ASSERT_TRUE(Captures(++captures));
    EXPECT_EQ(Count(RunProgram({"ip", "-d", "link", "show", "near1"}).output, "promiscuity 1"),
              mode == "promiscuous");
    Send('o', "020000000099");
    Send('b', "ffffffffffff");
    Send('m', "01005e000001");
    Send('u');
    ASSERT_TRUE(Arrives(first, 'u'));
    agent.WarmBoot();
    EXPECT_EQ(std::exchange(first, ""), marks) << mode;
  }
}

TEST_F(Live, LoopbackFramesArriveWithoutAPath) {
  if (!InNamespace()) return;
  Start();
  {
    MibLock lock;
    Listen(NETIF_PATH_VIEW, {}, false, "lo").then = [this](KW_PACKET_T& packet) {
      if (packet.layers == 0) first += packet.data[packet.capLen - 1];
    };
  }
  ASSERT_TRUE(Captures());
  Send('a', kOwnAddress, "lo");
  EXPECT_TRUE(Arrives(first, 'a'));
}

TEST_F(Live, RestartsWhileFramesPourIn) {
  if (!InNamespace()) return;
  Start();
  const std::jthread sender([](const std::stop_token& stop) {
    for (int sent = 0; sent < 300'000 && !stop.stop_requested(); ++sent) {
      Send('x');
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  for (int cycle = 0; cycle < 3; ++cycle) {
    ListenLive(first);
    EXPECT_TRUE(Arrives(first, 'x'));
    agent.WarmBoot();
    first.clear();
  }
}

TEST_F(Live, AFailedCaptureIsLoggedAndTriedAgainByTheNextClient) {
  if (!InNamespace()) return;
  Start();
  // Capabilities belong to a thread, and to those that it starts.
  std::thread([this] {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capset, &header, none), 0);
    EXPECT_NE(ListenLive(first).id, 0u);
  }).join();
  ASSERT_TRUE(agent.WaitForLog("Failed to open interface 45 ("));

  ASSERT_TRUE(WaitFor([&] {
    ListenLive(second);
    return Count(agent.Log(), "Capturing on interface 45") == 1;
  }));
  Send('a');
  EXPECT_TRUE(Arrives(first, 'a'));

  IpCommand("link delete near1\n");
  EXPECT_TRUE(agent.WaitForLog("Capture on interface 45 ended"));
}

}  // namespace
}  // namespace velmora::testing

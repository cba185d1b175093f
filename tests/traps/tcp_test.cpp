/*
 * Checks how the agent delivers traps over TCP, with receivers that are healthy, down, stalled,
 * closing or mute. Listener plays the receiver and Connection splits the byte stream back into
 * messages, both reading only when a test asks, so a test decides when the sender's buffers fill
 * up. The TcpTraps fixture boots the agent with a notify entry for the tag "mgr" and a very long
 * timeout, which tests override where they need retries or failures. A target tagged
 * "mgr.FAILOVER.1" serves as the backup and shows which traps the first receiver did not get. Most
 * expectations rest on message labels, on end of stream and on counts of log lines.
 */
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <velmora/master_agent.h>
#include <velmora/mib.h>
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "platform/runtime/file.h"
#include "tests/traps/fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// True also when the stream has ended or failed, which the caller learns from the read that
// follows. On a listening socket it means that a connection is waiting. A poll that fails counts
// as not readable.
bool Readable(int fd, std::chrono::milliseconds limit) {
  pollfd watched = {fd, POLLIN};
  return poll(&watched, 1, static_cast<int>(limit.count())) == 1;
}

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  /// The next whole message. Empty when the stream ends first; it throws when nothing comes.
  std::string Next() {
    std::string message;
    // The first two octets are the tag and either the length itself or the number of length
    // octets.
    if (!ReadTo(message, 2)) return {};
    if (message[0] != '\x30') throw std::runtime_error("not the start of a message");
    size_t length = static_cast<uint8_t>(message[1]);
    // The long form of a BER length: the low seven bits say how many octets follow. For a length
    // of 60000 the octets are 82 EA 60, so two more are read, and 0xEA becomes 0xEA << 8 | 0x60 =
    // 60000.
    if (length >= 0x80) {
      if (!ReadTo(message, 2 + length - 0x80)) return {};
      length = 0;
      for (const uint8_t octet : message.substr(2)) length = length << 8 | octet;
    }
    // The size already covers the header, so the target is header plus body.
    return ReadTo(message, message.size() + length) ? message : std::string();
  }

  /// Closes as a receiver that wants no more, once the sender's end has taken note of it.
  void Close() {
    shutdown(fd_.Get(), SHUT_WR);
    // FIN_WAIT2 means that the peer's kernel has acknowledged the end, TIME_WAIT that its side has
    // closed too, and CLOSE that nothing is left. Without this wait the next trap could be written
    // before the end had reached the sender, and the test would depend on timing.
    const bool noted = WaitFor([&] {
      tcp_info info{};
      socklen_t size = sizeof info;
      return getsockopt(fd_.Get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
             (info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_TIME_WAIT ||
              info.tcpi_state == TCP_CLOSE);
    });
    if (!noted) throw std::runtime_error("the sender does not acknowledge the end");
    fd_.Reset();
  }

 private:
  // Reads until bytes holds size octets in total, not size more, and keeps what is there. On
  // false, at the end of the stream or on a read error, the tail is zero filling, so callers
  // discard the string. A size already reached succeeds without a read, as for an empty body.
  bool ReadTo(std::string& bytes, size_t size) {
    size_t have = bytes.size();
    for (bytes.resize(size); have < size;) {
      if (!Readable(fd_.Get(), kPatience)) throw std::runtime_error("the connection is silent");
      const ssize_t count = read(fd_.Get(), &bytes[have], size - have);
      if (count <= 0) return false;
      have += count;
    }
    return true;
  }

  kwrt::UniqueFd fd_;
};

/// A receiver that takes connections, and reads only when the test does.
class Listener {
 public:
  explicit Listener(uint16_t port = FreshPort(), int backlog = 64) : port_(port) {
    const int on = 1;
    setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!Use(bind, fd_.Get()) || listen(fd_.Get(), backlog) != 0) {
      throw std::runtime_error("cannot listen");
    }
  }

  /// A receiver whose backlog is full, so that a connection attempt gets no answer at all.
  static Listener Unresponsive() {
    // Linux still queues one connection for a backlog of 0. The filler takes that place and is
    // never accepted here, so further attempts are dropped without a refusal and the peer keeps
    // waiting.
    Listener listener(FreshPort(), 0);
    listener.filler_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Use(connect, listener.filler_.Get())) throw std::runtime_error("cannot connect");
    return listener;
  }

  uint16_t Port() const { return port_; }
  bool HasConnection() const { return Readable(fd_.Get(), 0ms); }
  Connection Accept() const {
    if (!Readable(fd_.Get(), kPatience)) throw std::runtime_error("nobody connects");
    return Connection(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  // bind and connect have the same signature, so one helper serves both with the loopback address
  // and this port.
  bool Use(int (*call)(int, const sockaddr*, socklen_t), int fd) const {
    const sockaddr_in address = {AF_INET, htons(port_), {htonl(INADDR_LOOPBACK)}};
    return call(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  uint16_t port_;
  kwrt::UniqueFd fd_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  // Empty except in an unresponsive listener, where it has to stay open as long as the listener
  // does.
  kwrt::UniqueFd filler_;
};

// The brackets keep one number from matching inside another: "<1>" does not occur in "<11>".
std::string Label(int number) { return "<" + std::to_string(number) + ">"; }

class TcpTraps : public Notifications {
 protected:
  /// Together more than the socket buffers of both ends hold.
  static constexpr int kLargeTraps = 400;

  /// With the notify entry "n" for the tag "mgr". Unless the script says otherwise, whatever
  /// waits for a receiver waits longer than a test may take.
  void BootWith(const std::string& script = {}, const std::string& settings = {}) {
    // The script comes after the default timeout, so a "trapdest set timeout" in it wins.
    Boot("trapdest addnotify n mgr trap\ntrapdest set timeout 65535\n" + script,
         "SnmpPduSize=65000\n" + settings);
  }

  static void NotifyLarge() {
    // 400 traps of 60000 characters make about 24 MB. Each one stays below the PDU size of 65000
    // and still fits a single UDP datagram, which lets a UDP backup receive it whole.
    for (int i = 0; i < kLargeTraps; ++i) Notify("n", Label(i) + std::string(60000, '.'));
  }

  static std::string CannotSend(uint16_t port) {
    return "[TRAP][TCP] Cannot send trap to " + At(port);
  }
};

TEST_F(TcpTraps, EachHasItsOwnConnectionUnlessPersistent) {
  const Listener once;
  const Listener persistent;
  BootWith();
  Configure(AddTarget("once", once.Port(), "v2 tcp mgr") +
            AddTarget("persistent", persistent.Port(), "v2 tcp_persist mgr"));
  for (int i = 0; i < 5; ++i) Notify("n", Label(i));

  Connection kept = persistent.Accept();
  for (int i = 0; i < 5; ++i) {
    Connection own = once.Accept();
    EXPECT_THAT(own.Next(), ::testing::EndsWith(Label(i)));
    // The end of the stream after one message shows that the sender closes a plain TCP connection
    // by itself.
    EXPECT_EQ(own.Next(), "");
    EXPECT_THAT(kept.Next(), ::testing::EndsWith(Label(i)));
  }
  // All five traps came over the connection accepted first, so no second one may be waiting.
  EXPECT_FALSE(persistent.HasConnection());
}

TEST_F(TcpTraps, RemovingATargetClosesItsConnectionOnceItsTrapsHaveGone) {
  const Listener listener;
  BootWith();
  for (const char* removal : {"trapdest removetarget t", "trapdest flush"}) {
    Configure(AddTarget("t", listener.Port(), "v2 tcp_persist mgr"));
    Notify("n", "idle");
    Connection idle = listener.Accept();
    EXPECT_NE(idle.Next(), "");
    // With nothing left to send, the removal must end the connection at once. The test covers both
    // ways to remove a target, and each round adds it again under the same name.
    Agent::Run(removal);
    EXPECT_EQ(idle.Next(), "");
  }

  Configure(AddTarget("t", listener.Port(), "v2 tcp_persist mgr"));
  NotifyLarge();
  // Removed while most traps are still queued: the connection must outlive its target until the
  // queue is empty, and only then end.
  Configure("trapdest removetarget t\n");
  // The receiver has not read so far, so writes have been short. Every byte arrives all the same.
  Connection busy = listener.Accept();
  for (int i = 0; i < kLargeTraps; ++i) ASSERT_EQ(Count(busy.Next(), Label(i)), 1) << i;
  EXPECT_EQ(busy.Next(), "");
}

TEST_F(TcpTraps, AReceiverThatIsDownGetsRetriesPlusOneAttempts) {
  const Trapd backup;
  BootWith("trapdest set retries 2\ntrapdest set timeout 10\n");
  Configure(AddTarget("backup", backup.Port(), "v2 tcp mgr.FAILOVER.1"));

  for (const std::string transport : {"tcp", "tcp_persist"}) {
    // A fresh port for each transport keeps the log counts below apart, as they match on the
    // address.
    const uint16_t down = FreshPort();
    Configure(AddTarget("down", down, "v2 " + transport + " mgr"));
    const auto start = std::chrono::steady_clock::now();
    Notify(nullptr, "broadcast");
    Notify("n", "by " + transport);

    backup.Await("by " + transport + "\"");
    // The lower bound shows that attempts are spaced by the timeout instead of following each
    // other directly.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    // Two retries make three attempts for a trap, and the two traps make six failed connections
    // but only two final give-ups.
    EXPECT_EQ(Logged("[TRAP][TCP] Cannot connect to trap destination " + At(down) + " (error " +
                     std::to_string(ECONNREFUSED) + ")"),
              6);
    EXPECT_EQ(Logged("[TRAP][TCP] Giving up on destination " + At(down)), 2);
    Configure("trapdest removetarget down\n");
  }
  // The trap sent without a notify entry was tried at the receiver that is down, yet it has no
  // backup to fail over to.
  EXPECT_THAT(backup.Received(), Not(HasSubstr("broadcast")));
}

TEST_F(TcpTraps, AVersionOneTrapFailsOverInTheVersionOfItsBackup) {
  BootWith(std::string("user add alice") + kKeys +
               "\ntrapdest addparam v3 3 usm alice authPriv\ntrapdest set retries 0\n",
           "DisableVACM=true\n");
  // Started after the agent, because the user is created for the agent's engine ID, which is only
  // known once it has booted.
  const Trapd backup("createUser -e " + EngineId() + " alice" + kKeys);
  auto v1 = std::make_unique<TrapParams>("v1");
  v1->mpModel = snmp::Version::kV1;
  // Released inside the call, as the table owns the row from here on. The target below refers to
  // it by the name "v1".
  ASSERT_TRUE(KWSnmpGetTrapTable()->Add(v1.release()));
  Configure(AddTarget("down", FreshPort(), "v1 tcp mgr") +
            AddTarget("backup", backup.Port(), "v3 udp mgr.FAILOVER.1"));

  Notify("n", "specific");
  // A version 1 trap has no trap OID of its own. For the version 3 backup it is formed from the
  // enterprise, a zero and the specific number, which gives the ending 99.0.7.
  EXPECT_THAT(backup.Await("specific"), AllOf(HasSubstr("TRAP2, SNMP v3, user alice"),
                                              HasSubstr("OID: .1.3.6.1.4.1.48213.99.0.7")));
  constexpr int kLinkDown = 2;
  // A generic trap maps to the standard OID whose last number is one higher, so linkDown, 2,
  // arrives as .1.3.6.1.6.3.1.1.5.3.
  KWSendTrap(nullptr, nullptr, kLinkDown, 0, nullptr, "n");
  backup.Await("OID: .1.3.6.1.6.3.1.1.5.3");
}

TEST_F(TcpTraps, AReceiverThatStallsLosesTheConnectionAndTheTrapFailsOver) {
  const Listener stalled;
  UdpSocket backup;
  BootWith("trapdest set timeout 30\n");
  Configure(AddTarget("stalled", stalled.Port(), "v2 tcp_persist mgr") +
            AddTarget("backup", backup.Port(), "v2 udp mgr.FAILOVER.1"));
  NotifyLarge();
  // The first datagram at the backup is the trap that was being written when the stalled
  // connection timed out.
  const std::string failed_over = backup.Receive().value();
  EXPECT_GE(Logged(CannotSend(stalled.Port()) + " (error " + std::to_string(ETIMEDOUT) + ")"), 1);

  Connection first = stalled.Accept();
  // Counts the traps that arrived complete before the cut. If <0> to <11> did, whole is 12: the
  // backup must have <12>, of which the stream holds at most a part, and the second connection
  // must start with <13>. So nothing is lost or sent twice around the break.
  int whole = 0;
  while (Count(first.Next(), Label(whole)) == 1) ++whole;
  EXPECT_EQ(Count(failed_over, Label(whole)), 1) << whole;
  EXPECT_EQ(Count(stalled.Accept().Next(), Label(whole + 1)), 1);
}

TEST_F(TcpTraps, NoTrapIsLostToAConnectionThatTheReceiverClosed) {
  UdpSocket backup;
  BootWith("trapdest set retries 0\n");
  Configure(AddTarget("backup", backup.Port(), "v2 udp mgr.FAILOVER.1"));
  for (const std::string transport : {"tcp", "tcp_persist"}) {
    SCOPED_TRACE(transport);
    {
      const Listener one_each;
      Configure(AddTarget("t", one_each.Port(), "v2 " + transport + " mgr"));
      for (int i = 0; i < 6; ++i) {
        Notify("n", Label(i));
        Connection connection = one_each.Accept();
        EXPECT_THAT(connection.Next(), HasSubstr(Label(i)));
        // Closed after every trap, so that even a persistent target has to notice the end and
        // connect again for the next one.
        connection.Close();
      }
    }
    // The listener has gone with its scope, so the connection is refused, and without retries the
    // trap goes straight to the backup.
    Notify("n", "to nobody by " + transport);
    EXPECT_THAT(backup.Receive().value_or(""), HasSubstr("to nobody by " + transport));
    Configure("trapdest removetarget t\n");
  }
  // Failing to connect is expected above, but no trap may have been written to a connection
  // already closed by the receiver.
  EXPECT_EQ(Logged("[TRAP][TCP] Cannot send trap"), 0);
}

TEST_F(TcpTraps, OneMoreThanTheQueueLimitIsOutstanding) {
  const uint16_t port = FreshPort();
  // The retries keep the first trap alive until a receiver appears on the port.
  BootWith("trapdest set retries 255\ntrapdest set timeout 20\n", "NotificationQueueLimit=3\n");
  Configure(AddTarget("t", port, "v2 tcp_persist mgr"));
  for (int i = 0; i < 10; ++i) Notify("n", Label(i));

  const Listener late(port);
  Connection connection = late.Accept();
  // With a limit of 3, one trap is being attempted and three wait behind it, so <0> to <3> survive
  // and the other six are dropped.
  for (int i = 0; i <= 3; ++i) EXPECT_THAT(connection.Next(), HasSubstr(Label(i)));
  Notify("n", "room again");
  EXPECT_THAT(connection.Next(), HasSubstr("room again"));
}

TEST_F(TcpTraps, DeadReceiversStarveNoLiveOneAndDelayNoRequest) {
  BootWith("", "NotificationQueueLimit=100\n");
  // Its get handler sends a notification while a request is being answered and returns the result
  // of Notify as the value. If sending waited for dead receivers, the reply would be late.
  static const SMibVarReg kNotifying = {
      .oid = ".1",
      .type = KW_ASN_INTEGER,
      .access = KW_MIBACCESS_RONLY,
      .get =
          [](KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T*, const SMibVarReg*) {
            KWVarBindSetType(vb, KW_ASN_INTEGER);
            vb->value.value.integer = Notify("n", "from a request");
            return 1;
          },
      .getNext = [](KW_VARBIND_T*, KW_QUERY_CONTEXT_T*) { return 0; }};
  {
    const MibLock lock;
    ASSERT_NE(KWMibModuleRegister(kVendorId, &kNotifying, 1, "", "notifying", ""), 0);
  }
  Agent::Run("community add notifying public ro");
  std::vector<Listener> unresponsive;
  for (int i = 0; i < 12; ++i) {
    // Kept in the vector because a listener that is destroyed would refuse connections instead of
    // ignoring them.
    unresponsive.push_back(Listener::Unresponsive());
    Configure(AddTarget("down" + Label(i), FreshPort(), "v2 tcp mgr") +
              AddTarget("mute" + Label(i), unresponsive.back().Port(), "v2 tcp_persist mgr"));
  }
  // Gives each of the 24 dead targets a backlog before the live one is added. With the long
  // timeout none of them is given up during the test.
  for (int i = 0; i < 10; ++i) Notify("n", "backlog");

  const Listener live;
  Configure(AddTarget("live", live.Port(), "v2 tcp mgr"));
  for (int i = 0; i < 20; ++i) {
    Notify("n", Label(i));
    ASSERT_THAT(live.Accept().Next(), HasSubstr(Label(i)));
  }
  // The value 1 is what Notify returned inside the handler, and the live receiver must get that
  // trap as well.
  EXPECT_THAT(agent_.Snmp("snmpget -v2c -c public", {kVendorId + std::string(".1.0")}).output,
              HasSubstr("INTEGER: 1"));
  EXPECT_THAT(live.Accept().Next(), HasSubstr("from a request"));
}

TEST_F(TcpTraps, WaitsForAConnectionWithoutSpinningWhateverItsDescriptor) {
  const Listener listener = Listener::Unresponsive();
  BootWith();
  Configure(AddTarget("t", listener.Port(), "v2 tcp mgr"));
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // The soft limit has to leave room for FD_SETSIZE duplicates and for the descriptors that the
  // agent opens afterwards.
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 2 * FD_SETSIZE);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  // These take every descriptor number below FD_SETSIZE, so the trap's socket gets one too high
  // for an fd_set.
  std::vector<kwrt::UniqueFd> taken;
  while (taken.size() < FD_SETSIZE) taken.emplace_back(dup(STDERR_FILENO));

  Notify("n", "patient");
  rusage before{};
  rusage after{};
  getrusage(RUSAGE_SELF, &before);
  const std::clock_t start = std::clock();
  std::this_thread::sleep_for(500ms);
  getrusage(RUSAGE_SELF, &after);
  // Two limits, as a loop can waste time in two ways: a busy one burns CPU time, while one that
  // sleeps for 1 ms at a time uses little but would switch about 500 times in this half second.
  EXPECT_LT(std::clock() - start, CLOCKS_PER_SEC / 10);
  EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 100);

  // Takes the filler connection out of the backlog, so that the repeated attempt of the agent gets
  // through. The second one accepted is the trap's.
  listener.Accept();
  EXPECT_THAT(listener.Accept().Next(), HasSubstr("patient"));
}

TEST_F(TcpTraps, AShutdownDropsWhatIsOutstanding) {
  const Listener stalled;
  const Listener unresponsive = Listener::Unresponsive();
  UdpSocket backup;
  // The queue has room for all 400 large traps, so the shutdown finds a long backlog.
  BootWith("", "NotificationQueueLimit=10000\n");
  Configure(AddTarget("stalled", stalled.Port(), "v2 tcp_persist mgr") +
            AddTarget("backup", backup.Port(), "v2 udp mgr.FAILOVER.1"));
  NotifyLarge();
  Configure(AddTarget("down", FreshPort(), "v2 tcp mgr") +
            AddTarget("mute", unresponsive.Port(), "v2 tcp mgr"));
  Notify("n", "last");

  const auto start = std::chrono::steady_clock::now();
  agent_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
  // One active trap each for the stalled, the down and the mute target. Those that are merely
  // queued are not counted, and the backup stays silent because a shutdown is no reason to fail
  // over.
  EXPECT_EQ(Logged("[TRAP][TCP] Removing active trap"), 3);
  EXPECT_FALSE(backup.Receive(0ms));
}

TEST_F(TcpTraps, RestartsWhileSendersAndFailOversAreBusy) {
  const UdpSocket silent;
  const uint16_t down = FreshPort();
  // With all three tags the target that is down is also its own first and second backup, so a trap
  // fails over repeatedly without ever being delivered.
  const std::string chain = " mgr mgr.FAILOVER.1 mgr.FAILOVER.2";
  BootWith("trapdest addnotify i mgr inform\ntrapdest set retries 0\ntrapdest set timeout 1\n" +
               AddTarget("down", down, "v2 tcp" + chain) +
               AddTarget("silent", silent.Port(), "v2 udp mgr"),
           "NotificationQueueLimit=20\n");

  const auto send = [](const char* name) {
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(1ms)) Notify(name, "busy");
  };
  for (int cycle = 0; cycle < 4; ++cycle) {
    // The log keeps growing over the cycles, so the wait below counts from here and needs five new
    // failovers.
    const int failovers = Logged("failing over");
    // Both threads are joined at the end of each cycle, after the boot, so they may still be
    // sending while the agent goes down and comes up.
    const std::jthread traps(send, "n");
    const std::jthread informs(send, "i");
    EXPECT_TRUE(agent_.WaitForLog("failing over", failovers + 5));
    // Replaces the parameter row that the targets use while traps and informs for them may be
    // under way.
    Configure("trapdest removeparam v2\ntrapdest addparam v2 2 2c again noAuthNoPriv\n");
    agent_.ColdBoot();
  }
}

}  // namespace
}  // namespace velmora::testing

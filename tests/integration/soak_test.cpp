// Everything that the agent does, all at once and through restarts, in rounds. Every activity must
// get ahead in every round, and a round must leave the process as large as it found it.
//
// VELMORA_SOAK_SECONDS is the least time that the rounds take together; see scripts/soak.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <velmora/snmp/message.h>

#include "tests/integration/insider.h"
#include "tests/netif/frames.h"
#include "tests/support/trapd.h"
#include "tests/support/udp_socket.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Tally = std::map<std::string, long>;

constexpr std::chrono::seconds kDefaultLength{9};
constexpr std::chrono::seconds kLongestRound{15};
constexpr long kLeastRounds = 3;
constexpr int kBurst = 16;
/// How often each activity must succeed in a round.
constexpr long kEnough = 2;
/// For buffers and tables that keep the capacity of their busiest moment.
constexpr long kHeapSlack = 8 * 1024;
/// AddressSanitizer adds an exit handler of its own to each static destructor of a library, and
/// leaves it there when the library closes.
const long kHeapSlackPerLoad = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr ? 160 : 0;

const std::string kObjects = ".1.3.6.1.4.1.48213.99.5";

constexpr char kConfiguration[] =
    "community set default private rc\n"
    "subagent load test_objects\n"
    "subagent load test_insider\n"
    "interface bind 127.0.0.1 $port\n";

// What goes to the closed port fails over.
constexpr char kNotifications[] =
    "trapdest set retries 1\n"
    "trapdest set timeout 5\n"
    "trapdest add $receiver boots\n"
    "trapdest addparam v3 3 usm alice authPriv\n"
    "trapdest addparam udp 2 2c udp noAuthNoPriv\n"
    "trapdest addparam tcp 2 2c tcp noAuthNoPriv\n"
    "trapdest addparam kept 2 2c kept noAuthNoPriv\n"
    "trapdest addparam standby 2 2c standby noAuthNoPriv\n"
    "trapdest addtarget v3 $receiver v3 udp trapped informed\n"
    "trapdest addtarget udp $receiver udp udp trapped informed\n"
    "trapdest addtarget tcp $receiver tcp tcp trapped\n"
    "trapdest addtarget kept $receiver kept tcp_persist trapped\n"
    "trapdest addtarget deaf $closed udp udp informed\n"
    "trapdest set retries 0\n"
    "trapdest addtarget refusing $closed tcp tcp trapped\n"
    "trapdest addtarget standby $receiver standby udp trapped.FAILOVER.1 informed.FAILOVER.1\n"
    "trapdest addnotify traps trapped trap\n"
    "trapdest addnotify informs informed inform\n"
    "insider notify\n";

/// What the receiver prints for each kind.
const std::map<std::string, std::string> kReceived = {
    {"cold restarts", "community boots|.1.3.6.1.4.1.48213.2.1|0|"},
    {"warm restarts", "community boots|.1.3.6.1.4.1.48213.2.1|1|"},
    {"v2c traps", "TRAP2, SNMP v2c, community udp"},
    {"v2c informs", "INFORM, SNMP v2c, community udp"},
    {"v3 traps", "TRAP2, SNMP v3, user alice"},
    {"v3 informs", "INFORM, SNMP v3, user alice"},
    {"TCP traps", "TRAP2, SNMP v2c, community tcp"},
    {"TCP traps on a kept connection", "TRAP2, SNMP v2c, community kept"},
    {"traps that failed over", "TRAP2, SNMP v2c, community standby"},
    {"informs that failed over", "INFORM, SNMP v2c, community standby"},
    {"notifications from a timer", "from a timer"},
    {"notifications from a thread", "from a thread"}};

const struct ManagerRun {
  std::string activity;
  std::string tool;
  std::vector<std::string> arguments;
  std::string answer;
} kManagerRuns[] = {
    {"v2c walks", "snmpbulkwalk -v2c -c private -Cr3", {kObjects}, "\"three\""},
    {"v2c Sets", "snmpset -v2c -c private", {kObjects + ".1.2.0", "s", "soak"}, "\"soak\""},
    {"v3 Gets", "snmpget" + kAsAlice, {kObjects + ".1.11.0"}, "\"fixed\""},
    {"v3 walks", "snmpbulkwalk -Cr3" + kAsAlice, {kObjects}, "\"three\""},
    {"v3 Sets", "snmpset" + kAsAlice, {kObjects + ".1.1.0", "i", "4"}, "INTEGER: 4"}};

// Each undoes what it does. A restart between two lines may cost one its output.
const struct Commands {
  std::string activity;
  std::string lines;
  std::string output;
} kCommands[] = {
    {"saves", "config save\n", "Config saved"},
    {"traces to the file",
     "set snmptrace on\nset verbose on\nsnmp walk .1\nset verbose off\nset snmptrace log\n",
     "SNMP trace logging to file"},
    {"user changes", "user add visitor MD5 password DES password\nuser list\nuser remove visitor\n",
     "visitor"},
    {"view changes",
     "vacm add view all .1.3.6.1.2.1.1.4 excluded\nvacm list\nvacm remove view all "
     ".1.3.6.1.2.1.1.4\n",
     "1.3.6.1.2.1.1.4"},
    {"host changes", "host add 127.0.0.0 255.0.0.0\nhost list\nhost remove 127.0.0.0 255.0.0.0\n",
     "255.0.0.0"},
    {"binding changes",
     "interface bind 127.0.0.1 $spare\ninterface unbind 127.0.0.1 $port\n"
     "interface bind 127.0.0.1 $port\ninterface list\ninterface unbind 127.0.0.1 $spare\n",
     "$spare"},
    {"receiver changes",
     "trapdest addtarget extra $receiver kept tcp_persist trapped\ntrapdest list\n"
     "trapdest removetarget extra\n",
     "extra"},
    {"replays", "subagent load test_frames\npktread $frames\nsubagent unload test_frames\n",
     "ether2.ip.udp.sunrpc"},
    {"module loads",
     "subagent load system\nsubagent load test_alpha\nsnmp walk .1.3.6.1.2.1.1\n"
     "subagent unload test_alpha\nsubagent unload system\n",
     "Unloaded test_alpha"}};

struct Footprint {
  long descriptors = 0;
  long threads = 0;
  long libraries = 0;
  long heap = 0;
  long loads = 0;  ///< Of libraries, so far.

  bool FitsIn(const Footprint& other) const {
    return descriptors <= other.descriptors && threads <= other.threads &&
           libraries <= other.libraries &&
           heap <= other.heap + kHeapSlack + (loads - other.loads) * kHeapSlackPerLoad;
  }
  friend std::ostream& operator<<(std::ostream& out, const Footprint& size) {
    return out << size.descriptors << " descriptors, " << size.threads << " threads, "
               << size.libraries << " libraries (" << size.loads << " loads), " << size.heap
               << " bytes of heap";
  }
};

class Soak : public ::testing::Test {
 protected:
  Soak() {
    // Blocks in glibc's per-thread caches would count as in use.
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    agent_.Append("init.cfg",
                  "PseudoIf=on\nRestoreState=true\nJournalInterval=1\nTrapLogging=true\n");
    agent_.Write("pdir.cfg", Leaf({kWildcard, 0x800, 17, 111, 100005}, "mount", true));
    agent_.Write("frames.pcap", PcapFile({TcpFrame(1023, 23), GetPortCall(7, 100005),
                                          GetPortReply(7, 700), FirstFragment(700), LastFragment(),
                                          FirstFragment(700, 2), GetPortCall(8, 100005)}));
    agent_.Write("agent.cfg", kConfiguration);
    agent_.Write("oid/test_insider.oid", "");
    agent_.Write("oid/master.oid", "port=" + std::to_string(agent_.Port()) + "\nspare=" + spare_ +
                                       "\nclosed=" + At(FreshPort()) + "\nframes='" +
                                       agent_.Path("frames.pcap") + "'\n");
    agent_.Start();

    std::string boots, engine_id;
    AskInsider(agent_, "identity") >> boots >> engine_id;
    receiver_.emplace("createUser " + kAlice + "\ncreateUser -e 0x" + engine_id + " " + kAlice);
    Session(agent_, "receiver=" + receiver_->Address() + "\nuser add " + kAlice +
                        "\nuser remote add $receiver " + kAlice + "\n");

    for (const ManagerRun& run : kManagerRuns) done_[run.activity] = 0;
    for (const Commands& commands : kCommands) done_[commands.activity] = 0;
    done_["answers to bursts"] = done_["sessions killed while tracing"] = 0;
  }

  /// Lasts longer than `length` when the machine is too slow for that.
  void RunRound(std::chrono::milliseconds length) {
    // The module's name script runs in every kind of cycle, and no save replaces it.
    agent_.Write("oid/test_insider.oid", kAliceAccess + kNotifications);
    Session(agent_, "coldboot\nversion\n");
    const Tally before = Progress();

    std::vector<std::jthread> workers;
    const auto repeat = [&](auto step) {
      workers.emplace_back([step](const std::stop_token& stop) {
        while (!stop.stop_requested()) step();
      });
    };
    repeat([this] { RunManagers("v2c"); });
    repeat([this] { RunManagers("v3"); });
    repeat([this] { SendBurst(); });
    repeat([this] { RunSessions(); });
    repeat([this] { Restart(); });

    const auto ended = [this] { return agent_.Child().Ended(); };
    std::vector<std::string> stuck;
    const auto caught_up = [&] {
      std::this_thread::sleep_for(100ms);
      stuck = StuckSince(before);
      return stuck.empty() || ended();
    };
    if (!WaitFor(ended, length) && !WaitFor(caught_up, 2 * kPatience)) {
      ADD_FAILURE() << "no progress in " << ::testing::PrintToString(stuck);
      agent_.Child().Signal(SIGKILL);  // or the workers might wait for it
    }
    for (std::jthread& worker : workers) worker.request_stop();
  }

  /// In a fresh cycle of the first configuration. What is on its way out, such as a thread that has
  /// been joined, gets a few more cycles to go.
  Footprint Settle(const std::function<bool(const Footprint&)>& settled) {
    agent_.Write("oid/test_insider.oid", "");
    agent_.Write("agent.cfg", kConfiguration);
    Footprint size;
    for (int attempt = 0; attempt < 5; ++attempt) {
      AskInsider(agent_, "footprint", "coldboot\n") >> size.descriptors >> size.threads >>
          size.libraries >> size.loads >> size.heap;
      if (settled(size)) break;
    }
    return size;
  }

  Tally Progress() {
    const std::string received = receiver_->Received();
    const size_t whole_lines = received.rfind('\n') + 1;
    const std::string_view news(&received[counted_], whole_lines - counted_);
    counted_ = whole_lines;
    const std::lock_guard lock(mutex_);
    for (const auto& [activity, text] : kReceived) done_[activity] += Count(news, text);
    return done_;
  }

  void TearDown() override {
    EXPECT_EQ(agent_.Stop(SIGTERM), 0);
    EXPECT_EQ(agent_.Child().Errors(), "");
  }

  Daemon agent_;

 private:
  void Done(const std::string& activity) {
    const std::lock_guard lock(mutex_);
    ++done_.at(activity);
  }

  std::vector<std::string> StuckSince(const Tally& before) {
    std::vector<std::string> stuck;
    for (const auto& [activity, count] : Progress())
      if (count < before.at(activity) + kEnough) stuck.push_back(activity);
    return stuck;
  }

  void RunManagers(std::string_view version) {
    for (const ManagerRun& run : kManagerRuns)
      if (run.activity.starts_with(version)) RunManager(run);
  }

  /// A restart may lose a request, but an answer must be right.
  void RunManager(const ManagerRun& run) {
    const Outcome outcome = agent_.Snmp(run.tool + " -t 0.1 -r 10", run.arguments);
    if (outcome.status != 0) {
      EXPECT_THAT(outcome.errors, HasSubstr("Timeout")) << run.activity;
      return;
    }
    EXPECT_THAT(outcome.output, HasSubstr(run.answer)) << run.activity;
    Done(run.activity);
  }

  /// Keeps requests waiting in the queue, which managers that ask one at a time do not.
  void SendBurst() {
    snmp::Message request;
    request.SetVersion(snmp::Version::kV2c);
    request.SetCommunity("private");
    request.SetType(snmp::PduType::kGetBulk);
    request.SetBulk(0, 4);
    request.AddVarBind({snmp::ObjectId(kObjects + ".1.11")});
    for (int i = 0; i < kBurst; ++i) flooder_.SendTo(agent_.Port(), request.Encode());
    // Bursts that did not wait for their answers would crowd everyone else out of a slow agent.
    std::optional<std::string> answer;
    for (int i = 0; i < kBurst && (answer = flooder_.Receive(200ms)); ++i) {
      EXPECT_THAT(*answer, HasSubstr("fixed"));
      Done("answers to bursts");
    }
    std::this_thread::sleep_for(10ms);
  }

  /// A restart may lose the call for a session, but never ends one.
  void RunSessions() {
    std::string lines;
    for (const Commands& commands : kCommands) lines += commands.lines + "echo '<end>'\n";
    const Outcome outcome = RunProgram(agent_.ConsoleClient(), lines);
    EXPECT_TRUE(outcome.status == 0 || outcome.output.empty()) << outcome.errors;

    std::string_view rest = outcome.output;
    for (const Commands& commands : kCommands) {
      const std::string_view output = rest.substr(0, rest.find("<end>"));
      if (Count(output, commands.output == "$spare" ? spare_ : commands.output) > 0)
        Done(commands.activity);
      rest.remove_prefix(std::min(output.size() + 1, rest.size()));
    }
    CutOffSession();
  }

  /// Kills a client while the trace is being sent to it.
  void CutOffSession() {
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "set snmptrace on\n";
    Process client(agent_.ConsoleClient(), lines);
    const auto traced = [&] { return Count(client.Output(), "Received SNMP message") > 0; };
    if (WaitFor([&] { return client.Ended() || traced(); }) && !client.Ended())
      Done("sessions killed while tracing");
  }

  /// From the request thread, at a moment that owes nothing to the console's. The pause grows with
  /// the time that a cycle takes, so that a slow machine too gets some work done in each.
  void Restart() {
    const auto start = std::chrono::steady_clock::now();
    const std::string manager = " -v2c -c private -t 0.05 -r 20";
    agent_.Snmp("snmpset" + manager, {kRunLineOid, "s", ++restarts_ % 2 ? "warmboot" : "coldboot"});
    agent_.Snmp("snmpget" + manager, {kRunLineOid});
    const auto taken = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(taken * std::uniform_real_distribution(0.0, 2.0)(random_));
  }

  const std::string spare_ = std::to_string(FreshPort());
  std::optional<Trapd> receiver_;
  size_t counted_ = 0;  // of what it has printed
  UdpSocket flooder_;
  int restarts_ = 0;
  std::minstd_rand random_;

  std::mutex mutex_;
  Tally done_;
};

TEST_F(Soak, EverythingAtOnceGetsAheadAndLeavesNothingBehind) {
  const char* const seconds = std::getenv("VELMORA_SOAK_SECONDS");
  const std::chrono::milliseconds length =
      seconds != nullptr ? std::chrono::seconds(std::stoi(seconds)) : kDefaultLength;
  const long rounds = std::max<long>(kLeastRounds, length / kLongestRound);

  // The first round sets the measure, since much is allocated once, at its first use.
  std::optional<Footprint> first;
  for (int round = 1; round <= rounds; ++round) {
    RunRound(length / rounds);
    ASSERT_FALSE(HasFailure() || agent_.Child().Ended()) << "in round " << round;
    const auto fits = [&](const Footprint& size) { return !first || size.FitsIn(*first); };
    const Footprint size = Settle(fits);
    std::cout << "after round " << round << ": " << size << std::endl;
    ASSERT_TRUE(fits(size)) << "the first round left " << *first;
    if (!first) first = size;
  }
  for (const auto& [activity, count] : Progress()) std::cout << count << '\t' << activity << '\n';
}

}  // namespace
}  // namespace velmora::testing

// velmorad: the smallest host for the agent library.
#include <getopt.h>
#include <semaphore.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <velmora/master_agent.h>

namespace {

namespace fs = std::filesystem;

constexpr char kVendorId[] = ".1.3.6.1.4.1.48213.2.1";
constexpr int kUsageError = 2;

constexpr char kUsage[] = R"(Usage: velmorad --root DIR --config DIR [--port N]

Runs the Velmora SNMP agent in the foreground. SIGTERM, SIGINT and SIGHUP end it
as the command terminate does: with the terminate notification, and with the
state saved when RestoreState is set. A SIGHUP or SIGINT that it was started to
ignore, as by nohup or by a shell for a job in the background, stays ignored.

  --root DIR    the root directory; logs go to DIR/../log
  --config DIR  the directory that holds init.cfg; a relative one lies under the root
  --port N      the UDP port, in place of UdpPort in init.cfg. Once a script has
                run "interface bind ADDRESS PORT", the agent listens only where
                those lines say, whatever the port
  --help        show this text
  --version     show the version
)";

struct Options {
  std::string root;
  std::string config;
  uint16_t port = 0;
};

[[noreturn]] void RefuseUsage(const std::string& reason) {
  if (!reason.empty()) std::fprintf(stderr, "velmorad: %s\n", reason.c_str());
  std::fputs("Try 'velmorad --help'.\n", stderr);
  std::exit(kUsageError);
}

uint16_t ParsePort(const std::string& text) {
  uint16_t port = 0;
  const char* end = text.data() + text.size();
  if (std::from_chars(text.data(), end, port).ptr != end || port == 0) {
    RefuseUsage("the port must be a number from 1 to 65535, not '" + text + "'");
  }
  return port;
}

Options ParseOptions(int argc, char** argv) {
  constexpr option kOptions[] = {
      {"root", required_argument, nullptr, 'r'}, {"config", required_argument, nullptr, 'c'},
      {"port", required_argument, nullptr, 'p'}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'v'},    {}};
  Options options;
  for (int letter; (letter = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    switch (letter) {
      case 'r':
        options.root = optarg;
        break;
      case 'c':
        options.config = optarg;
        break;
      case 'p':
        options.port = ParsePort(optarg);
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        std::exit(EXIT_SUCCESS);
      case 'v':
        std::puts("velmorad " VELMORA_VERSION);
        std::exit(EXIT_SUCCESS);
      default:
        RefuseUsage("");  // getopt_long has said why.
    }
  }
  if (optind < argc) RefuseUsage("unexpected argument '" + std::string(argv[optind]) + "'");
  if (options.root.empty() || options.config.empty()) {
    RefuseUsage("--root and --config are required");
  }
  return options;
}

void Require(const fs::path& path, int permission) {
  if (access(path.c_str(), permission) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot use " + path.string());
  }
}

/// Signals are caught, and never blocked or ignored: the programs that modules start would inherit
/// either.
void Catch(std::initializer_list<int> signals, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  for (const int signal : signals) sigaction(signal, &action, nullptr);
}

bool Ignored(int signal) {
  struct sigaction action {};
  return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

/// Turns SIGTERM, SIGINT and SIGHUP into a request to terminate, which a signal handler may not
/// make itself; so closing the terminal that runs the agent loses nothing. A signal that comes
/// early waits for Watch.
class StopSignals {
 public:
  StopSignals() {
    // ThreadSanitizer sets a thread up for signals at its first wait, and loses one that comes just
    // then. So that wait is here, before any is expected.
    sem_init(&caught_, 0, 1);
    sem_wait(&caught_);
    const auto request = [](int) { sem_post(&caught_); };
    Catch({SIGTERM}, request);
    // By convention a hang-up or an interrupt ignored by whoever started us stays ignored, for the
    // programs that modules start as well: nohup ignores the one, a shell the other for a job that
    // it runs in the background.
    for (const int signal : {SIGHUP, SIGINT}) {
      if (!Ignored(signal)) Catch({signal}, request);
    }
  }

  ~StopSignals() {
    if (!thread_.joinable()) return;
    done_ = true;
    sem_post(&caught_);
    thread_.join();
  }

  void Watch() {
    thread_ = std::thread([this] {
      while (sem_wait(&caught_) != 0) {
      }
      if (!done_) KWMasterTerminate();
    });
  }

 private:
  static inline sem_t caught_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

struct Agent {
  Agent() { KWMasterCreate(); }
  ~Agent() { KWMasterDestroy(); }
  velmora::CMasterAgent* operator->() const { return velmora::master; }
};

void Run(const Options& options) {
  const fs::path root = fs::absolute(options.root);
  const fs::path config = root / options.config;
  Require(root, X_OK);
  // The agent would make an init.cfg in whatever directory it is given.
  Require(config / "init.cfg", R_OK);
  fs::create_directory(root / "../log");

  const Agent agent;
  StopSignals signals;
  agent->SetRootDir(root.c_str());
  agent->SetServicePort(options.port);
  agent->SetVendor("Velmora", kVendorId);
  if (!agent->SetConfigDir(config.c_str()) || !agent->ReadCfg()) {
    throw std::runtime_error("cannot use the configuration in " + config.string());
  }
  // Only now, so that the line it logs goes to the log that init.cfg asks for.
  agent->SetRootUser(geteuid() == 0);
  if (!agent->Init(VELMORA_MODE_FOREGROUND)) {
    throw std::runtime_error("cannot start the SNMP engine");
  }

  signals.Watch();
  agent->Main(nullptr);
  // A cycle that was asked to end has shut down; one that could not be built has not.
  if (!agent->IsShuttingDown()) throw std::runtime_error("cannot restart the SNMP engine");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // The agent's fatal messages go to syslog, and this way to standard error as well.
  openlog("velmorad", LOG_PERROR, LOG_DAEMON);
  // A write that fails is an error to handle, and no reason to die.
  Catch({SIGPIPE, SIGXFSZ}, [](int) {});
  try {
    Run(options);
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmorad: %s\n", error.what());
    return EXIT_FAILURE;
  }
}

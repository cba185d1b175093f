// velmora-console: the client for the agent's console.
#include <fcntl.h>
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "apps/velmora-console/dialogue.h"
#include "apps/velmora-console/login.h"
#include "apps/velmora-console/password_prompt.h"
#include "apps/velmora-console/socket_owners.h"
#include "platform/runtime/file.h"
#include "platform/runtime/socket_address.h"
#include "platform/runtime/text.h"

namespace velmora::client {
namespace {

constexpr int kUsageError = 2;

constexpr char kUsage[] =
    R"(Usage: velmora-console [--host ADDRESS] [--port N] [--config DIR] [--password-file FILE]

Sends the lines of standard input to a Velmora agent's console, until their end or "quit".

  --host ADDRESS        the agent's address (127.0.0.1)
  --port N              its SNMP port (161)
  --config DIR          its configuration directory: the agent's own user needs no password
  --password-file FILE  holds the console password on its first line
  --help                show this text
  --version             show the version

With neither --config nor --password-file, it asks for the console password.
)";

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 161;
  std::optional<std::string> config_dir;
  std::optional<std::string> password_file;
};

uint16_t ParsePort(const std::string& text) {
  const uint32_t port = kwrt::ToUInt32(text).value_or(0);
  if (port == 0 || port > UINT16_MAX) throw std::invalid_argument("'" + text + "' is not a port");
  return static_cast<uint16_t>(port);
}

Options ParseOptions(int argc, char** argv) {
  constexpr option kOptions[] = {{"host", required_argument, nullptr, 'a'},
                                 {"port", required_argument, nullptr, 'p'},
                                 {"config", required_argument, nullptr, 'c'},
                                 {"password-file", required_argument, nullptr, 'f'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'v'},
                                 {}};
  Options options;
  for (int letter; (letter = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    switch (letter) {
      case 'a':
        options.host = optarg;
        break;
      case 'p':
        options.port = ParsePort(optarg);
        break;
      case 'c':
        options.config_dir = optarg;
        break;
      case 'f':
        options.password_file = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        std::exit(EXIT_SUCCESS);
      case 'v':
        std::puts("velmora-console " VELMORA_VERSION);
        std::exit(EXIT_SUCCESS);
      default:
        std::exit(kUsageError);  // getopt_long has said why
    }
  }
  if (optind < argc) throw std::invalid_argument("commands are read from standard input");
  return options;
}

/// The file may be a pipe, which keeps the password off the disk. It may even be the one that the
/// commands follow on, so nothing is read beyond the first line.
std::string ReadPasswordFile(const std::string& path) {
  const kwrt::UniqueFd file(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  std::string line;
  ssize_t got = file ? 1 : -1;
  for (char c = 0; got > 0 && (got = read(file.Get(), &c, 1)) > 0 && c != '\n';) line += c;
  if (got < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  return line.substr(0, line.find('\r'));
}

/// Asks before the agent is called, since a login has little time. A stash takes the place of a
/// password only when it can be the agent's: on this host, of the user that holds the agent's port.
Credentials GatherCredentials(const Options& options, const vok::IpEndpoint& agent) {
  Credentials credentials;
  if (options.config_dir) credentials.stash.emplace(*options.config_dir);
  if (options.password_file) credentials.password = ReadPasswordFile(*options.password_file);

  std::optional<std::string> distrust;
  if (credentials.stash && IsThisHost(agent.address)) {
    if (const std::optional<uid_t> agent_user = UdpPortOwner(agent)) {
      distrust = credentials.stash->Distrust(agent, *agent_user);
    }
  }
  if (distrust) {
    credentials.stash.reset();
    if (credentials.password) std::fprintf(stderr, "velmora-console: %s\n", distrust->c_str());
  }
  if (!credentials.stash && !credentials.password) {
    credentials.password = PromptForPassword(distrust.value_or(""));
    if (!credentials.password) {
      throw std::runtime_error(distrust ? *distrust + "; give --password-file, or type the password"
                                        : "no password: type one, or give --config or "
                                          "--password-file");
    }
  }
  return credentials;
}

void Run(const Options& options) {
  const std::optional<vok::IpAddr> address = vok::Resolve(options.host);
  if (!address) throw std::runtime_error("unknown host " + options.host);
  const vok::IpEndpoint agent{*address, options.port};
  const Credentials credentials = GatherCredentials(options, agent);
  Connection connection(agent, credentials);
  Dialogue(connection).Run();
}

}  // namespace
}  // namespace velmora::client

int main(int argc, char** argv) {
  using namespace velmora::client;
  try {
    Run(ParseOptions(argc, argv));
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora-console: %s\n", error.what());
    return dynamic_cast<const std::invalid_argument*>(&error) ? kUsageError : EXIT_FAILURE;
  }
}

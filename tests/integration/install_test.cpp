// The tree that `cmake --install` lays out, as a module's author and an operator use it.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/agent.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

// Installs the build under a temporary prefix, moves the tree and uses it from its new place. The
// tests differ in where the module comes from: the installed one by name, or one built from the
// installed example with CMake or pkg-config. Each then hands it to ExpectToServe, which runs the
// installed agent with it and queries it. The paths are valid only after SetUp has renamed the
// tree.
class InstalledTree : public ::testing::Test {
 protected:
  // Moving the tree shows that nothing in it depends on its prefix.
  void SetUp() override {
    Must({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", work_.Path("first")});
    std::filesystem::rename(work_.Path("first"), prefix_);
  }

  static std::string Must(const std::vector<std::string>& command) {
    const Outcome outcome = RunProgram(command);
    // ASSERT cannot be used in a function that returns a value, so a failed command is recorded
    // and the test goes on.
    EXPECT_EQ(outcome.status, 0) << command[0] << ": " << outcome.output << outcome.errors;
    return outcome.output;
  }

  // Runs the installed agent with the module, which is the example's under some name.
  void ExpectToServe(const std::string& module) {
    const Installation site;
    site.Write("agent.cfg", "community set default public RO\nsubagent load " + module + "\n");
    Process agent({bin_ + "/velmorad", "--root", site.RootDir(), "--config", site.Path(), "--port",
                   std::to_string(site.Port())});
    // A query sent before this log line could go unanswered.
    ASSERT_TRUE(site.WaitForLog("Agent running - ")) << agent.Errors() << site.Log();
    EXPECT_EQ(site.Snmp("snmpget -v2c -c public -Oqv", {".1.3.6.1.2.1.1.7.0"}).output, "72\n");

    // The maps must be read while the agent still runs. They show that it loaded the library from
    // the moved tree and nothing from the build directory.
    const std::string maps = Must({"cat", "/proc/" + std::to_string(agent.Pid()) + "/maps"});
    EXPECT_THAT(maps, HasSubstr(lib_ + "/libvelmora.so"));
    EXPECT_EQ(Count(maps, BUILD_DIR), 0) << maps;
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
  }

  // Members are initialized in this order: prefix_ needs work_, and the paths below need prefix_.
  TempDir work_;
  const std::string prefix_ = work_.Path("prefix");
  const std::string bin_ = prefix_ + "/" INSTALL_BINDIR;
  const std::string lib_ = prefix_ + "/" INSTALL_LIBDIR;
  const std::string example_ = prefix_ + "/" INSTALL_DATADIR "/velmora/examples/system";
};

TEST_F(InstalledTree, RunsAsItStands) {
  ExpectToServe("system");
  Must({bin_ + "/velmora-console", "--help"});
  EXPECT_THAT(Must({"objdump", "-p", lib_ + "/libvelmora.so"}),
              ::testing::ContainsRegex("SONAME +libvelmora.so.1\n"));
  EXPECT_TRUE(std::filesystem::exists(lib_ + "/libdrif.so"));
}

TEST_F(InstalledTree, BuildsAModuleWithTheCMakePackage) {
  const std::string build = work_.Path("build");
  Must({CMAKE_COMMAND, "-G", "Ninja", "-S", example_, "-B", build,
        "-DCMAKE_CXX_COMPILER=" CXX_COMPILER, "-DCMAKE_PREFIX_PATH=" + prefix_});
  Must({CMAKE_COMMAND, "--build", build});
  ExpectToServe(build + "/libsystem.so");
}

TEST_F(InstalledTree, BuildsAModuleWithPkgConfig) {
  const std::string module = work_.Path("libmine.so");
  // The shell receives the compiler, source and output as $0, $1 and $2. These are quoted to stay
  // whole, while the output of pkg-config is left unquoted to split into separate flags.
  Must({"env", "PKG_CONFIG_PATH=" + lib_ + "/pkgconfig", "sh", "-c",
        R"("$0" -std=c++20 -shared -fPIC "$1" $(pkg-config --cflags --libs velmora) -o "$2")",
        CXX_COMPILER, example_ + "/system.cpp", module});
  ExpectToServe(module);
}

}  // namespace
}  // namespace velmora::testing

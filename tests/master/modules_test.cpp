/*
 * Loads real shared libraries into an agent in the test process and checks reference counts, ids
 * and the order in which module entries run. The puppets log each entry and act on settings such
 * as alpha.Needs, so a test first sets variables, then loads or unloads, and last compares the
 * events. Reading the events also consumes them, which is why some tests read them just to discard
 * the setup's. After an unload, the tests look for traces of the module: a mapped library, an
 * object, a command or a timer.
 */
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "tests/master/fixture.h"

namespace velmora::testing {
namespace {

bool IsMapped(const std::string& name) {
  // RTLD_NOLOAD finds only a library that is already mapped, but still adds a reference. Without
  // the dlclose this check would itself keep the library in memory.
  void* handle = dlopen(BuiltLibrary("lib" + name + ".so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

std::vector<int> Walk(int (*next)(int)) {
  std::vector<int> ids;
  // 0 both starts the walk and ends it, so it is no module's id.
  for (int id = next(0); id != 0; id = next(id)) ids.push_back(id);
  return ids;
}

class Modules : public MasterTest {
 protected:
  void SetUp() override { agent_.Start(); }

  static bool AlphaHasObject() {
    unsigned arcs[] = {1, 3, 6, 1, 4, 1, 48213, 99, 2, 1, 0};
    const KW_OBJID_T name = {arcs, std::size(arcs)};
    const MibLock lock;
    return KWMibGetReg(&name) != nullptr;
  }

  /// A timer that was left behind would call into the closed library before ours runs twice.
  static void ExpectAlphaGone() {
    EXPECT_FALSE(IsMapped("test_alpha"));
    EXPECT_FALSE(AlphaHasObject());
    EXPECT_THAT(Console("alpha restore"), HasSubstr("Unknown command"));
    std::atomic<int> ticks = 0;
    const unsigned timer = KWTimerAdd(
        [](unsigned, unsigned, void* count) { return ++*static_cast<std::atomic<int>*>(count); }, 1,
        &ticks);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 2; }));
    // The callback writes to a local variable, so the timer must go before this function returns.
    KWTimerRemove(timer);
  }
};

TEST_F(Modules, LoadsAreCountedAndTheOperatorTakesThemAllBack) {
  agent_.Write("oid/test_alpha.oid", "named = yes\n");
  // The second load returns the same id and only raises the count. The operator, requester 0, then
  // takes back both loads with one unload.
  EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), 1);
  EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), 1);
  EXPECT_EQ(MasterGetSubAgentRefCount(1), 2);
  EXPECT_STREQ(KWConsoleGetValue("named"), "yes");
  EXPECT_TRUE(AlphaHasObject());
  EXPECT_THAT(agent_.Log(), HasSubstr("test_alpha is build 42 (today)"));
  EXPECT_EQ(Count(agent_.Log(), "Loaded test_alpha successfully"), 1);

  EXPECT_EQ(KWSubAgentUnloadPath("test_alpha", 0), 1);
  EXPECT_EQ(Events(), "alpha.init alpha.stop alpha.close");
  EXPECT_EQ(KWSubAgentUnload(1, 0), 0);
  EXPECT_EQ(KWSubAgentGetInfo(1), nullptr);
  // An unloaded module keeps its id and path. So beta gets 2, and alpha gets 1 again when it comes
  // back.
  EXPECT_STREQ(KWSubAgentGetPath(1), "test_alpha");
  ExpectAlphaGone();

  EXPECT_EQ(KWSubAgentLoad("test_beta", 0), 2);
  EXPECT_EQ(Walk(KWSubAgentGetNext), std::vector({1, 2}));
  EXPECT_EQ(Walk(KWSubAgentGetNextActive), std::vector({2}));
  EXPECT_EQ(KWSubAgentGetNext(7), 0);
  EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), 1);
}

TEST_F(Modules, RefusesWhatIsNoModule) {
  const TempDir here;
  std::filesystem::copy(BuiltLibrary("libtest_alpha.so"), here.Path("libplanted.so"));
  // A copy in the current directory must not be found by its bare name. The explicit path at the
  // end of the test does load it.
  std::filesystem::current_path(here.Path());
  const struct {
    const char* name;
    const char* logged;
  } cases[] = {{"missing", "Error: Failed to open library missing ("},
               {"planted", "Error: Failed to open library planted ("},
               {"test_no_entries", "Error: test_no_entries is not a subagent"},
               {"test_eager", "Failed to load subagent \"test_eager\" - reason: "}};
  for (const auto& c : cases) {
    EXPECT_EQ(KWSubAgentLoad(c.name, 0), -1) << c.name;
    EXPECT_THAT(agent_.Log(), HasSubstr(c.logged));
    EXPECT_THAT(agent_.Log(), HasSubstr(std::string("Cannot load ") + c.name));
  }
  EXPECT_EQ(KWSubAgentGetNext(0), 0);
  // Only the library that passed the test has used up an id.
  EXPECT_EQ(KWSubAgentLoad("test_lazy", 0), 2);
  EXPECT_EQ(KWSubAgentLoad("./libplanted.so", 0), 3);
}

TEST_F(Modules, TestedTextsOutliveTheLibrary) {
  KW_SUBAGENTINFO_T info{};
  ASSERT_EQ(KWSubAgentTest("test_alpha", &info), 1);
  // The texts lay in the library, which is no longer mapped, so the ones compared here must be
  // copies.
  EXPECT_FALSE(IsMapped("test_alpha"));
  EXPECT_STREQ(info.description, "Puppet alpha");
  EXPECT_EQ(info.vendor, nullptr);
  EXPECT_EQ(Events(), "");
}

TEST_F(Modules, TheAgentsStopFunctionIsNobodysStopEntry) {
  ASSERT_EQ(KWSubAgentLoad("test_bare", 0), 1);
  // test_bare has no stop entry but links to the agent's function of that name, and a dlsym on a
  // library also searches what it depends on. Taking that function for the module's entry would
  // call the agent itself.
  const auto stop = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_DEFAULT, "KWSubAgentStop"));
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop(1, 0), 1);
  EXPECT_EQ(stop(2, 0), 0);
  EXPECT_THAT(agent_.Log(), HasSubstr("test_bare has no version information"));
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Stopping subagent")));
}

TEST_F(Modules, AFailedStartLeavesNothingBehind) {
  // In the first round the failed start uses up id 1 and lists nothing, so the next load gets 2.
  // In the second round the unloaded module is still listed as 2, and the failure must not change
  // that.
  for (const int listed : {0, 2}) {
    SCOPED_TRACE(listed);
    KWSetIniVar("alpha.Fails", "true");
    Events();
    EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), -1);
    // A module whose start failed gets neither stop nor close, so the agent itself has to remove
    // all that it registered.
    EXPECT_EQ(Events(), "alpha.init");
    EXPECT_EQ(KWSubAgentGetNext(0), listed);
    EXPECT_EQ(KWSubAgentGetNextActive(0), 0);
    ExpectAlphaGone();

    KWSetIniVar("alpha.Fails", "false");
    EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), 2);
    KWSubAgentUnload(2, 0);
  }
}

TEST_F(Modules, ARequestedModuleGoesWithItsLastRequester) {
  KWSetIniVar("alpha.Needs", "test_beta");
  ASSERT_EQ(KWSubAgentLoad("test_alpha", 0), 1);
  EXPECT_THAT(agent_.Log(), HasSubstr("Loading test_beta for test_alpha"));
  EXPECT_EQ(Walk(KWSubAgentGetNext), std::vector({2, 1}));
  // Requester 9 never asked for beta, so it can neither stop nor unload it.
  EXPECT_EQ(KWSubAgentStop(2, 9), 0);
  EXPECT_EQ(KWSubAgentUnload(2, 9), 0);

  // Now the operator holds beta too. Unloading alpha lowers the count from 2 to 1, and beta runs
  // on without a stop.
  KWSubAgentLoad("test_beta", 0);
  Events();
  KWSubAgentUnload(1, 0);
  EXPECT_EQ(Events(), "alpha.stop alpha.close");
  EXPECT_EQ(MasterGetSubAgentRefCount(2), 1);

  KWSubAgentUnload(2, 0);
  KWSubAgentLoad("test_alpha", 0);
  Events();
  KWSubAgentUnload(1, 0);
  // beta stops twice: first from alpha's stop entry, then as part of its unload, which alpha's
  // close entry asks for.
  EXPECT_EQ(Events(), "alpha.stop beta.stop alpha.close beta.stop beta.close");
}

TEST_F(Modules, UnloadingAModuleUnloadsItsRequestersFirst) {
  KWSetIniVar("alpha.Needs", "test_beta");
  KWSubAgentLoad("test_alpha", 0);
  KWSubAgentLoad("test_beta", 0);
  Events();
  EXPECT_EQ(KWSubAgentUnloadPath("test_beta", 0), 1);
  // alpha still uses beta, so it has to close first. A stop entry may run more than once, a close
  // entry only once.
  EXPECT_EQ(Events(), "alpha.stop beta.stop alpha.stop alpha.close beta.close");
}

TEST_F(Modules, AFailedStartSparesItsRequester) {
  KWSetIniVar("alpha.Needs", "test_beta");
  KWSetIniVar("beta.Fails", "true");
  // The puppet does not let the failed load decide its own result, so alpha starts and is the only
  // active module.
  EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), 1);
  EXPECT_EQ(Walk(KWSubAgentGetNextActive), std::vector({1}));
}

TEST_F(Modules, ModulesMayRequestEachOther) {
  KWSetIniVar("alpha.Needs", "test_beta");
  KWSetIniVar("beta.Needs", "test_alpha");
  for (const char* unloaded : {"test_alpha", "test_beta"}) {
    SCOPED_TRACE(unloaded);
    EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), 1);
    EXPECT_EQ(Events(), "alpha.init beta.init");
    // Each stop entry stops the other module, so the agent has to break the circle for this call
    // to return at all.
    EXPECT_EQ(KWSubAgentStop(1, 0), 1);
    EXPECT_EQ(KWSubAgentUnloadPath(unloaded, 0), 1);
    const std::string events = Events();
    EXPECT_EQ(Count(events, "alpha.close"), 1);
    EXPECT_EQ(Count(events, "beta.close"), 1);
    EXPECT_FALSE(IsMapped("test_alpha") || IsMapped("test_beta"));
  }

  // beta was told that alpha had loaded, and cannot stay without it.
  KWSetIniVar("alpha.Fails", "true");
  EXPECT_EQ(KWSubAgentLoad("test_alpha", 0), -1);
  EXPECT_EQ(Events(), "alpha.init beta.init beta.stop beta.close");
  EXPECT_FALSE(IsMapped("test_alpha") || IsMapped("test_beta"));
}

TEST_F(Modules, AModuleThatUnloadsItselfIsClosedWhenItHasReturned) {
  KWSubAgentLoad("test_alpha", 0);
  // The rest of the line runs inside alpha's own command. Stop comes at once, but closing before
  // "alpha.returned" would unmap code that is still running. The timer below sets up the same
  // situation.
  Console("alpha subagent unload test_alpha");
  EXPECT_EQ(Events(), "alpha.init alpha.stop alpha.returned alpha.close");
  ExpectAlphaGone();

  KWSubAgentLoad("test_alpha", 0);
  KWSetIniVar("alpha.timer", "subagent unload test_alpha");
  ASSERT_TRUE(WaitFor([] { return MasterGetSubAgentRefCount(1) == 0; }));
  EXPECT_EQ(Events(), "alpha.init alpha.timer alpha.stop alpha.returned alpha.close");
  ExpectAlphaGone();
}

TEST_F(Modules, AnyEntryMayUnloadItsOwnModule) {
  for (const char* entry : {"alpha.init", "alpha.save", "alpha.stop", "alpha.close"}) {
    SCOPED_TRACE(entry);
    KWSetIniVar(entry, "subagent unload test_alpha");
    KWSubAgentLoad("test_alpha", 0);
    // Makes the save entry run. The other entries get their turn from the load and the unload.
    MasterConfigSave();
    KWSubAgentUnloadPath("test_alpha", 0);
    const std::string events = Events();
    EXPECT_THAT(events, HasSubstr(entry));
    EXPECT_EQ(Count(events, "alpha.close"), 1);
    ExpectAlphaGone();
    KWSetIniVar(entry, "# nothing");
  }
}

TEST_F(Modules, AModuleMayReloadItselfButNotWhileItCloses) {
  agent_.Write("reload", "subagent unload test_alpha\nsubagent load test_alpha\n");
  KWSubAgentLoad("test_alpha", 0);
  Console("alpha config execute reload");
  // The load cannot wait for the command to return: the old start is closed first, then the module
  // starts anew, all before "alpha.returned".
  EXPECT_EQ(Events(), "alpha.init alpha.stop alpha.close alpha.init alpha.returned");
  EXPECT_TRUE(AlphaHasObject());

  KWSetIniVar("alpha.close", "subagent load test_alpha");
  KWSubAgentUnload(1, 0);
  // No "alpha.init" follows, so the load requested by the close entry was refused.
  EXPECT_EQ(Events(), "alpha.stop alpha.close");
  ExpectAlphaGone();
}

TEST_F(Modules, ExceptionsStayInTheModule) {
  MasterConfigSave();
  const std::string state = agent_.Read("agent.state");
  ASSERT_EQ(KWSubAgentLoad("test_throws", 0), 1);
  // The save entry throws after half a line. The state file must keep its former content rather
  // than take a broken script.
  EXPECT_EQ(Console("config save"), "Failed to write state file \"agent.state\"\n");
  EXPECT_EQ(agent_.Read("agent.state"), state);
  // Both stop and close throw, yet the unload succeeds. A start that throws counts as a failed
  // one.
  EXPECT_EQ(KWSubAgentUnload(1, 0), 1);
  KWSetIniVar("StartThrows", "true");
  EXPECT_EQ(KWSubAgentLoad("test_throws", 0), -1);
}

TEST_F(Modules, AtTheEndOfACycleAStopEntryMayWaitForTheMibLock) {
  ASSERT_EQ(KWSubAgentLoad("test_threaded", 0), 1);
  // The stop entry waits for a thread that takes the MIB lock. If the agent held the lock while
  // calling it, the two would wait for each other for ever.
  agent_.ColdBoot();
  EXPECT_THAT(agent_.Log(), HasSubstr("Stopping subagent test_threaded"));
}

}  // namespace
}  // namespace velmora::testing

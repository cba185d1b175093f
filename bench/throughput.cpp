#include <random>
#include <stdexcept>

#include "bench/figures.h"
#include "bench/load.h"
#include "bench/requests.h"
#include "bench/scalars.h"
#include "platform/runtime/text.h"
#include "tests/support/agent.h"
#include "tests/support/ports.h"
#include "tests/support/wait.h"

namespace velmora::bench {
namespace {

constexpr std::chrono::seconds kRun{1};
constexpr unsigned kFewObjects = 100;
constexpr unsigned kManyObjects = 100'000;

class ScalarsAgent : public testing::Daemon {
 public:
  explicit ScalarsAgent(unsigned objects) {
    const std::string agent_id(16, 'b');
    engine_id_ = std::string("\x80\x00\xBC\x55\x05", 5) + agent_id;
    Write("init.cfg", kwrt::Format("AgentIdUniqueId=%s\n%s=%u\n", kwrt::ToHex(agent_id).c_str(),
                                   kScalarsKey, objects));
    Write("agent.cfg", std::string("subagent load bench_scalars\n") + kAccessScript);
    Start();
  }

  const std::string& EngineId() const { return engine_id_; }

 private:
  std::string engine_id_;
};

struct Work {
  const char* name;
  double goal;
  snmp::Message request;
  size_t values;
  unsigned in_flight;
};

double AnswerRate(const Load& load, const snmp::Message& request, size_t values,
                  uint64_t& dropped) {
  const LoadResult result = RunLoad(load, kRun);
  CheckAnswer(request, result.last_answer, values);
  dropped += result.dropped;
  return result.Rate();
}

Figure RateFigure(const char* work, double goal, const char* yardstick, const Comparison& rates,
                  uint64_t dropped) {
  return {work, kwrt::Format("%.1f of %s", goal, yardstick),
          kwrt::Format("%.2f (%.0fk against %.0fk a second), %ju dropped", rates.ratio,
                       rates.subject / 1000, rates.yardstick / 1000, uintmax_t{dropped}),
          rates.ratio >= goal && dropped == 0};
}

Figure AgainstEcho(const Work& work, uint16_t agent_port, uint16_t echo_port) {
  const Load on_agent{agent_port, {work.request.Encode()}, work.in_flight};
  const Load on_echo{echo_port, on_agent.requests, work.in_flight};
  uint64_t dropped = 0;
  const Comparison rates =
      Compare([&] { return AnswerRate(on_agent, work.request, work.values, dropped); },
              [&] { return RunLoad(on_echo, kRun).Rate(); });
  return RateFigure(work.name, work.goal, "the echo's rate", rates, dropped);
}

// Asks for objects all over the MIB, so that no cache makes a large one look small.
Load RandomGets(const ScalarsAgent& agent, unsigned objects) {
  std::mt19937 random;
  Load load{agent.Port(), std::vector<std::string>(kManyObjects), 32};
  for (std::string& request : load.requests) request = Get(Scalar(1 + random() % objects)).Encode();
  return load;
}

Figure AgainstSmallMib(const ScalarsAgent& small) {
  const ScalarsAgent large(kManyObjects);
  const Load on_small = RandomGets(small, kFewObjects);
  const Load on_large = RandomGets(large, kManyObjects);
  const snmp::Message get = Get(Scalar(1));
  uint64_t dropped = 0;
  const Comparison rates = Compare([&] { return AnswerRate(on_large, get, 1, dropped); },
                                   [&] { return AnswerRate(on_small, get, 1, dropped); });
  return RateFigure("Get with 100,000 objects registered", 0.8, "the rate with 100", rates,
                    dropped);
}

}  // namespace

Figures MeasureThroughput() {
  const uint16_t echo_port = testing::FreshPort();
  const testing::Process echo({ECHO_PROGRAM, std::to_string(echo_port)});
  if (!testing::WaitFor([&] { return !echo.Output().empty(); })) {
    throw std::runtime_error(echo.Errors());
  }
  const ScalarsAgent agent(kFewObjects);
  const snmp::ObjectId name = Scalar(1);
  // The secured request says engine time 0, so it must come within the time window of 150 seconds.
  const Work works[] = {
      {"v2c Get of one scalar, 32 in flight", 0.7, Get(name), 1, 32},
      {"the same, 1 in flight", 0.5, Get(name), 1, 1},
      {"v2c GetBulk answering 48 varbinds, 32 in flight", 0.3, GetBulk(name), kBulkVarBinds, 32},
      {"v3 authPriv (SHA, DES) Get, 32 in flight", 0.4, SecuredGet(name, User(agent.EngineId())), 1,
       32}};

  Figures figures;
  for (const Work& work : works) figures.push_back(AgainstEcho(work, agent.Port(), echo_port));
  figures.push_back(AgainstSmallMib(agent));
  return figures;
}

}  // namespace velmora::bench

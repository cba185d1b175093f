// The figures of the table, and how two things are compared for them.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace velmora::bench {

struct Figure {
  std::string work;
  std::string goal;
  std::string measured;
  bool holds;
};

using Figures = std::vector<Figure>;

Figures MeasureThroughput();
Figures MeasureReplay();
Figures MeasureFootprint();

struct Comparison {
  double subject;
  double yardstick;
  double ratio;
};

/// The medians of runs that alternate, so that whatever else the machine does hits both alike.
inline Comparison Compare(const std::function<double()>& subject,
                          const std::function<double()>& yardstick) {
  constexpr size_t kRounds = 11;
  std::vector<Comparison> rounds(kRounds);
  for (Comparison& round : rounds) {
    round.yardstick = yardstick();
    round.subject = subject();
    round.ratio = round.subject / round.yardstick;
  }
  const auto median = [&](double Comparison::*field) {
    std::ranges::sort(rounds, {}, field);
    return rounds[kRounds / 2].*field;
  };
  return {median(&Comparison::subject), median(&Comparison::yardstick), median(&Comparison::ratio)};
}

}  // namespace velmora::bench

// A deadline and a stop request that bound one piece of network or installation work.
#pragma once

#include <chrono>
#include <stop_token>

namespace bk::update {

struct Context {
  using Clock = std::chrono::steady_clock;

  Clock::time_point deadline = Clock::time_point::max();
  std::stop_token stop;  // default: can never be requested

  static Context withTimeout(Clock::duration limit, std::stop_token stop = {}) {
    return Context{Clock::now() + limit, std::move(stop)};
  }

  bool done() const { return stop.stop_requested() || Clock::now() >= deadline; }
};

}  // namespace bk::update

#pragma once
// A periodic tick source that a countdown takes its seconds from, so that a test can step
// through them by hand instead of waiting.

#include <chrono>
#include <functional>
#include <memory>

// A running tick source; destroying it stops it.
class Ticker {
public:
    virtual ~Ticker() = default;
};
// Starts a tick source that calls `tick` every `period`.
using TickerFactory = std::function<std::unique_ptr<Ticker>(std::chrono::milliseconds period, std::function<void()> tick)>;
// Ticks from a Qt timer on the calling thread.
std::unique_ptr<Ticker> startQtTicker(std::chrono::milliseconds period, std::function<void()> tick);
// `factory`'s ticker, or a Qt timer's when none is given.
std::unique_ptr<Ticker> startTicker(const TickerFactory &factory, std::chrono::milliseconds period, std::function<void()> tick);

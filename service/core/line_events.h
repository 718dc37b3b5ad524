// What the line owner tells of: every change of the state and every
// exchange. Each front-end (HTTP with its WebSocket, the text port, and the
// ones to come) is one LineListener; LineEvents hands each event to all of
// them, so that none knows of another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/traffic.h"
#include "service/core/switcher_state.h"

// One exchange as the service records it: the console's record, numbered,
// with the client it was run for: "http ADDR:PORT", "ws ADDR:PORT" or
// "text ADDR:PORT", or the service itself: "open" (opening the line),
// "start" (the whole state read when it opens) or "poll" (the idle poll).
struct ServiceTraffic {
  std::uint64_t id = 0;
  std::string client;
  TrafficRecord record;
};

// Called on the worker thread; an implementation hands the values on to
// its own thread.
class LineListener {
 public:
  virtual ~LineListener() = default;
  virtual void OnState(const SwitcherState& state) = 0;
  virtual void OnExchange(const ServiceTraffic& exchange) = 0;
};

// Every event to every listener added, in the order they were added. The
// listeners are added before the line owner starts and outlive it.
class LineEvents : public LineListener {
 public:
  void Add(LineListener& listener) { listeners_.push_back(&listener); }

  void OnState(const SwitcherState& state) override;
  void OnExchange(const ServiceTraffic& exchange) override;

 private:
  std::vector<LineListener*> listeners_;
};

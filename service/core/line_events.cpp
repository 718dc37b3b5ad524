/*
 * Calls the listeners one after another, so a slow one delays the rest and the caller.
 */
#include "service/core/line_events.h"

void LineEvents::OnState(const SwitcherState& state) {
  for (LineListener* listener : listeners_) listener->OnState(state);
}

void LineEvents::OnExchange(const ServiceTraffic& exchange) {
  for (LineListener* listener : listeners_) listener->OnExchange(exchange);
}

/*
 * Open only returns an error here, so Close has nothing to undo.
 */
#include "sim/panel.h"

Panel::~Panel() = default;

std::string Panel::Open(const std::string&, Switcher&, std::ostream&) {
  return "--panel is a named pipe, not offered on Windows";
}

void Panel::Close() {}

void Panel::Read(Switcher&, std::ostream&) {}

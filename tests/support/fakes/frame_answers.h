// A switcher on the fake line that answers with given bytes: once a whole
// frame has been written, `reply` arrives, however the frame was cut into
// writes.
#pragma once

#include <memory>

#include "tests/support/fakes/fake_serial_platform.h"

inline void AnswerFramesWith(FakeSerialPlatform& fake, const Bytes& reply) {
  auto pending = std::make_shared<Bytes>();
  fake.responder = [pending, reply](const Bytes& run) {
    pending->insert(pending->end(), run.begin(), run.end());
    if (pending->size() < 2 || pending->size() < static_cast<std::size_t>((*pending)[1] & 0x7F) + 3u) return Bytes{};
    pending->clear();
    return reply;
  };
}

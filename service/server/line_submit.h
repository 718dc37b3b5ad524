// A session's command to the line owner, and its answer back on the I/O
// thread: the way every front-end runs a command.
#pragma once

#include <memory>
#include <utility>

#include "service/core/command.h"
#include "service/server/session_host.h"

// Queues `command` with the line owner. `render` turns its result into the
// session's answer on the thread where the command ended (the line's, or
// the caller's when it was refused at once); `deliver(session, answer)`
// then gets it on the I/O thread. `session` is held until then and let go
// there: a session's last reference must end on the I/O thread, not the
// line's.
template <typename Session, typename Render, typename Deliver>
void SubmitToLine(SessionHost& host, Command command, std::shared_ptr<Session> session, Render render,
                  Deliver deliver) {
  net::io_context& ioc = host.ioc;
  host.line->Submit(std::move(command), [&ioc, session = std::move(session), render = std::move(render),
                                         deliver = std::move(deliver)](const CommandResult& result) mutable {
    auto answer = render(result);
    net::post(ioc, [session = std::move(session), answer = std::move(answer), deliver]() mutable {
      deliver(*session, answer);
    });
  });
}

// What the server may ask of any client's session, whatever its protocol.
// Neither call ends the session at once: its handlers do, as its socket
// closes.
#pragma once

class ClientSession {
 public:
  // Its place goes to a newcomer: the connection is closed now.
  virtual void GiveUpPlace() = 0;
  // The service is stopping and every command has been answered: the
  // session says so in its own protocol's words once what it is sending
  // has gone, and ends.
  virtual void TakeLeave() = 0;

 protected:
  ~ClientSession() = default;
};

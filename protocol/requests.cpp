/*
 * Each builder lists a request's body as command bytes, and Make has BuildFrame wrap it in counts
 * and checksum and pairs the frame with the reply length to read. TYPE_SET requests expect one
 * answer byte; TYPE_GET requests expect a report, whose length depends on the command and, for
 * crosspoints, on the destination.
 */
#include "protocol/requests.h"

namespace {

Request Make(std::uint8_t type, const Bytes& body, std::uint32_t replyLength) {
  return Request{BuildFrame(type, body), replyLength};
}

}  // namespace

Request REQ_GET_CROSSPOINT(std::uint8_t destination) {
  // A report has 5 bytes of framing and 5 per entry: 10 for one destination, 25 for all four.
  return Make(TYPE_GET, {CMD_CROSSPOINT, 0x00, destination},
              destination == DEST_ALL ? REPLY_LEN_CROSSPOINT_ALL : REPLY_LEN_CROSSPOINT_ONE);
}

Request REQ_SET_CROSSPOINT(std::uint8_t destinationIndex, std::uint8_t source) {
  return Make(TYPE_SET, {CMD_CROSSPOINT, 0x00, destinationIndex, source, 0x00}, REPLY_LEN_ANSWER);
}

// The program bus gets the PST channel and the preset bus the PGM channel:
// TAKE exchanges the two buses.
Request REQ_TAKE(std::uint8_t pgm, std::uint8_t pst) {
  // With pgm 3 and pst 7, PGM is set to 7 and PST to 3.
  return Make(TYPE_SET,
              {CMD_CROSSPOINT, 0x00, DEST_PGM, pst, 0x00, CMD_CROSSPOINT, 0x00, DEST_PST, pgm, 0x00},
              REPLY_LEN_ANSWER);
}

// Each bus gets its own channel; the aux buses go by their destination codes.
Request REQ_TAKE_ALL(std::uint8_t pgm, std::uint8_t pst, std::uint8_t aux1, std::uint8_t aux2) {
  // Four entries of 5 bytes make a body of 20, so the outer count is 0x80 + 22 = 0x96.
  return Make(TYPE_SET,
              {CMD_CROSSPOINT, 0x00, DEST_PGM,  pgm,  0x00, CMD_CROSSPOINT, 0x00, DEST_PST,  pst,  0x00,
               CMD_CROSSPOINT, 0x00, DEST_AUX1, aux1, 0x00, CMD_CROSSPOINT, 0x00, DEST_AUX2, aux2, 0x00},
              REPLY_LEN_ANSWER);
}

Request REQ_TX_START() { return Make(TYPE_SET, {CMD_TX_START, 0x01}, REPLY_LEN_ANSWER); }

Request REQ_GET_BYPASS() { return Make(TYPE_GET, {CMD_GET_BYPASS}, REPLY_LEN_BYPASS); }

Request REQ_SET_BYPASS(bool on) {
  // On and off are separate commands, so no argument byte follows.
  return Make(TYPE_SET, {on ? CMD_BYPASS_ON : CMD_BYPASS_OFF}, REPLY_LEN_ANSWER);
}

Request REQ_GET_DEST_LOCKS() { return Make(TYPE_GET, {CMD_GET_DEST_LOCKS}, REPLY_LEN_DEST_LOCK); }

Request REQ_SET_DEST_LOCK(std::uint8_t destinationIndex, bool lock) {
  return Make(TYPE_SET, {lock ? CMD_LOCK : CMD_UNLOCK, destinationIndex}, REPLY_LEN_ANSWER);
}

Request REQ_SET_ALL_LOCKS() {
  // Four commands share one frame, so a single answer byte covers all the locks.
  return Make(TYPE_SET, {CMD_LOCK, DEST_PGM, CMD_LOCK, DEST_PST, CMD_LOCK, DEST_AUX1, CMD_LOCK, DEST_AUX2},
              REPLY_LEN_ANSWER);
}

Request REQ_CANCEL_ALL_LOCKS() {
  return Make(TYPE_SET,
              {CMD_UNLOCK, DEST_PGM, CMD_UNLOCK, DEST_PST, CMD_UNLOCK, DEST_AUX1, CMD_UNLOCK, DEST_AUX2},
              REPLY_LEN_ANSWER);
}

Request REQ_GET_AUX_ATTACH() { return Make(TYPE_GET, {CMD_GET_AUX_ATTACH}, REPLY_LEN_AUX_ATTACH); }

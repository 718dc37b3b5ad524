// The text port's words as plain calls: each command as README's text
// port section gives it, in any letter case and with any blanks between
// words, the channels 1 to 18 at their bounds in the console's own words,
// wrong word counts; the state as one line of words; an HTTP request line
// told apart from a command.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>

#include "service/text/text_commands.h"

namespace {

// One row: a line, and each field of the Command read from it. Fields the command does not use are
// checked too, and must keep their zero or false.
struct CommandCase {
  const char* line;
  CommandKind kind;
  // 0 to 3 for PGM, PST, AUX1 and AUX2. It stays 0 for commands that name no single destination,
  // so 0 alone does not mean PGM; kind has to be looked at first.
  int dest;
  // Indexed by destination, with channels as written, from 1 to 18; 0 means none was given. "SET
  // AUX1 7" fills only the third place: {0, 0, 7, 0}.
  std::array<int, kDestinationCount> channels;
  // The wanted setting for Bypass, Lock and Locks. UNLOCK has no kind of its own: it is Lock, or
  // Locks for ALL, with on false.
  bool on;
};

// Besides the plain forms, the rows try other letter cases, a tab and repeated blanks between
// words, and blanks at both ends. A leading zero is accepted in "05", read as 5. TAKE with two
// numbers fills PGM and PST and leaves both aux places at 0, while TAKE ALL fills all four.
const CommandCase kCommandCases[] = {
    {"SET PGM 1", CommandKind::Crosspoint, 0, {1, 0, 0, 0}, false},
    {"SET PST 18", CommandKind::Crosspoint, 1, {0, 18, 0, 0}, false},
    {"SET AUX1 7", CommandKind::Crosspoint, 2, {0, 0, 7, 0}, false},
    {"SET AUX2 12", CommandKind::Crosspoint, 3, {0, 0, 0, 12}, false},
    {"set aux2 12", CommandKind::Crosspoint, 3, {0, 0, 0, 12}, false},
    {"Set Pst 05", CommandKind::Crosspoint, 1, {0, 5, 0, 0}, false},
    {"  SET\tPGM   3  ", CommandKind::Crosspoint, 0, {3, 0, 0, 0}, false},
    {"TAKE 7 8", CommandKind::Take, 0, {7, 8, 0, 0}, false},
    {"take 18 1", CommandKind::Take, 0, {18, 1, 0, 0}, false},
    {"TAKE ALL 1 2 3 4", CommandKind::TakeAll, 0, {1, 2, 3, 4}, false},
    {"take all 18 17 16 15", CommandKind::TakeAll, 0, {18, 17, 16, 15}, false},
    {"BYPASS ON", CommandKind::Bypass, 0, {0, 0, 0, 0}, true},
    {"bypass off", CommandKind::Bypass, 0, {0, 0, 0, 0}, false},
    {"LOCK AUX2", CommandKind::Lock, 3, {0, 0, 0, 0}, true},
    {"unlock pst", CommandKind::Lock, 1, {0, 0, 0, 0}, false},
    {"LOCK ALL", CommandKind::Locks, 0, {0, 0, 0, 0}, true},
    {"Unlock All", CommandKind::Locks, 0, {0, 0, 0, 0}, false},
    {"TX-START", CommandKind::TxStart, 0, {0, 0, 0, 0}, false},
    {"tx-start", CommandKind::TxStart, 0, {0, 0, 0, 0}, false},
    {"REFRESH", CommandKind::Refresh, 0, {0, 0, 0, 0}, false},
};

TEST(TextCommand, ReadsEachCommandInAnyCaseAndSpacing) {
  for (const CommandCase& c : kCommandCases) {
    // Adds the line to any failure below, which would otherwise not tell which row of the loop it
    // came from.
    SCOPED_TRACE(c.line);
    const auto read = ReadTextCommand(c.line);
    // The result may also be a TextRequest, so the message looks at what it holds before taking
    // the error's reason; std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<Command>(read))
        << (std::holds_alternative<TextError>(read) ? std::get<TextError>(read).reason : "a request");
    const Command& command = std::get<Command>(read);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.dest, c.dest);
    // All four places are compared, so a command for one destination that also filled another's
    // channel would fail.
    for (int i = 0; i < kDestinationCount; ++i) EXPECT_EQ(command.channels[i], c.channels[i]) << i;
    EXPECT_EQ(command.on, c.on);
  }
}

// These lines give a TextRequest instead of a Command, so the caller can tell them apart by the
// variant's type alone. Letter case and outer blanks are ignored here as well.
TEST(TextCommand, ReadsTheRequestsThatSendNothing) {
  const std::pair<const char*, TextRequest> cases[] = {
      {"GET", TextRequest::Get},         {"get", TextRequest::Get},   {" SUBSCRIBE ", TextRequest::Subscribe},
      {"Subscribe", TextRequest::Subscribe}, {"HELP", TextRequest::Help}, {"help\t", TextRequest::Help},
  };
  for (const auto& [line, request] : cases) {
    SCOPED_TRACE(line);
    const auto read = ReadTextCommand(line);
    ASSERT_TRUE(std::holds_alternative<TextRequest>(read));
    EXPECT_EQ(std::get<TextRequest>(read), request);
  }
}

// A line that must be refused, and the exact reason given for it.
struct ErrorCase {
  const char* line;
  const char* reason;
};

// A wrong count of words or an unknown destination gives the usage text, and a channel that cannot
// be read gives the console's range message for its destination. TAKE shares one message between
// PGM and PST: "TAKE ALL 1 19 3 4" fails on PST and says Pgm/Pst, while a bad third number says
// Aux1. "0018" is refused though its value is in range. A word after TX-START, REFRESH or GET
// makes the whole line unknown.
const ErrorCase kErrorCases[] = {
    {"", "empty line; HELP lists the commands"},
    {" \t ", "empty line; HELP lists the commands"},
    {"SET PGM 0", "Please Set Pgm Channel in middle of 1~18"},
    {"SET PST 19", "Please Set Pst Channel in middle of 1~18"},
    {"SET AUX1 -1", "Please Set Aux1 Channel in middle of 1~18"},
    {"SET AUX2 x", "Please Set Aux2 Channel in middle of 1~18"},
    {"SET PGM 1.5", "Please Set Pgm Channel in middle of 1~18"},
    {"SET PGM 0018", "Please Set Pgm Channel in middle of 1~18"},
    {"SET PGM 256", "Please Set Pgm Channel in middle of 1~18"},
    {"SET PGM", "usage: SET PGM|PST|AUX1|AUX2 n"},
    {"SET PGM 1 2", "usage: SET PGM|PST|AUX1|AUX2 n"},
    {"SET AUX3 1", "usage: SET PGM|PST|AUX1|AUX2 n"},
    {"SET ALL 1", "usage: SET PGM|PST|AUX1|AUX2 n"},
    {"TAKE 0 1", "Please Set Pgm/Pst Channel in middle of 1~18"},
    {"TAKE 1 19", "Please Set Pgm/Pst Channel in middle of 1~18"},
    {"TAKE 1", "usage: TAKE pgm pst, or TAKE ALL pgm pst aux1 aux2"},
    {"TAKE ALL 1 2 3", "usage: TAKE pgm pst, or TAKE ALL pgm pst aux1 aux2"},
    {"TAKE ALL 1 2 3 4 5", "usage: TAKE pgm pst, or TAKE ALL pgm pst aux1 aux2"},
    {"TAKE ALL 1 19 3 4", "Please Set Pgm/Pst Channel in middle of 1~18"},
    {"TAKE ALL 1 2 0 4", "Please Set Aux1 Channel in middle of 1~18"},
    {"TAKE ALL 1 2 3 19", "Please Set Aux2 Channel in middle of 1~18"},
    {"BYPASS", "usage: BYPASS ON|OFF"},
    {"BYPASS YES", "usage: BYPASS ON|OFF"},
    {"BYPASS ON OFF", "usage: BYPASS ON|OFF"},
    {"LOCK", "usage: LOCK|UNLOCK PGM|PST|AUX1|AUX2|ALL"},
    {"LOCK AUX3", "usage: LOCK|UNLOCK PGM|PST|AUX1|AUX2|ALL"},
    {"UNLOCK PGM PST", "usage: LOCK|UNLOCK PGM|PST|AUX1|AUX2|ALL"},
    {"TX-START NOW", "unknown command; HELP lists the commands"},
    {"REFRESH ALL", "unknown command; HELP lists the commands"},
    {"GET STATE", "unknown command; HELP lists the commands"},
    {"TXSTART", "unknown command; HELP lists the commands"},
    {"CROSSPOINT PGM 1", "unknown command; HELP lists the commands"},
};

TEST(TextCommand, RefusesEachWrongLineWithItsReason) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.line);
    const auto read = ReadTextCommand(c.line);
    ASSERT_TRUE(std::holds_alternative<TextError>(read));
    // The text is compared whole, so rewording a reason in the reader means changing its rows
    // here.
    EXPECT_EQ(std::get<TextError>(read).reason, c.reason);
  }
}

// A state and the words it must give; name only marks the row in a failure.
struct WordsCase {
  const char* name;
  SwitcherState state;
  const char* words;
};

// The base the cases below start from. Each destination has a different channel, so two swapped in
// the output would show.
SwitcherState Up() {
  SwitcherState s;
  s.seq = 42;
  s.line = LineCondition::Up;
  s.crosspoints[0] = 1;
  s.crosspoints[1] = 2;
  s.crosspoints[2] = 3;
  s.crosspoints[3] = 4;
  return s;
}

// Each state differs from the base in a few fields, so a row shows what those fields do to the
// line. The order of the words is fixed, and reason appears only in the rows that set one.
TEST(StateWords, GiveTheWholeStateAsOneLine) {
  // Locks at places 0 and 2 must come out as "pgm,aux1": the names of the set places in
  // destination order, joined by commas without blanks.
  SwitcherState locked = Up();
  locked.locks[0] = true;
  locked.locks[2] = true;
  locked.auxAttach[0] = true;
  SwitcherState everything = Up();
  everything.bypass = true;
  for (bool& lock : everything.locks) lock = true;
  // auxAttach has places for the aux outputs only, so 0 is aux1 and 1 is aux2, unlike locks, where
  // aux1 is 2 and aux2 is 3.
  everything.auxAttach[0] = everything.auxAttach[1] = true;
  SwitcherState aux2Only = Up();
  aux2Only.auxAttach[1] = true;
  aux2Only.locks[3] = true;
  // Not built from Up(), and line is not set: the row expects "line=down", so this also pins Down
  // as the default condition of a new state.
  SwitcherState down;
  down.seq = 3;
  down.reason = "cannot open /dev/ttyUSB0: no such device";
  // Keeps the channels of the base: a switcher that does not reply still has its last known
  // crosspoints shown, with "line=no-reply" and the reason after them.
  SwitcherState silent = Up();
  silent.line = LineCondition::NoReply;
  silent.reason = "no reply";
  const WordsCase cases[] = {
      {"the_example_of_the_header", locked,
       "seq=42 line=up pgm=1 pst=2 aux1=3 aux2=4 bypass=off locks=pgm,aux1 attach=aux1"},
      {"nothing_locked_or_attached", Up(), "seq=42 line=up pgm=1 pst=2 aux1=3 aux2=4 bypass=off locks=none attach=none"},
      {"everything_on", everything,
       "seq=42 line=up pgm=1 pst=2 aux1=3 aux2=4 bypass=on locks=pgm,pst,aux1,aux2 attach=aux1,aux2"},
      {"aux2_alone", aux2Only, "seq=42 line=up pgm=1 pst=2 aux1=3 aux2=4 bypass=off locks=aux2 attach=aux2"},
      {"a_line_down_says_why", down,
       "seq=3 line=down pgm=0 pst=0 aux1=0 aux2=0 bypass=off locks=none attach=none "
       "reason=\"cannot open /dev/ttyUSB0: no such device\""},
      {"a_silent_line_says_why", silent,
       "seq=42 line=no-reply pgm=1 pst=2 aux1=3 aux2=4 bypass=off locks=none attach=none reason=\"no reply\""},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StateWords(c.state), c.words);
  }
}

// Both kinds of line can start with GET, so the first word cannot decide. The HTTP lines here have
// a capital method, a target and a version starting with "HTTP/".
TEST(LooksLikeHttp, TellsARequestLineFromACommand) {
  for (const char* http : {"GET / HTTP/1.1", "POST /api/bypass HTTP/1.1", "OPTIONS * HTTP/1.0", "GET /x HTTP/2"}) {
    EXPECT_TRUE(LooksLikeHttp(http)) << http;
  }
  // Near misses: a bare GET, which is the text port's own request, a line without a version, small
  // letters in the method or the version, and a blank in front. The empty line is no HTTP either.
  for (const char* command : {"GET", "SET PGM 5", "get / HTTP/1.1", "GET /", "GET / http/1.1", " GET / HTTP/1.1",
                              "TAKE ALL 1 2 3 4", ""}) {
    EXPECT_FALSE(LooksLikeHttp(command)) << command;
  }
}

}  // namespace

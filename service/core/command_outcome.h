// How a command ended, in every front-end's words: one row per
// CommandStatus. The text port answers "ER <word>: ...", the HTTP API
// answers with the row's status and its "error" word and serves the table
// (GET /api/outcomes), from which the panel tells the operator what became
// of a failed command; a new front-end takes its words from here too.
#pragma once

#include "service/core/command.h"

struct CommandOutcome {
  CommandStatus status;
  const char* word;      // "accepted", "refused", "no-reply", "line-down", "invalid", ..., "not-saved"
  const char* apiError;  // the API's "error" ("bad-request" for Invalid); the word elsewhere
  int httpStatus;        // 200, 409, 504, 503, 400, 502, 500
  // What became of a command that failed, for a person: "refused", "no
  // reply", "bad reply" (it was sent) or "not sent"; empty when accepted.
  const char* failure;
};

// Every row, Accepted first.
constexpr int kCommandOutcomeCount = 9;
extern const CommandOutcome kCommandOutcomes[kCommandOutcomeCount];

// The row of `status`; one for every status.
const CommandOutcome& OutcomeOf(CommandStatus status);

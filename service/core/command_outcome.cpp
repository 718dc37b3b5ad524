#include "service/core/command_outcome.h"

const CommandOutcome kCommandOutcomes[kCommandOutcomeCount] = {
    {CommandStatus::Accepted, "accepted", "accepted", 200, ""},
    {CommandStatus::Refused, "refused", "refused", 409, "refused"},
    {CommandStatus::NoReply, "no-reply", "no-reply", 504, "no reply"},
    {CommandStatus::LineDown, "line-down", "line-down", 503, "not sent"},
    {CommandStatus::Invalid, "invalid", "bad-request", 400, "not sent"},
    {CommandStatus::BadReply, "bad-reply", "bad-reply", 502, "bad reply"},
    {CommandStatus::Stopping, "stopping", "stopping", 503, "not sent"},
    {CommandStatus::Busy, "busy", "busy", 503, "not sent"},
    {CommandStatus::NotSaved, "not-saved", "not-saved", 500, "not saved"},
};

const CommandOutcome& OutcomeOf(CommandStatus status) {
  for (const CommandOutcome& outcome : kCommandOutcomes) {
    if (outcome.status == status) return outcome;
  }
  // Every status has its row; a value outside the enumeration is the
  // service stopping, as the text port has always said of one.
  return kCommandOutcomes[6];  // Stopping
}

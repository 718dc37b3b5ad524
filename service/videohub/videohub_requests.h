// A client's request blocks read into the core's values, with no socket.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/core/command.h"

// The lines of an INPUT LABELS block (`outputs` false) or an OUTPUT LABELS
// block as one Label command's edits, in their order: each line
// "<index> <name>", the name the rest of the line; an input's index below
// 18 (source index + 1), an output's below 4 (PGM, PST, Aux1, Aux2, the
// destinations' order). Nothing when any line cannot be read: the block is
// refused whole. Whether a name is a good one is the core's to say.
std::optional<std::vector<LabelEdit>> ReadVideohubLabelLines(const std::vector<std::string>& lines, bool outputs);

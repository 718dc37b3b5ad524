/*
 * Runs each line of a label block through ReadVideohubPortLine with its side's port count; the
 * first unreadable line discards the edits gathered so far.
 */
#include "service/videohub/videohub_requests.h"

#include "service/videohub/videohub_blocks.h"
#include "service/videohub/videohub_view.h"

std::optional<std::vector<LabelEdit>> ReadVideohubLabelLines(const std::vector<std::string>& lines, bool outputs) {
  std::vector<LabelEdit> edits;
  for (const std::string& line : lines) {
    const auto port = ReadVideohubPortLine(line, outputs ? kVideohubOutputs : kVideohubInputs);
    if (!port) return std::nullopt;
    edits.push_back(LabelEdit{outputs, port->index, port->value});
  }
  return edits;
}

#pragma once
// A node's flow file, NNNNnnnn.flo, as binkd reads it (FTS-5005): one file
// to send a line, its full path, a "^" in front for a file deleted once sent
// (binkd marks a line it has sent with "~", and "#" truncates instead). A
// file sent this way travels under its own name.

#include <string>
#include <string_view>
#include <vector>

namespace send {

// The line that sends `path` and deletes it once sent.
std::string FlowLine(std::string_view path);

struct FlowEntry {
  std::string path;
  bool sent = false;  // marked "~"
};

// The files `flow` names, in its order.
std::vector<FlowEntry> FlowEntries(std::string_view flow);

// Whether a line of `flow` names `path`, sent or not.
bool FlowNames(std::string_view flow, std::string_view path);

// `flow` with the line for `path` at its end, on a line of its own.
std::string WithFlowLine(std::string flow, std::string_view path);

// Whether a path can stand on a line of a flow file: absolute, without a
// line end or another control character.
bool FlowCanName(std::string_view path);

}  // namespace send

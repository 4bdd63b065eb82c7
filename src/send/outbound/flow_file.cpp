#include "send/outbound/flow_file.hpp"

namespace send {
namespace {

constexpr std::string_view kLinePrefixes = "^#~!@-";

}  // namespace

std::string FlowLine(std::string_view path) {
  std::string line = "^";  // appended: g++ 12 at -O3 takes "^" + string for an overlap
  line += path;
  line += '\n';
  return line;
}

std::vector<FlowEntry> FlowEntries(std::string_view flow) {
  std::vector<FlowEntry> entries;
  while (!flow.empty()) {
    const std::size_t end = flow.find('\n');
    std::string_view line = flow.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FlowEntry entry;
    if (!line.empty() && kLinePrefixes.find(line.front()) != std::string_view::npos) {
      entry.sent = line.front() == '~';
      line.remove_prefix(1);
    }
    entry.path = line;
    if (!entry.path.empty()) entries.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    flow.remove_prefix(end + 1);
  }
  return entries;
}

bool FlowNames(std::string_view flow, std::string_view path) {
  for (const FlowEntry& entry : FlowEntries(flow)) {
    if (entry.path == path) return true;
  }
  return false;
}

std::string WithFlowLine(std::string flow, std::string_view path) {
  if (!flow.empty() && flow.back() != '\n') flow.push_back('\n');
  return flow + FlowLine(path);
}

bool FlowCanName(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
  }
  return true;
}

}  // namespace send

#pragma once
// mlkapp-send's tests: the real program run in a test's folder, and that
// folder's files compared before and after (a refusal changes none).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "send/packet/packet.hpp"
#include "support/scratch_directory.hpp"

namespace send_test {

inline constexpr std::chrono::seconds kProgramBound{30};

// mlkapp-send with `arguments`, run in `directory` (in UTC) to its end.
inline Finished Send(const std::vector<std::string>& arguments,
                     const std::filesystem::path& directory,
                     const std::vector<std::string>& environment = {}) {
  Launch launch;
  launch.argv = {MLKAPP_SEND_PATH};
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.directory = directory;
  launch.extra_environment = environment;
  launch.extra_environment.push_back("TZ=UTC");
  return RunBounded(launch, kProgramBound);
}

inline std::vector<std::string> NetmailTo(const std::string& outbound, const std::string& file) {
  return {"--netmail", "--from", "2:5020/123", "--outbound", outbound, file};
}

// Every file under `root` with its bytes ("/" for a folder, "|" for
// anything else that is not a regular file).
inline std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    tree[name] = entry.is_directory()      ? "/"
                 : entry.is_regular_file() ? test_support::ReadBytes(entry.path())
                                           : "|";
  }
  return tree;
}

// How a refusal's case sets up its folder, beside the outbound "out" and
// the application A-mlk!.app.
using RefusalSetup = std::function<void(const std::filesystem::path&)>;

// A run that refuses, in a folder of its own under `scratch` for the case
// `name` (the outbound "out", `application` as A-mlk!.app, then `setup`):
// it ends with `status`, says `line` alone on standard error and nothing on
// standard output, and leaves every file as it was.
inline void ExpectRefusal(const std::filesystem::path& scratch, const std::string& name,
                          const std::string& application, const RefusalSetup& setup,
                          const std::vector<std::string>& arguments, int status,
                          const std::string& line,
                          const std::vector<std::string>& environment = {}) {
  const std::filesystem::path at =
      scratch / ("case-" + std::to_string(std::hash<std::string>{}(name)));
  std::filesystem::create_directories(at / "out");
  test_support::WriteBytes(at / "A-mlk!.app", application);
  setup(at);
  const std::map<std::string, std::string> before = Tree(at);
  const Finished sent = Send(arguments, at, environment);
  EXPECT_EQ(sent.status, status);
  EXPECT_EQ(sent.err, line + "\n");
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(Tree(at), before);
}

// The text of every message queued in an outbound folder (the node's
// packet, and the packets of their own in the nodes' work folders), in the
// order of the files' paths.
inline std::vector<std::string> QueuedTexts(const std::filesystem::path& folder) {
  std::vector<std::string> texts;
  if (!std::filesystem::is_directory(folder)) return texts;
  std::vector<std::filesystem::path> packets;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".out" || extension == ".pkt")) {
      packets.push_back(entry.path());
    }
  }
  std::sort(packets.begin(), packets.end());
  for (const std::filesystem::path& packet : packets) {
    for (const std::string& message : send::SplitPacket(test_support::ReadBytes(packet)).messages) {
      if (const auto fields = send::ReadPackedMessage(message)) texts.push_back(fields->text);
    }
  }
  return texts;
}

}  // namespace send_test

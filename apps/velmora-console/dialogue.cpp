#include "apps/velmora-console/dialogue.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "console/session/protocol.h"
#include "platform/runtime/text.h"

namespace velmora::client {
namespace {

constexpr std::string_view kPrompt = "velmora> ";
constexpr std::string_view kContinuationPrompt = "     ... ";
constexpr std::string_view kEraseLine = "\r\033[K";
constexpr std::chrono::seconds kLastOutputLimit{2};

/// Whether the line is `terminate`, abbreviated or not. A lone "t" is also `trapdest`.
bool IsTerminate(std::string_view line) {
  line = kwrt::Trim(line);
  const std::string_view word = line.substr(0, line.find_first_of(" \t#"));
  return word.size() > 1 && std::string_view("terminate").starts_with(word);
}

void Write(std::string_view text) {
  if (!kwrt::WriteAll(STDOUT_FILENO, text)) {
    throw std::system_error(errno, std::generic_category(), "cannot write the output");
  }
}

}  // namespace

Dialogue::Dialogue(Connection& connection)
    : connection_(connection),
      on_terminal_(isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {}

Dialogue::~Dialogue() {
  if (prompt_shown_) kwrt::WriteAll(STDOUT_FILENO, "\n");
}

void Dialogue::Run() {
  bool cut_off = false;
  while (!cut_off) {
    const std::optional<std::string> line = NextLine();
    if (!line || (!continuing_ && kwrt::Trim(*line) == "quit")) {
      cut_off = !line && !input_ended_;
      break;
    }
    if (line->size() > qel::kMaxLine) {
      const std::string refusal = kwrt::Format("line too long (max %zu characters)", qel::kMaxLine);
      // In a file, the lines that follow may be the rest of this command.
      if (!on_terminal_) throw std::runtime_error(refusal);
      std::fprintf(stderr, "%s\n", refusal.c_str());
    } else {
      cut_off = !Execute(*line);
    }
  }
  if (cut_off && !told_to_terminate_) throw std::runtime_error("the agent ended the session");
  ShowLastOutput();
}

std::optional<std::string> Dialogue::NextLine() {
  for (;;) {
    const size_t end = input_.find('\n');
    const bool hopeless = !on_terminal_ && input_.size() > qel::kMaxLine;
    if (end != std::string::npos || hopeless || (input_ended_ && !input_.empty())) {
      std::string line = input_.substr(0, end);
      input_.erase(0, line.size() + 1);
      prompt_shown_ = false;
      return line;
    }
    if (input_ended_) return std::nullopt;

    Receive();
    if (!agent_gone_) Prompt();
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {connection_.Socket(), POLLIN, 0}};
    poll(watched, 2, agent_gone_ ? 0 : -1);
    if (watched[0].revents != 0) {
      ReadInput();
    } else if (agent_gone_) {
      return std::nullopt;
    }
  }
}

void Dialogue::ReadInput() {
  std::array<char, 4096> bytes;
  const ssize_t length = read(STDIN_FILENO, bytes.data(), bytes.size());
  if (length >= 0) {
    input_.append(bytes.data(), length);
    input_ended_ = length == 0;
  } else if (errno != EINTR && errno != EAGAIN) {
    throw std::system_error(errno, std::generic_category(), "cannot read the input");
  }
}

bool Dialogue::Execute(const std::string& line) {
  const bool terminates = !continuing_ && IsTerminate(line);
  // Inside a quote an empty line would be lost, and a line feed is not.
  connection_.Channel().QelSend(qel::RecordType::kData, line.empty() ? "\n" : line, qel::kNever);
  awaiting_status_ = true;
  for (Receive(); awaiting_status_; Receive()) {
    if (agent_gone_) return false;
    qel::WaitForSocket(connection_.Socket(), POLLIN, qel::kNever);
  }
  if (on_terminal_ && !at_line_start_) Show("\n");
  told_to_terminate_ |= terminates;
  return true;
}

/// The greeting has no status record to wait for, and may still be on its way.
void Dialogue::ShowLastOutput() {
  shutdown(connection_.Socket(), SHUT_WR);
  const qel::Deadline deadline = qel::Clock::now() + kLastOutputLimit;
  do {
    Receive();
  } while (!agent_gone_ &&
           qel::WaitForSocket(connection_.Socket(), POLLIN, deadline) == qel::Wake::kReady);
}

void Dialogue::Receive() {
  qel::Record record;
  qel::Received received{};
  while ((received = connection_.Channel().QelRecv(record)) == qel::Received::kRecord) {
    if (record.type == qel::RecordType::kData) {
      Show(record.payload);
    } else if (record.payload == kStatusLogout) {
      throw std::runtime_error("logged out after being idle");
    } else {
      continuing_ = record.payload == kStatusIncomplete;
      awaiting_status_ = false;
    }
  }
  agent_gone_ = received == qel::Received::kPeerGone;
}

void Dialogue::Show(std::string_view output) {
  if (prompt_shown_) Write(kEraseLine);
  prompt_shown_ = false;
  Write(output);
  at_line_start_ = output.ends_with('\n');
}

void Dialogue::Prompt() {
  // Output between commands comes in pieces, and the prompt must not split its lines.
  if (!on_terminal_ || prompt_shown_ || !at_line_start_) return;
  Write(continuing_ ? kContinuationPrompt : kPrompt);
  prompt_shown_ = true;
}

}  // namespace velmora::client

// The secure channel against those who listen in, relay or pretend; and the stash.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/runtime/stash.h"
#include "tests/console/peer.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using qel::Handshake;

struct Wire {
  Wire() {
    int ends[2] = {};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    near.Reset(ends[0]);
    far.Reset(ends[1]);
  }
  kwrt::UniqueFd near, far;
};

/// One honest end, which shakes hands on a thread of its own.
struct HonestEnd : Wire {
  HonestEnd(qel::Role role, const std::string& password) : channel(role, near.Get()) {
    channel.QelSetPassword(password);
    channel.QelBeginHandshake();
    result = std::async(std::launch::async, [this] { return Shake(channel, near.Get()); });
  }
  qel::Channel channel;
  std::future<Handshake> result;
};

/// An attacker's end: it completes TLS and sends what it likes.
struct BareTls {
  BareTls(int descriptor, bool server, std::string_view protocol = qel::kProtocol)
      : socket(descriptor) {
    stream.Begin(socket, server, protocol);
    while (!stream.Established() && Readable(socket)) stream.Receive(received);
  }
  std::string Read(size_t length) {
    while (received.size() < length && Readable(socket)) stream.Receive(received);
    return std::exchange(received, {});
  }
  int socket;
  qel::TlsStream stream;
  std::string received;
};

TEST(Channel, ARelayInTheMiddleFails) {
  HonestEnd client(qel::Role::kClient, "secret");
  HonestEnd agent(qel::Role::kAgent, "secret");
  BareTls as_agent(client.far.Get(), true);
  BareTls as_client(agent.far.Get(), false);

  // Passes on every byte inside the two connections, as they come.
  std::atomic<bool> done = false;
  std::jthread relay([&] {
    while (!done) {
      pollfd ends[] = {{as_agent.socket, POLLIN, 0}, {as_client.socket, POLLIN, 0}};
      poll(ends, 2, 10);
      as_agent.stream.Receive(as_agent.received);
      as_client.stream.Receive(as_client.received);
      if (!as_agent.received.empty()) as_client.stream.Send(as_agent.Read(0), qel::kNever);
      if (!as_client.received.empty()) as_agent.stream.Send(as_client.Read(0), qel::kNever);
    }
  });
  EXPECT_EQ(agent.result.get(), Handshake::kMismatch);
  EXPECT_EQ(client.result.get(), Handshake::kMismatch);
  done = true;
}

TEST(Channel, AnAgentTakesNothingButAShareFirst) {
  const std::string not_a_point = 'K' + std::string("\0\x41", 2) + std::string(65, '\x04');
  for (const std::string& record : {std::string("D\0\4echo", 7), std::string("P\0\0", 3),
                                    std::string("K\xff\xff", 3), not_a_point}) {
    HonestEnd agent(qel::Role::kAgent, "secret");
    BareTls(agent.far.Get(), false).stream.Send(record, qel::kNever);
    EXPECT_EQ(agent.result.get(), Handshake::kProtocolError);
  }
}

TEST(Channel, EndsOfAnotherVersionAreToldApartBeforeAnyPassword) {
  HonestEnd agent(qel::Role::kAgent, "secret");
  BareTls old_client(agent.far.Get(), false, "");
  // What a client of the first version sent: its proof, of 32 bytes.
  old_client.stream.Send("P\0 " + std::string(32, 'p'), qel::kNever);
  EXPECT_EQ(agent.result.get(), Handshake::kOutdated);

  HonestEnd client(qel::Role::kClient, "secret");
  BareTls old_agent(client.far.Get(), true, "");
  EXPECT_EQ(client.result.get(), Handshake::kOutdated);
  client.near.Reset();
  while (Readable(old_agent.socket) &&
         old_agent.stream.Receive(old_agent.received) == qel::TlsStream::State::kOpen) {
  }
  EXPECT_EQ(old_agent.received, "") << "the client has sent nothing";
}

TEST(Channel, CarriesOutputOfAnyLength) {
  HonestEnd agent(qel::Role::kAgent, "secret");
  qel::Channel client(qel::Role::kClient, agent.far.Get());
  client.QelSetPassword("secret");
  client.QelBeginHandshake();
  ASSERT_EQ(Shake(client, agent.far.Get()), Handshake::kConnected);
  ASSERT_EQ(agent.result.get(), Handshake::kConnected);

  std::string sent;
  for (int i = 0; i < 100000; ++i) sent += std::to_string(i);
  const std::jthread sender(
      [&] { agent.channel.QelSend(qel::RecordType::kData, sent, qel::kNever); });
  std::string received;
  for (qel::Record record; received.size() < sent.size();) {
    if (client.QelRecv(record) == qel::Received::kRecord) {
      received += record.payload;
    } else {
      ASSERT_TRUE(Readable(agent.far.Get()));
    }
  }
  EXPECT_TRUE(received == sent);
}

/// Makes an entry in shared memory as somebody else might.
kwrt::UniqueFd Plant(const std::string& name, mode_t mode = 0666) {
  return kwrt::UniqueFd(shm_open(('/' + name).c_str(), O_RDWR | O_CREAT, mode));
}

TEST(Stash, IsPrivateAndGoesWhenClosed) {
  constexpr uid_t kStranger = 12345;
  const TempDir directory;
  const std::string prefix = kwrt::StashName("velmora-test_%q", directory.Path()).value();
  EXPECT_EQ(kwrt::StashName("velmora-test_%q", directory.Path(".")), prefix);

  // Whoever made a name first, the old one or a look-alike, gets nothing from it.
  const kwrt::UniqueFd planted = Plant(prefix);
  const kwrt::UniqueFd look_alike = Plant(prefix + '.' + std::string(32, 'a'));
  kwrt::Stash stash;
  ASSERT_TRUE(stash.StashPut(prefix, "secret"));
  EXPECT_THAT(stash.Path(), ::testing::MatchesRegex("/dev/shm/" + prefix + "\\.[0-9a-f]{32}"));
  EXPECT_EQ(lseek(planted.Get(), 0, SEEK_END), 0);
  EXPECT_EQ(kwrt::StashGet(prefix, geteuid()), "secret") << "the look-alike is not private";

  const kwrt::UniqueFd entry(open(stash.Path().c_str(), O_RDWR));
  fchmod(entry.Get(), 0640);
  EXPECT_EQ(kwrt::StashGet(prefix, geteuid()), std::nullopt);
  fchmod(entry.Get(), 0600);
  // Only root can give a file away, and only root could read another user's.
  if (fchown(entry.Get(), kStranger, kStranger) == 0) {
    EXPECT_EQ(kwrt::StashGet(prefix, geteuid()), std::nullopt);
    EXPECT_EQ(kwrt::StashGet(prefix, kStranger), "secret");
    ASSERT_EQ(fchown(entry.Get(), geteuid(), getegid()), 0);
  }
  EXPECT_EQ(kwrt::StashGet(prefix + ".1", geteuid()), std::nullopt) << "a prefix is whole";

  stash.StashClose();
  EXPECT_EQ(access(stash.Path().c_str(), F_OK), -1);
  EXPECT_EQ(kwrt::StashGet(prefix, geteuid()), std::nullopt);

  // A sweep takes this user's leftovers and names the rest.
  kwrt::Stash left_over;
  ASSERT_TRUE(left_over.StashPut(prefix + ".7", "old"));
  const std::string left_path = left_over.Path();
  const bool given_away = fchown(look_alike.Get(), kStranger, kStranger) == 0;
  const std::vector<std::string> foreign = kwrt::StashSweep(prefix);
  EXPECT_EQ(access(left_path.c_str(), F_OK), -1);
  if (given_away) {
    EXPECT_THAT(foreign, ::testing::ElementsAre("/dev/shm/" + prefix + '.' + std::string(32, 'a')));
  }
  shm_unlink(('/' + prefix).c_str());
  shm_unlink(('/' + prefix + '.' + std::string(32, 'a')).c_str());
}

}  // namespace
}  // namespace velmora::testing

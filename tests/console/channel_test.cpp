// The secure channel against those who listen in, relay or pretend; and the stash.
#include <fcntl.h>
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

/// Makes a file as somebody else might.
kwrt::UniqueFd Plant(const std::string& path, mode_t mode = 0666) {
  kwrt::UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
  fchmod(file.Get(), mode);  // whatever the umask
  return file;
}

std::string Problem(const std::string& path, bool create = false) {
  std::string problem;
  kwrt::OpenStashDirectory(path, create, geteuid(), problem);
  return problem;
}

TEST(Stash, LiesInADirectoryOfItsOwnerAlone) {
  const TempDir home;
  const std::string place = home.Path("stash");
  EXPECT_EQ(Problem(place), "No such file or directory");
  EXPECT_EQ(Problem(place, /*create=*/true), "");
  struct stat status {};
  ASSERT_EQ(stat(place.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700);

  chmod(place.c_str(), 0750);
  EXPECT_EQ(Problem(place, /*create=*/true), "it lets other users in");
  chmod(place.c_str(), 0701);
  EXPECT_EQ(Problem(place), "it lets other users in");
  chmod(place.c_str(), 0700);
  // Only root can give a directory away.
  if (chown(place.c_str(), 12345, 12345) == 0) {
    EXPECT_EQ(Problem(place), "it belongs to another user");
    std::string problem;
    EXPECT_TRUE(kwrt::OpenStashDirectory(place, false, 12345, problem)) << problem;
    ASSERT_EQ(chown(place.c_str(), geteuid(), getegid()), 0);
  }
  ASSERT_EQ(symlink(place.c_str(), home.Path("link").c_str()), 0);
  EXPECT_EQ(Problem(home.Path("link"), /*create=*/true), "it is not a directory");
  Plant(home.Path("file"));
  EXPECT_EQ(Problem(home.Path("file"), /*create=*/true), "it is not a directory");

  kwrt::Stash stash;
  std::string problem;
  EXPECT_FALSE(stash.StashPut(home.Path("link"), "p", "secret", problem));
  EXPECT_EQ(problem, "it is not a directory");
  EXPECT_EQ(kwrt::StashGet(home.Path("link"), "p", geteuid(), problem), std::nullopt);
  EXPECT_EQ(problem, "it is not a directory");
}

TEST(Stash, IsPrivateAndGoesWhenClosed) {
  constexpr uid_t kStranger = 12345;
  const TempDir home;
  const std::string place = home.Path("stash");
  const std::string prefix = kwrt::StashName("velmora-test_%q", home.Path()).value();
  EXPECT_EQ(kwrt::StashName("velmora-test_%q", home.Path(".")), prefix);
  const auto get = [&](const std::string& under, uid_t trusted) {
    std::string problem;
    std::optional<std::string> secret = kwrt::StashGet(place, under, trusted, problem);
    EXPECT_EQ(problem, "");
    return secret;
  };

  kwrt::Stash stash;
  std::string problem;
  ASSERT_TRUE(stash.StashPut(place, prefix, "secret", problem)) << problem;
  EXPECT_THAT(stash.Path(), ::testing::MatchesRegex(place + '/' + prefix + "\\.[0-9a-f]{32}"));
  // A look-alike, which only root could have put there, is passed over when it is not private.
  const kwrt::UniqueFd look_alike = Plant(place + '/' + prefix + '.' + std::string(32, 'f'));
  EXPECT_EQ(get(prefix, geteuid()), "secret");

  const kwrt::UniqueFd entry(open(stash.Path().c_str(), O_RDWR | O_CLOEXEC));
  fchmod(entry.Get(), 0640);
  EXPECT_EQ(get(prefix, geteuid()), std::nullopt);
  fchmod(entry.Get(), 0600);
  // Only root can give a file away, and only root could read another user's.
  if (fchown(entry.Get(), kStranger, kStranger) == 0) {
    EXPECT_EQ(get(prefix, geteuid()), std::nullopt);
    EXPECT_EQ(get(prefix, kStranger), "secret");
    ASSERT_EQ(fchown(entry.Get(), geteuid(), getegid()), 0);
  }
  EXPECT_EQ(get(prefix + ".1", geteuid()), std::nullopt) << "a prefix is whole";

  const std::string path = stash.Path();
  stash.StashClose();
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  EXPECT_EQ(get(prefix, geteuid()), std::nullopt);

  // A sweep takes this user's leftovers and names the rest.
  kwrt::Stash left_over;
  ASSERT_TRUE(left_over.StashPut(place, prefix + ".7", "old", problem));
  const std::string left_path = left_over.Path();
  const bool given_away = fchown(look_alike.Get(), kStranger, kStranger) == 0;
  const std::vector<std::string> foreign = kwrt::StashSweep(place, prefix, problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(access(left_path.c_str(), F_OK), -1);
  if (given_away) {
    EXPECT_THAT(foreign, ::testing::ElementsAre(place + '/' + prefix + '.' + std::string(32, 'f')));
  }
}

}  // namespace
}  // namespace velmora::testing

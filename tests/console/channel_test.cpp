// The secure channel against those who listen in, relay or pretend; and the stash.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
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

kwrt::UniqueFd Opened(const std::string& path) {
  std::string problem;
  return kwrt::OpenDirectory(path, problem);
}

std::string Problem(const TempDir& home, const char* name, bool create = false) {
  std::string problem;
  kwrt::OpenStashDirectory(Opened(home.Path()), name, create, geteuid(), problem);
  return problem;
}

TEST(Stash, LiesInADirectoryOfItsOwnerAlone) {
  const TempDir home;
  const std::string place = home.Path("stash");
  EXPECT_EQ(Problem(home, "stash"), "No such file or directory");
  EXPECT_EQ(Problem(home, "stash", /*create=*/true), "");
  struct stat status {};
  ASSERT_EQ(stat(place.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700);

  chmod(place.c_str(), 0750);
  EXPECT_EQ(Problem(home, "stash", /*create=*/true), "it lets other users in");
  chmod(place.c_str(), 0701);
  EXPECT_EQ(Problem(home, "stash"), "it lets other users in");
  chmod(place.c_str(), 0700);
  // Only root can give a directory away; then it is trusted for its owner alone.
  if (chown(place.c_str(), 12345, 12345) == 0) {
    EXPECT_EQ(Problem(home, "stash"), "it belongs to another user");
    std::string problem;
    EXPECT_TRUE(kwrt::OpenStashDirectory(Opened(home.Path()), "stash", false, 12345, problem))
        << problem;
    ASSERT_EQ(chown(place.c_str(), geteuid(), getegid()), 0);
  }
  ASSERT_EQ(symlink(place.c_str(), home.Path("link").c_str()), 0);
  EXPECT_EQ(Problem(home, "link", /*create=*/true), "it is not a directory");
  Plant(home.Path("file"));
  EXPECT_EQ(Problem(home, "file", /*create=*/true), "it is not a directory");

  kwrt::Stash stash;
  std::string problem;
  EXPECT_FALSE(stash.StashPut(Opened(home.Path()), "link", "p", "secret", problem));
  EXPECT_EQ(problem, "it is not a directory");
}

TEST(Stash, IsPrivateAndGoesWhenClosed) {
  constexpr uid_t kStranger = 12345;
  const TempDir home;
  const kwrt::UniqueFd parent = Opened(home.Path());
  const std::string place = home.Path("stash");
  const std::string prefix = kwrt::StashName("velmora-test_%q", parent).value();
  EXPECT_EQ(kwrt::StashName("velmora-test_%q", Opened(home.Path("."))), prefix);
  const auto get = [&](const std::string& under, uid_t trusted) {
    std::string problem;
    const kwrt::UniqueFd opened =
        kwrt::OpenStashDirectory(parent, "stash", false, trusted, problem);
    return opened ? kwrt::StashGet(opened, under, trusted) : std::nullopt;
  };

  kwrt::Stash stash;
  std::string problem;
  ASSERT_TRUE(stash.StashPut(parent, "stash", prefix, "secret", problem)) << problem;
  EXPECT_THAT(stash.Name(), ::testing::MatchesRegex(prefix + "\\.[0-9a-f]{32}"));
  const std::string path = place + '/' + stash.Name();
  // A look-alike, which only root could have put there, is passed over when it is not private.
  const kwrt::UniqueFd look_alike = Plant(place + '/' + prefix + '.' + std::string(32, 'f'));
  EXPECT_EQ(get(prefix, geteuid()), "secret");

  const kwrt::UniqueFd entry(open(path.c_str(), O_RDWR | O_CLOEXEC));
  fchmod(entry.Get(), 0640);
  EXPECT_EQ(get(prefix, geteuid()), std::nullopt);
  fchmod(entry.Get(), 0600);
  // Only root can give a file away, and then only its owner's entries are taken: not even those of
  // the reader's own user.
  if (fchown(entry.Get(), kStranger, kStranger) == 0) {
    EXPECT_EQ(get(prefix, geteuid()), std::nullopt);
    ASSERT_EQ(chown(place.c_str(), kStranger, kStranger), 0);
    EXPECT_EQ(get(prefix, kStranger), "secret");
    ASSERT_EQ(chown(place.c_str(), geteuid(), getegid()), 0);
    EXPECT_EQ(get(prefix, kStranger), std::nullopt) << "in a directory of another user";
    ASSERT_EQ(fchown(entry.Get(), geteuid(), getegid()), 0);
  }
  EXPECT_EQ(get(prefix + ".1", geteuid()), std::nullopt) << "a prefix is whole";

  stash.StashClose();
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  EXPECT_EQ(get(prefix, geteuid()), std::nullopt);

  // A sweep takes this user's leftovers and names the rest.
  kwrt::Stash left_over;
  ASSERT_TRUE(left_over.StashPut(parent, "stash", prefix + ".7", "old", problem));
  const std::string left_path = place + '/' + left_over.Name();
  const bool given_away = fchown(look_alike.Get(), kStranger, kStranger) == 0;
  const std::vector<std::string> foreign = kwrt::StashSweep(
      kwrt::OpenStashDirectory(parent, "stash", false, geteuid(), problem), prefix);
  EXPECT_EQ(access(left_path.c_str(), F_OK), -1);
  if (given_away) {
    EXPECT_THAT(foreign, ::testing::ElementsAre(prefix + '.' + std::string(32, 'f')));
  }
}

TEST(Stash, RemovesAnEntryFromWhereItWasMadeWhateverTakesTheDirectorysName) {
  const TempDir home;
  const kwrt::UniqueFd parent = Opened(home.Path());
  const std::string place = home.Path("stash");
  const std::string moved = home.Path("moved");
  const std::string other = home.Path("other");
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const struct {
    const char* what;
    std::function<int()> swap;
  } swaps[] = {
      {"a link", [&] { return symlink(other.c_str(), place.c_str()); }},
      {"another directory of the owner", [&] { return rename(other.c_str(), place.c_str()); }},
  };
  for (const auto& swap : swaps) {
    SCOPED_TRACE(swap.what);
    kwrt::Stash stash;
    std::string problem;
    ASSERT_TRUE(stash.StashPut(parent, "stash", "p", "secret", problem)) << problem;
    const std::string name = stash.Name();
    ASSERT_EQ(rename(place.c_str(), moved.c_str()), 0);
    ASSERT_EQ(swap.swap(), 0);
    const kwrt::UniqueFd decoy = Plant(place + '/' + name, 0600);  // through the link, in `other`
    stash.StashClose();
    EXPECT_EQ(access((moved + '/' + name).c_str(), F_OK), -1) << "the entry stayed";
    EXPECT_EQ(access((place + '/' + name).c_str(), F_OK), 0) << "what the name leads to went";

    std::filesystem::remove_all(place);
    std::filesystem::remove(moved);
    std::filesystem::create_directory(other);
  }
}

}  // namespace
}  // namespace velmora::testing

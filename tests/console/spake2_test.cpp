// The key exchange of the console's login against RFC 9382, and against shares that are no shares.
#include "platform/qel/spake2.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using qel::Spake2;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return hex;
}

std::string Bytes(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

kwrt::Bytes Span(const std::string& bytes) { return kwrt::AsBytes(bytes); }

struct Vector {
  const char* identity_a;
  const char* identity_b;
  const char* w;
  const char* x;
  const char* y;
  const char* share_a;
  const char* share_b;
  const char* key_point;
  const char* shared_key;
  const char* confirmation_a;
  const char* confirmation_b;
};

// RFC 9382, appendix B: SPAKE2-P256-SHA256-HKDF-HMAC.
constexpr Vector kVectors[] = {
    {"server", "client", "2ee57912099d31560b3a44b1184b9b4866e904c49d12ac5042c97dca461b1a5f",
     "43dd0fd7215bdcb482879fca3220c6a968e66d70b1356cac18bb26c84a78d729",
     "dcb60106f276b02606d8ef0a328c02e4b629f84f89786af5befb0bc75b6e66be",
     "04a56fa807caaa53a4d28dbb9853b9815c61a411118a6fe516a8798434751470f9010153ac33d0d5f2047ffdb1a3e"
     "42c9b4e6be662766e1eeb4116988ede5f912c",
     "0406557e482bd03097ad0cbaa5df82115460d951e3451962f1eaf4367a420676d09857ccbc522686c83d1852abfa8"
     "ed6e4a1155cf8f1543ceca528afb591a1e0b7",
     "0412af7e89717850671913e6b469ace67bd90a4df8ce45c2af19010175e37eed69f75897996d539356e2fa6a406d5"
     "28501f907e04d97515fbe83db277b715d3325",
     "0e0672dc86f8e45565d338b0540abe69",
     "58ad4aa88e0b60d5061eb6b5dd93e80d9c4f00d127c65b3b35b1b5281fee38f0",
     "d3e2e547f1ae04f2dbdbf0fc4b79f8ecff2dff314b5d32fe9fcef2fb26dc459b"},
    {"", "client", "0548d8729f730589e579b0475a582c1608138ddf7054b73b5381c7e883e2efae",
     "403abbe3b1b4b9ba17e3032849759d723939a27a27b9d921c500edde18ed654b",
     "903023b6598908936ea7c929bd761af6039577a9c3f9581064187c3049d87065",
     "04a897b769e681c62ac1c2357319a3d363f610839c4477720d24cbe32f5fd85f44fb92ba966578c1b712be6962498"
     "834078262caa5b441ecfa9d4a9485720e918a",
     "04e0f816fd1c35e22065d5556215c097e799390d16661c386e0ecc84593974a61b881a8c82327687d050186297"
     "0c64565560cb5671f696048050ca66ca5f8cc7fc",
     "048f83ec9f6e4f87cc6f9dc740bdc2769725f923364f01c84148c049a39a735ebda82eac03e00112fd6a571068276"
     "7cff5361f7e819e53d8d3c3a2922e0d837aa6",
     "642f05c473c2cd79909f9a841e2f30a7",
     "47d29e6666af1b7dd450d571233085d7a9866e4d49d2645e2df975489521232b",
     "3313c5cefc361d27fb16847a91c2a73b766ffa90a4839122a9b70a2f6bd1d6df"},
};

TEST(Spake2, MatchesThePublishedVectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.identity_a);
    const Spake2::Context context{v.identity_a, v.identity_b};
    const std::string w = Bytes(v.w), x = Bytes(v.x), y = Bytes(v.y);
    Spake2 a(Spake2::Party::kA, Span(w), context, Span(x));
    Spake2 b(Spake2::Party::kB, Span(w), context, Span(y));
    EXPECT_EQ(Hex(a.Share()), v.share_a);
    EXPECT_EQ(Hex(b.Share()), v.share_b);
    ASSERT_TRUE(a.Finish(b.Share()));
    ASSERT_TRUE(b.Finish(a.Share()));

    EXPECT_EQ(a.Transcript(), b.Transcript());
    EXPECT_NE(Hex(a.Transcript()).find(std::string("4100000000000000") + v.key_point),
              std::string::npos);
    EXPECT_EQ(Hex(a.SharedKey()), v.shared_key);
    EXPECT_EQ(Hex(b.SharedKey()), v.shared_key);
    EXPECT_EQ(Hex(a.Confirmation()), v.confirmation_a);
    EXPECT_EQ(Hex(b.Confirmation()), v.confirmation_b);
    EXPECT_TRUE(a.Confirms(b.Confirmation()));
    EXPECT_TRUE(b.Confirms(a.Confirmation()));
  }
}

TEST(Spake2, AgreesOnlyOnTheSamePasswordAndContext) {
  const std::string secret(Spake2::kSecretLength, 's');
  const std::string other(Spake2::kSecretLength, 't');
  const struct {
    const std::string& secret_b;
    const char* identity_b;
    const char* associated_data_b;
    bool agreed;
  } cases[] = {{secret, "b", "", true},
               {other, "b", "", false},
               {secret, "B", "", false},
               {secret, "b", "x", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity_b + std::string(c.associated_data_b));
    Spake2 a(Spake2::Party::kA, Span(secret), {"a", "b"});
    Spake2 b(Spake2::Party::kB, Span(c.secret_b), {"a", c.identity_b, c.associated_data_b});
    ASSERT_TRUE(a.Finish(b.Share()));
    ASSERT_TRUE(b.Finish(a.Share()));
    EXPECT_EQ(a.Confirms(b.Confirmation()), c.agreed);
    EXPECT_EQ(b.Confirms(a.Confirmation()), c.agreed);
    EXPECT_EQ(a.SharedKey() == b.SharedKey(), c.agreed || *c.associated_data_b != '\0');
  }
}

TEST(Spake2, IsFreshEveryTime) {
  const std::string secret(Spake2::kSecretLength, 's');
  const Spake2 first(Spake2::Party::kA, Span(secret), {});
  const Spake2 second(Spake2::Party::kA, Span(secret), {});
  ASSERT_EQ(first.Share().size(), Spake2::kShareLength);
  EXPECT_NE(first.Share(), second.Share());
}

TEST(Spake2, RefusesSharesThatAreNoPointsOfTheGroup) {
  const std::string secret(Spake2::kSecretLength, 's');
  const Spake2 honest(Spake2::Party::kB, Span(secret), {});
  std::string off_curve = honest.Share();
  off_curve.back() ^= 1;
  std::string compressed = honest.Share().substr(0, 33);
  compressed[0] = 2;
  std::string no_point(Spake2::kShareLength, '\xff');
  no_point[0] = 4;
  for (const std::string& share :
       {std::string(), std::string(1, '\0'), std::string(Spake2::kShareLength, '\0'), off_curve,
        compressed, no_point, honest.Share() + "x", honest.Share().substr(1)}) {
    SCOPED_TRACE(Hex(share));
    Spake2 agent(Spake2::Party::kA, Span(secret), {});
    EXPECT_FALSE(agent.Finish(share));
    EXPECT_FALSE(agent.Confirms(""));
  }
  Spake2 agent(Spake2::Party::kA, Span(secret), {});
  ASSERT_TRUE(agent.Finish(honest.Share()));
  EXPECT_FALSE(agent.Finish(honest.Share())) << "an exchange is finished once";
}

}  // namespace
}  // namespace velmora::testing

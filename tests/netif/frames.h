// Hand-made frames, packet files and directory indexes. Octets are kept in strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

/// "aa bb" or "aabb".
inline std::string Hex(std::string_view text) {
  std::string octets;
  // Spaces are skipped between pairs of digits and must not split one. "aa aa 03 000000" gives six
  // octets.
  for (size_t at = 0; (at = text.find_first_not_of(' ', at)) != text.npos; at += 2) {
    octets += static_cast<char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
  }
  return octets;
}

// The cast keeps the low eight bits, which is why U16 and U32 need no masks. The braces make a
// string of one character, even for zero.
inline std::string U8(unsigned number) { return {static_cast<char>(number)}; }
inline std::string U16(unsigned number) { return U8(number >> 8) + U8(number); }
inline std::string U32(uint32_t number) { return U16(number >> 16) + U16(number); }
inline std::string Zeros(size_t count) { return std::string(count, '\0'); }

inline std::string Ethernet(unsigned type, const std::string& payload,
                            std::string_view destination = "080020000001") {
  return Hex(destination) + Hex("080020000002") + U16(type) + payload;
}

/// `header` is the LLC header in hexadecimal.
inline std::string Llc(std::string_view header, const std::string& payload) {
  // A type field of 1500 or less is a length, so the frame is read as LLC rather than Ethernet II.
  // The value is not the payload's real length.
  return Ethernet(1500, Hex(header) + payload);
}

inline std::string Snap(unsigned type, const std::string& payload) {
  return Llc("aa aa 03 000000", U16(type) + payload);
}

inline constexpr unsigned kMoreFragments = 0x2000;

/// From 10.0.0.1 to 10.0.0.2. `fragment` holds the flags and the offset.
inline std::string Ip(unsigned protocol, const std::string& payload, unsigned fragment = 0,
                      unsigned id = 1) {
  // 0x45 means version 4 and a header of five words, hence the 20 in the total length. The
  // checksum is left at zero.
  return Hex("45 00") + U16(20 + payload.size()) + U16(id) + U16(fragment) + U8(64) + U8(protocol) +
         Hex("0000 0a000001 0a000002") + payload;
}

inline std::string Tcp(unsigned source, unsigned destination, const std::string& payload = "",
                       unsigned header_words = 5) {
  // The header is 2 + 2 + 8 + 1 + 7 = 20 octets, or five words. With a larger header_words the
  // first octets of the payload count as options.
  return U16(source) + U16(destination) + Zeros(8) + U8(header_words << 4) + Zeros(7) + payload;
}

inline std::string Udp(unsigned source, unsigned destination, const std::string& payload = "") {
  return U16(source) + U16(destination) + U16(8 + payload.size()) + U16(0) + payload;
}

inline std::string TcpFrame(unsigned source, unsigned destination) {
  return Ethernet(0x800, Ip(6, Tcp(source, destination)));
}

inline std::string UdpFrame(unsigned source, unsigned destination, const std::string& data = "") {
  return Ethernet(0x800, Ip(17, Udp(source, destination, data)));
}

/// The two halves of a datagram from port 999 to `port`.
inline std::string FirstFragment(unsigned port, unsigned id = 1) {
  // The UDP header and eight zeros fill 16 octets, so the second half starts at offset 2, counted
  // in units of eight.
  return Ethernet(0x800, Ip(17, Udp(999, port, Zeros(8)), kMoreFragments, id));
}
// Carries no UDP header, so its port can be known only by matching its id with the first fragment.
inline std::string LastFragment(unsigned id = 1) { return Ethernet(0x800, Ip(17, "end", 2, id)); }

/// With five octets of credentials, which are padded to eight.
inline std::string GetPortCall(uint32_t transaction, uint32_t program) {
  // The program number sits 48 octets into the RPC message. A reader that did not round the
  // credentials up from five octets to eight would look for it at 45.
  return UdpFrame(999, 111,
                  U32(transaction) + U32(0) + U32(2) + U32(100000) + U32(2) + U32(3) + U32(1) +
                      U32(5) + "creds" + Zeros(3) + Zeros(8) + U32(program));
}

inline std::string GetPortReply(uint32_t transaction, unsigned port, uint32_t accept_state = 0) {
  // Ports are the reverse of the call's, and the transaction ties the two together. A nonzero
  // accept_state marks a call that was not carried out.
  return UdpFrame(111, 999,
                  U32(transaction) + U32(1) + U32(0) + Zeros(8) + U32(accept_state) + U32(port));
}

struct TimedFrame {
  // Not explicit, so that a list of plain frame strings can be passed to Replay, each with time 0.
  TimedFrame(std::string frame, uint64_t time = 0) : octets(std::move(frame)), milliseconds(time) {}
  std::string octets;
  uint64_t milliseconds;
};

/// A big-endian pcap file.
inline std::string PcapFile(const std::vector<TimedFrame>& frames, uint32_t link_type = 1) {
  std::string file = Hex("a1b2c3d4 0002 0004") + Zeros(8) + U32(65535) + U32(link_type);
  for (const auto& [octets, milliseconds] : frames) {
    // 1500 milliseconds become 1 second and 500000 microseconds. Captured and original length are
    // equal, so no frame counts as cut short.
    file += U32(milliseconds / 1000) + U32(milliseconds % 1000 * 1000) + U32(octets.size()) +
            U32(octets.size()) + octets;
  }
  return file;
}

inline constexpr uint32_t kEther2 = 1;
// This is kEther2 with 1 in the top octet, so its index octets are 1.0.0.1.
inline constexpr uint32_t kWildcard = 0x01000001;

/// The index of a directory row. With `counts_fragments` the second layer has that parameter.
inline std::vector<unsigned> Index(const std::vector<uint32_t>& layers,
                                   bool counts_fragments = false) {
  std::vector<unsigned> arcs = {static_cast<unsigned>(4 * layers.size())};
  for (const uint32_t layer : layers) {
    // The octet must be unsigned: kMountProgram contains 0x86, which a signed char would turn into
    // a huge arc.
    for (const unsigned char octet : U32(layer)) arcs.push_back(octet);
  }
  arcs.push_back(layers.size());
  for (size_t layer = 0; layer < layers.size(); ++layer) {
    arcs.push_back(counts_fragments && layer == 1);
  }
  return arcs;
}

/// A line of pdir.cfg.
inline std::string Leaf(const std::vector<uint32_t>& layers, const std::string& name,
                        bool counts_fragments = false) {
  std::string line;
  // Leaf({kWildcard}, "base") gives ".4.1.0.0.1.1.0 base". The name is written as it stands, so a
  // caller adds any quotes.
  for (const unsigned arc : Index(layers, counts_fragments)) line += "." + std::to_string(arc);
  return line + " " + name + "\n";
}

}  // namespace velmora::testing

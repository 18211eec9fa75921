/*
 * Feeds hand-built text and netlink messages to the two Linux readiness parsers, so no socket or
 * route has to exist. Row writes lines in the layout of /proc/net/tcp, from which the parser
 * collects inodes of listeners; Attribute and Reply assemble a route reply in memory, from which
 * the output interface is read. When nothing fits, the answers are an empty set and interface 0.
 */
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/readiness/proc_net_tcp_linux.h"
#include "engine/readiness/route_reply_linux.h"

namespace yunfan {
namespace {

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

std::string Row(const char* local, const char* state, const char* inode) {
  return std::string("   0: ") + local + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
         " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ProcNetTcp, FindsOnlyLoopbackListenersOfThePort) {
  const std::string table = std::string(kHeader) + Row("0100007F:464D", "0A", "111") +
                            Row("0100007F:464D", "01", "222") +  // established, not listening
                            Row("00000000:464D", "0A", "333") +  // 0.0.0.0
                            Row("0100007F:464E", "0A", "444") +  // another port
                            "   5: 0100007F:464D 00000000:0000 0A\n" +  // cut short
                            Row("0100007F:464d", "0A", "555");          // lower-case hex
  EXPECT_EQ(LoopbackListenerInodes(table, 0x464D), (std::set<std::string>{"111", "555"}));
  EXPECT_TRUE(LoopbackListenerInodes(Row("0100007F:464D", "0A", "111"), 0x464D).empty())
      << "the first line is the header";
  EXPECT_TRUE(LoopbackListenerInodes("", 0x464D).empty());
}

// A reply of one message of `type` whose rtmsg is followed by `attributes`.
std::vector<char> Reply(std::uint16_t type, const std::vector<char>& attributes) {
  // NLMSG_LENGTH counts the netlink header and the rtmsg, so the attributes start right behind
  // them; the rtmsg itself stays zeroed.
  std::vector<char> reply(NLMSG_LENGTH(sizeof(rtmsg)) + attributes.size());
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(reply.size());
  header.nlmsg_type = type;
  std::memcpy(reply.data(), &header, sizeof(header));
  std::memcpy(reply.data() + NLMSG_LENGTH(sizeof(rtmsg)), attributes.data(), attributes.size());
  return reply;
}

std::vector<char> Attribute(std::uint16_t type, int value, std::uint16_t claimed_length = 0) {
  rtattr attribute{};
  attribute.rta_type = type;
  // A claimed length changes only this field. The buffer still holds 8 bytes, 4 of header and 4 of
  // value, so a claim of 200 points far past its end.
  attribute.rta_len = claimed_length != 0 ? claimed_length : RTA_LENGTH(sizeof(value));
  std::vector<char> bytes(RTA_SPACE(sizeof(value)));
  std::memcpy(bytes.data(), &attribute, sizeof(attribute));
  std::memcpy(bytes.data() + RTA_LENGTH(0), &value, sizeof(value));
  return bytes;
}

TEST(RouteReply, ReadsTheOutputInterfaceOfARouteOnly) {
  // The table attribute comes first, so the parser has to step over it to reach interface 7.
  std::vector<char> attributes = Attribute(RTA_TABLE, 254);
  const std::vector<char> oif = Attribute(RTA_OIF, 7);
  attributes.insert(attributes.end(), oif.begin(), oif.end());
  const std::vector<char> route = Reply(RTM_NEWROUTE, attributes);
  EXPECT_EQ(RouteReplyInterface(route), 7u);

  EXPECT_EQ(RouteReplyInterface(Reply(NLMSG_ERROR, oif)), 0u) << "no route";
  // The header still states the full length, while the 4 bytes cut off are exactly the interface
  // value.
  EXPECT_EQ(RouteReplyInterface({route.data(), route.size() - 4}), 0u) << "cut short";
  EXPECT_EQ(RouteReplyInterface(Reply(RTM_NEWROUTE, Attribute(RTA_OIF, 7, 200))), 0u)
      << "an attribute claiming more than the message holds";
  EXPECT_EQ(RouteReplyInterface({}), 0u);
}

}  // namespace
}  // namespace yunfan

/*
 * Compares the request builders' output, byte for byte, with frames written as hex text, and
 * checks the reply length each request says to expect. One table covers the builders at chosen
 * arguments; a second test runs the crosspoint builders over all 256 channel bytes and looks only
 * at the final checksum byte. The table is still needed for the order of the channels, since a sum
 * comes out the same when two of them change places.
 */
#include "protocol/requests.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace {

struct RequestCase {
  const char* name;
  Request request;
  const char* frame;
  // Reads expect a full report: 10 bytes for one crosspoint, 25 for all four, 8 for bypass and aux
  // attach, 7 for locks. The other requests expect a single byte.
  std::uint32_t replyLength;
};

// Test output names the case, not its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestCatalogueTest : public testing::TestWithParam<RequestCase> {};

// The frames are written out by hand, counts and checksums included.
TEST_P(RequestCatalogueTest, BytesAndReplyLength) {
  const auto& c = GetParam();
  EXPECT_EQ(c.request.frame, Hex(c.frame));
  EXPECT_EQ(c.request.replyLength, c.replyLength);
}

// REQ_TAKE(3, 7) puts 7 on destination 01 and 3 on 02, so its first argument lands in the second
// entry. REQ_SET_CROSSPOINT and REQ_SET_DEST_LOCK send aux destinations as 03 and 04, while
// REQ_TAKE_ALL and the all-locks requests send 40 and 80. Channels 0 and 200 are framed like any
// other: the builder does not check the range.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RequestCatalogueTest,
    testing::Values(
        RequestCase{"GetAll", REQ_GET_CROSSPOINT(0x00), "02 85 02 83 06 00 00 F0", 25},
        RequestCase{"GetPgm", REQ_GET_CROSSPOINT(0x01), "02 85 02 83 06 00 01 EF", 10},
        RequestCase{"GetPst", REQ_GET_CROSSPOINT(0x02), "02 85 02 83 06 00 02 EE", 10},
        RequestCase{"GetAux1Index", REQ_GET_CROSSPOINT(0x03), "02 85 02 83 06 00 03 ED", 10},
        RequestCase{"GetAux2Index", REQ_GET_CROSSPOINT(0x04), "02 85 02 83 06 00 04 EC", 10},
        RequestCase{"NewGetAux1", REQ_GET_CROSSPOINT(DEST_AUX1), "02 85 02 83 06 00 40 B0", 10},
        RequestCase{"NewGetAux2", REQ_GET_CROSSPOINT(DEST_AUX2), "02 85 02 83 06 00 80 70", 10},
        RequestCase{"SetPgm5", REQ_SET_CROSSPOINT(1, 5), "02 87 01 85 06 00 01 05 00 E7", 1},
        RequestCase{"SetPgm18", REQ_SET_CROSSPOINT(1, 18), "02 87 01 85 06 00 01 12 00 DA", 1},
        RequestCase{"SetPst7", REQ_SET_CROSSPOINT(2, 7), "02 87 01 85 06 00 02 07 00 E4", 1},
        RequestCase{"SetAux1_18", REQ_SET_CROSSPOINT(3, 18), "02 87 01 85 06 00 03 12 00 D8", 1},
        RequestCase{"SetAux2_1", REQ_SET_CROSSPOINT(4, 1), "02 87 01 85 06 00 04 01 00 E8", 1},
        RequestCase{"SetAux2_18", REQ_SET_CROSSPOINT(4, 18), "02 87 01 85 06 00 04 12 00 D7", 1},
        RequestCase{"SetPgmChannel0StillWellFormed", REQ_SET_CROSSPOINT(1, 0), "02 87 01 85 06 00 01 00 00 EC", 1},
        RequestCase{"SetPgmChannel200StillWellFormed", REQ_SET_CROSSPOINT(1, 200), "02 87 01 85 06 00 01 C8 00 24", 1},
        RequestCase{"TakeSwapsBuses", REQ_TAKE(3, 7), "02 8C 01 8A 06 00 01 07 00 06 00 02 03 00 D0", 1},
        RequestCase{"TakeAll1234", REQ_TAKE_ALL(1, 2, 3, 4),
                    "02 96 01 94 06 00 01 01 00 06 00 02 02 00 06 00 40 03 00 06 00 80 04 00 F0", 1},
        RequestCase{"TakeAllEighteens", REQ_TAKE_ALL(18, 18, 18, 18),
                    "02 96 01 94 06 00 01 12 00 06 00 02 12 00 06 00 40 12 00 06 00 80 12 00 B2", 1},
        RequestCase{"TxStart", REQ_TX_START(), "02 84 01 82 02 01 F6", 1},
        RequestCase{"GetBypass", REQ_GET_BYPASS(), "02 83 02 81 51 A9", 8},
        RequestCase{"GetDestLocks", REQ_GET_DEST_LOCKS(), "02 83 02 81 52 A8", 7},
        RequestCase{"GetAuxAttach", REQ_GET_AUX_ATTACH(), "02 83 02 81 53 A7", 8},
        RequestCase{"BypassOn", REQ_SET_BYPASS(true), "02 83 01 81 80 7B", 1},
        RequestCase{"BypassOff", REQ_SET_BYPASS(false), "02 83 01 81 81 7A", 1},
        RequestCase{"LockPgm", REQ_SET_DEST_LOCK(1, true), "02 84 01 82 82 01 76", 1},
        RequestCase{"LockPst", REQ_SET_DEST_LOCK(2, true), "02 84 01 82 82 02 75", 1},
        RequestCase{"LockAux1", REQ_SET_DEST_LOCK(3, true), "02 84 01 82 82 03 74", 1},
        RequestCase{"LockAux2", REQ_SET_DEST_LOCK(4, true), "02 84 01 82 82 04 73", 1},
        RequestCase{"ReleasePgm", REQ_SET_DEST_LOCK(1, false), "02 84 01 82 83 01 75", 1},
        RequestCase{"ReleasePst", REQ_SET_DEST_LOCK(2, false), "02 84 01 82 83 02 74", 1},
        RequestCase{"ReleaseAux1", REQ_SET_DEST_LOCK(3, false), "02 84 01 82 83 03 73", 1},
        RequestCase{"ReleaseAux2", REQ_SET_DEST_LOCK(4, false), "02 84 01 82 83 04 72", 1},
        RequestCase{"SetAllLocks", REQ_SET_ALL_LOCKS(), "02 8A 01 88 82 01 82 02 82 40 82 80 22", 1},
        RequestCase{"CancelAllLocks", REQ_CANCEL_ALL_LOCKS(), "02 8A 01 88 83 01 83 02 83 40 83 80 1E", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Closed forms of the parameterised checksums, over every channel byte.
TEST(RequestChecksums, ClosedFormsHoldForEveryChannel) {
  // The checksums for channel 0 on destinations 1 to 4. Each step up in channel lowers the
  // checksum by one: destination 1 with channel 5 gives EC - 5 = E7, as in SetPgm5.
  const std::uint8_t setBase[] = {0xEC, 0xEB, 0xEA, 0xE9};
  // An int counter, because a byte would wrap from 255 to 0 and the loop would never end.
  for (int s = 0; s < 256; ++s) {
    const auto k = static_cast<std::uint8_t>(s);
    for (int d = 1; d <= 4; ++d) {
      // The cast wraps the int difference to a byte: channel ED gives EC - ED = -1, thus FF.
      EXPECT_EQ(REQ_SET_CROSSPOINT(static_cast<std::uint8_t>(d), k).frame.back(),
                static_cast<std::uint8_t>(setBase[d - 1] - k));
    }
    EXPECT_EQ(REQ_TAKE(k, 3).frame.back(), static_cast<std::uint8_t>(0xDA - k - 3));
    EXPECT_EQ(REQ_TAKE_ALL(k, 1, 2, 3).frame.back(), static_cast<std::uint8_t>(0xFA - k - 6));
  }
}

}  // namespace

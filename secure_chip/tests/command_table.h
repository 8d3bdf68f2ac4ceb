#pragma once
// Index of the CA trusted-application commands the library sends, written
// down by hand from the command index: number, parameter-type word and
// whether the operation's `started` field is 1. The last column is the
// library's name for the command; a test checks it against the number.
#include <cstdint>

#include "../src/wire.h"

namespace orvtest {

using Cmd = orv::wire::TaCommand;

struct CommandRow {
  uint32_t cmd;
  uint32_t types;
  uint32_t started;
  Cmd name;
};

// Result words of the key-ladder command the flows tell apart.
struct ResultRow {
  uint32_t value;
  orv::wire::KlcResult name;
};

inline constexpr ResultRow kKlcResults[] = {
    {0x30, orv::wire::kKlcResponseReady},    {0xCC, orv::wire::kKlcInlineAnswer},
    {0x603, orv::wire::kKlcDscResponseReady}, {0x606, orv::wire::kKlcSessionKeyLoaded},
    {0x0EADBEEF, orv::wire::kKlcFailed},
};

inline constexpr CommandRow kCommandIndex[] = {
    {0, 0x0006, 1, Cmd::kGetChipId},
    {2, 0x000C, 1, Cmd::kChipConfigCheck},
    {3, 0x2651, 0, Cmd::kMailbox},
    {4, 0x0026, 0, Cmd::kKlcResponse},
    {5, 0x6155, 0, Cmd::kKlcSend},
    {6, 0x1551, 1, Cmd::kKlDeriveKey},
    {7, 0x0003, 0, Cmd::kKtAllocEntry},
    {8, 0x0001, 0, Cmd::kKtFreeEntry},
    {9, 0x6555, 0, Cmd::kRunCryptoWithEntry},
    {10, 0x0031, 0, Cmd::kPipelineCreate},
    {11, 0x0001, 0, Cmd::kPipelineRelease},
    {12, 0x0001, 0, Cmd::kPipelineSetMode},
    {13, 0x0013, 0, Cmd::kPipelineAllocSecmem},
    {14, 0x0001, 0, Cmd::kPipelineFreeSecmem},
    {15, 0x0011, 0, Cmd::kPipelineSetPvrHandle},
    {16, 0x0013, 1, Cmd::kPipelineSetPvrExtraInfo},
    {18, 0x0211, 1, Cmd::kPvrOpen},
    {19, 0x0001, 1, Cmd::kPvrClose},
    {20, 0x0051, 1, Cmd::kPvrSetKey},
    {21, 0x0001, 1, Cmd::kPvrSetMode},
    {22, 0x0001, 1, Cmd::kPvrSetAlgo},
    {23, 0x0001, 1, Cmd::kPvrSetKeyIndex},
    {24, 0x0021, 0, Cmd::kPvrCryptoHandle},
    {25, 0x2CC1, 1, Cmd::kPvrRun},
    {27, 0x0031, 0, Cmd::kPipelineBufferStatus},
    {28, 0x0013, 1, Cmd::kDscOpen},
    {30, 0x0051, 1, Cmd::kDscSetKeyOrIv},
    {31, 0x0051, 1, Cmd::kDscSetCwsk},
    {32, 0x0051, 1, Cmd::kDscSetCwuk},
    {35, 0x0001, 0, Cmd::kDscClose},
    {37, 0x0021, 0, Cmd::kDscAllocKeyTable},
    {38, 0x0001, 0, Cmd::kDscFreeKeyTable},
    {39, 0x0061, 0, Cmd::kDscSessionEntries},
    {40, 0x0021, 0, Cmd::kDscGetAlgo},
    {41, 0x0021, 0, Cmd::kPvrGetKeyTable},
    {43, 0x0021, 0, Cmd::kPvrGetPlayback},
    {44, 0x0021, 0, Cmd::kPvrGetCryptoMode},
    {45, 0x0021, 1, Cmd::kOttOpen},
    {46, 0x0001, 1, Cmd::kOttClose},
    {47, 0x0021, 0, Cmd::kOttGetKeyTable},
    {48, 0x0001, 1, Cmd::kOttSetAlgo},
    {49, 0x0051, 1, Cmd::kOttSetKey},
    {50, 0x6555, 0, Cmd::kOttDecryptDash},
    {51, 0x0555, 0, Cmd::kOttDecryptHls},
    {52, 0x0001, 1, Cmd::kOttSetKeyIndex},
    {53, 0x0003, 0, Cmd::kRamappState},
    {512, 0x0CCC, 0, Cmd::kEtsiDeriveKey},
};

}  // namespace orvtest

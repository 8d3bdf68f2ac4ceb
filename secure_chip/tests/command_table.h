#pragma once
// Index of the CA trusted-application commands the library sends, written
// down by hand from the command index: number, parameter-type word and
// whether the operation's `started` field is 1.
#include <cstdint>

namespace orvtest {

struct CommandRow {
  uint32_t cmd;
  uint32_t types;
  uint32_t started;
};

inline constexpr CommandRow kCommandIndex[] = {
    {0, 0x0006, 1},   {2, 0x000C, 1},   {3, 0x2651, 0},   {4, 0x0026, 0},   {5, 0x6155, 0},
    {6, 0x1551, 1},   {7, 0x0003, 0},   {8, 0x0001, 0},   {9, 0x6555, 0},   {10, 0x0031, 0},
    {11, 0x0001, 0},  {12, 0x0001, 0},  {13, 0x0013, 0},  {14, 0x0001, 0},  {15, 0x0011, 0},
    {16, 0x0013, 1},  {18, 0x0211, 1},  {19, 0x0001, 1},  {20, 0x0051, 1},  {21, 0x0001, 1},
    {22, 0x0001, 1},  {23, 0x0001, 1},  {24, 0x0021, 0},  {25, 0x2CC1, 1},  {27, 0x0031, 0},
    {28, 0x0013, 1},  {30, 0x0051, 1},  {31, 0x0051, 1},  {32, 0x0051, 1},  {35, 0x0001, 0},
    {37, 0x0021, 0},  {38, 0x0001, 0},  {39, 0x0061, 0},  {40, 0x0021, 0},  {41, 0x0021, 0},
    {43, 0x0021, 0},  {44, 0x0021, 0},  {45, 0x0021, 1},  {46, 0x0001, 1},  {47, 0x0021, 0},
    {48, 0x0001, 1},  {49, 0x0051, 1},  {50, 0x6555, 0},  {51, 0x0555, 0},  {52, 0x0001, 1},
    {53, 0x0003, 0},  {512, 0x0CCC, 0},
};

}  // namespace orvtest

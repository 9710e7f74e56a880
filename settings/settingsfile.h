// SPDX-License-Identifier: Apache-2.0
// Settings file reader, row lookups and setters over the settings record.
//
// Settings file ("qx<model>rc"): a text file read line by line. Lines longer
// than 1023 bytes are read in 1023-byte parts; the line feed is dropped, and
// so is a carriage return just before it (files saved with CR LF line ends
// read as with LF alone); any other carriage return stays. Spaces and tabs
// are removed from a line before it is looked at. Empty lines and lines
// starting with '#' are skipped. Exactly one
// section header "[model]" comes before the first setting line; settings are
// "Key=Value" lines, where Key is a row name and Value a keyword of the row (a
// selection row) or a decimal number (a number row). Unknown keys and values
// are ignored; later lines override earlier ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "settings/paramtable.h"

namespace qx::settings {

inline constexpr int kLineBufferSize = 1024;  // ReadLine buffers: 1023 characters

// Setter results.
inline constexpr int kSetOk = 0;
inline constexpr int kSetNoKeyword = -1;
inline constexpr int kSetNotAvailable = -2;
inline constexpr int kSetOutOfRange = -3;

// 0 selection row described by the function list, 1 number row, 2 selection row
// with preset availability, 3 no function-list type (or no such row).
int GetParamType(int index, const RcInfo* pRcInfo);

int LoadRcFile(const char* path, RcInfo* pRcInfo);
char* ReadLine(char* buffer, int size, std::FILE* fp);
char* EraseSpace(char* text);

// Splits "key=value" at the first '='; copies the value into `value` (cut to
// fit) and returns the row whose name is the key, -1 for none, -2 without '='.
int ParamSearch(const char* line, std::span<char> value);
int CommandSearch(const char* command);

int SetSelectionParam(int row, const char* text, RcInfo* pRcInfo, int check);
int SetIndicatedCmdParam(int row, const char* text, RcInfo* pRcInfo);
int SetNumericalParam(int row, const char* text, RcInfo* pRcInfo, int check);

// The setters by value, under the two above: a selection row's choice by its
// index (kSetNoKeyword for an index the row does not have), a number row's
// number. With `check`, only an offered choice or a number within the range.
int SetChoiceParam(int row, int choice, RcInfo* pRcInfo, int check);
int SetNumberParam(int row, std::int32_t value, RcInfo* pRcInfo, int check);

std::int16_t GetPjpInnerValue(int row, const RcInfo* pRcInfo);
const char* GetKeyValue(const char* key, const RcInfo* pRcInfo);

// Reads a decimal integer as strtol does (blanks, sign, digits; 0 without
// digits), clamped to the 32-bit range.
std::int32_t ReadDecimal(const char* text);

}  // namespace qx::settings

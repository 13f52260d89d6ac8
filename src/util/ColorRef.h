#pragma once

#include <cstdint>

#include <QString>

// Packed colour: red in bits 0-7, green 8-15, blue 16-23.
using COLORREF = std::uint32_t;

constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
           (static_cast<COLORREF>(b & 0xFF) << 16);
}

constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// Parses "r,g,b" (decimal, optional sign, no blanks); each number keeps its low 8 bits.
// Tokens after the third are ignored. Throws boost::bad_lexical_cast when a token does
// not convert or fewer than three tokens are given.
COLORREF ParseColorRef(const QString& text, const QString& separators);

// SPDX-License-Identifier: Apache-2.0
// Cutting UTF-8 text to a byte budget without splitting a character.
#ifndef TEXT_UTF8_CUT_H
#define TEXT_UTF8_CUT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kavren {

// Length of the longest prefix of text of at most maxBytes bytes that ends before the lead
// byte of a sequence (continuation bytes are 10xxxxxx), so the cut splits no character. Text
// that fits is kept whole, valid or not.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes);

// text cut to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace kavren

#endif

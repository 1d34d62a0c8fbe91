// Texts the handheld keeps, in GBK: conversion both ways and the cut that
// never splits a character.

#include "CodePage.h"

#include <gtest/gtest.h>

namespace {

using namespace brimvo;

TEST(CodePage, ConvertsBothWaysAndRefusesWhatGbkCannotHold)
{
    EXPECT_EQ(std::optional<std::string>("\xB2\xE2\xCA\xD4 ok"), ToCodePage("测试 ok"));
    EXPECT_EQ(std::nullopt, ToCodePage("\xF0\x9F\x98\x80"));  // an emoji
    EXPECT_EQ(std::nullopt, ToCodePage("\xC3"));              // not UTF-8
    EXPECT_EQ("测试 ok", FromCodePage("\xB2\xE2\xCA\xD4 ok"));
    // A stray byte, a lead byte with a bad trail byte and a character cut
    // off at the end each become one replacement character.
    EXPECT_EQ("a\xEF\xBF\xBD" "b", FromCodePage("a\xFF" "b"));
    EXPECT_EQ("\xEF\xBF\xBD" "0x", FromCodePage("\x81" "0x"));
    EXPECT_EQ("测\xEF\xBF\xBD", FromCodePage("\xB2\xE2\xCA"));
}

TEST(CodePage, CutsBetweenCharacters)
{
    const std::string text = "a\xB2\xE2\xCA\xD4" "b";
    struct Case {
        std::size_t limit;
        std::string cut;
    };
    for (const Case& c : {Case{0, ""}, Case{1, "a"}, Case{2, "a"}, Case{3, "a\xB2\xE2"}, Case{4, "a\xB2\xE2"},
                          Case{5, "a\xB2\xE2\xCA\xD4"}, Case{6, text}, Case{60, text}})
        EXPECT_EQ(c.cut, CutCodePageText(text, c.limit)) << c.limit;
    // A lead byte at the very end is no character.
    EXPECT_EQ("a", CutCodePageText("a\xB2", 10));
}

}  // namespace

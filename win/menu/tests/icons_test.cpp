#include "win/menu/icons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

IconPixels Blank() {
    IconPixels icon;
    icon.fill(' ');
    return icon;
}

IconPixels FromRows(const char *text) {
    IconPixels icon = Blank();
    ICON_DecodeRows(icon, text, 0, nullptr);
    return icon;
}

std::string Rows(const IconPixels &icon, int runLength) {
    char out[16 * 17 + 1];
    int n = ICON_EncodeRows(out, icon, runLength);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

std::string Signature(const IconPixels &icon) {
    char out[ICON_SIGNATURE_BUFFER];
    int n = ICON_EncodeSignature(out, icon);
    if (n == 0)
        return {};
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    EXPECT_EQ(out[0], '=');
    return out;
}

IconPixels DecodeSig(const std::string &signature) {
    IconPixels icon = Blank();
    std::string copy = signature.substr(1) + "]";
    ICON_DecodeSignature(icon, copy.data());
    return icon;
}

// An icon using the first `codes` entries of the pixel codes, spread pseudo-randomly.
IconPixels RandomIcon(int codes, unsigned seed) {
    const std::string all =
        std::string(ICON_PaletteRows[0]) + ICON_PaletteRows[1] + ICON_PaletteRows[2] + ICON_PaletteRows[3];
    std::mt19937 rng(seed);
    IconPixels icon;
    for (int i = 0; i < 256; ++i)
        icon[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(i < codes ? i : rng() % codes)];
    std::shuffle(icon.begin(), icon.end(), rng);
    return icon;
}

TEST(IconCodes, PixelCodesAndColours) {
    int count = 0;
    for (int ch = 0; ch < 256; ++ch)
        if (ICON_IsPixelCode(ch) >= 0) {
            EXPECT_EQ(ICON_IsPixelCode(ch), ch);
            ++count;
        }
    EXPECT_EQ(count, 36);
    EXPECT_EQ(ICON_IsPixelCode('q'), -1);
    EXPECT_EQ(ICON_IsPixelCode(','), -1);
    EXPECT_EQ(ICON_PixelColour('R'), 0xFF0000u);
    EXPECT_EQ(ICON_PixelColour('w'), 0xC0C0C0u);
    EXPECT_EQ(ICON_PixelColour('z'), 0xC0C0C0u);
    EXPECT_EQ(ICON_PixelColour('O'), 0xF08200u);
    EXPECT_EQ(ICON_PixelColour('q'), 0u);
    EXPECT_EQ(ICON_PixelColour(' ') >> 24, 0x80u);
    for (char c : std::string("@Ss"))
        EXPECT_EQ(ICON_PixelColour(c) >> 24, 0x40u);
}

TEST(IconRows, PartExamples) {
    // an icon of only spaces: sixteen empty rows
    EXPECT_EQ(Rows(Blank(), 1), std::string(15, ','));
    EXPECT_EQ(Rows(Blank(), 0), std::string(15, ','));

    IconPixels icon = FromRows("16R");
    EXPECT_EQ(Rows(icon, 1), "16R" + std::string(15, ','));
    EXPECT_EQ(Rows(icon, 0), std::string(16, 'R') + std::string(15, ','));
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(icon[static_cast<std::size_t>(x)], 'R');

    icon = Blank();
    for (int x = 0; x < 10; ++x)
        icon[static_cast<std::size_t>(x)] = 'g';
    icon[10] = 'B';
    EXPECT_EQ(Rows(icon, 1).substr(0, 5), "10gB,");

    // inner runs of spaces are counted, trailing ones left out
    icon = FromRows("R3 2G   ,,@");
    EXPECT_EQ(Rows(icon, 1), "R3 2G,,@" + std::string(13, ','));
    EXPECT_EQ(Rows(icon, 0), "R   GG,,@" + std::string(13, ','));
}

TEST(IconRows, ReadingIsLenient) {
    // rows longer than 16 are cut, missing rows stay transparent, counts above 16 are cut too
    IconPixels icon = FromRows("20R,RRRRRRRRRRRRRRRRRRGG,x");
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(icon[static_cast<std::size_t>(x)], 'R');
        EXPECT_EQ(icon[static_cast<std::size_t>(16 + x)], 'R');
    }
    EXPECT_EQ(icon[32], 'x');
    EXPECT_EQ(icon[33], ' ');
    EXPECT_EQ(icon[255], ' ');
    // rows beyond 16 are dropped
    std::string many;
    for (int r = 0; r < 20; ++r)
        many += "B,";
    icon = FromRows(many.c_str());
    EXPECT_EQ(icon[15 * 16], 'B');
    // a huge count does not overflow
    icon = FromRows("99999999999999999999W");
    EXPECT_EQ(icon[15], 'W');
    EXPECT_EQ(icon[16], ' ');

    bool sawCount = false;
    icon = Blank();
    ICON_DecodeRowLine(icon, 2, " ,3R", &sawCount);
    EXPECT_TRUE(sawCount);
    EXPECT_EQ(icon[32], ' ');
    EXPECT_EQ(icon[33], ' '); // ',' is a non-pixel in a row line and stays transparent
    EXPECT_EQ(std::string(&icon[34], 3), "RRR");
}

TEST(IconRows, RoundTripTable) {
    for (int codes : {1, 2, 5, 17, 36})
        for (unsigned seed : {1u, 2u}) {
            IconPixels icon = RandomIcon(codes, seed);
            for (int rle : {0, 1})
                EXPECT_EQ(FromRows(Rows(icon, rle).c_str()), icon) << codes << " " << rle;
        }
}

TEST(IconBits, StreamLayout) {
    std::uint8_t buffer[4] = {};
    int pos = 0;
    ICON_WriteBits(buffer, pos, 0x5, 3);  // bits 0..2
    ICON_WriteBits(buffer, pos, 0xFF, 8); // bits 3..10, split over characters 0 and 1
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(buffer[0], 0x3D);
    EXPECT_EQ(buffer[1], 0x1F);
    pos = 0;
    EXPECT_EQ(ICON_ReadBits(buffer, pos, 3), 5u);
    EXPECT_EQ(ICON_ReadBits(buffer, pos, 8), 0xFFu);
}

TEST(IconSignature, SpaceAndForegroundUsesSingleBit) {
    IconPixels icon = FromRows("@,,,,,,,,,,,,,,15 @");
    std::string sig = Signature(icon);
    ASSERT_FALSE(sig.empty());
    // palette bit 0, then one plane
    char copy[ICON_SIGNATURE_BUFFER];
    std::strcpy(copy, sig.c_str() + 1);
    IconPixels decoded = Blank();
    ICON_DecodeSignature(decoded, copy);
    EXPECT_EQ(copy[0] & 1, 0);
    EXPECT_EQ(decoded, icon);
    // two corners: 1 palette bit; a full box (9 bits), three literal rows of 17 and 13 copies of 2 bits
    EXPECT_EQ(sig.size(), 1u + (1 + 9 + 3 * 17 + 13 * 2 + 5) / 6);
}

TEST(IconSignature, RoundTripTable) {
    for (int codes : {2, 3, 4, 6, 8})
        for (unsigned seed : {3u, 4u}) {
            IconPixels icon = RandomIcon(codes, seed);
            std::string sig = Signature(icon);
            ASSERT_FALSE(sig.empty()) << codes;
            EXPECT_LE(sig.size(), static_cast<std::size_t>(ICON_SIGNATURE_BUFFER - 1));
            EXPECT_EQ(DecodeSig(sig), icon) << codes << " " << sig;
        }
    // small real pictures: a frame and a diagonal
    for (const char *rows : {"16S,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,S14 s,"
                             "S14 s,S14 s,16s",
                             "R,1R,2R,3R,4R,5R,6R,7R,8R,9R,10R,11R,12R,13R,14R,15R"}) {
        IconPixels icon = FromRows(rows);
        EXPECT_EQ(DecodeSig(Signature(icon)), icon) << rows;
    }
}

TEST(IconSignature, ManyCodesStayWithinBufferAndSearchBound) {
    // 31 codes: the order search stops at its permutation bound and the result still decodes
    IconPixels icon = RandomIcon(31, 5);
    std::string sig = Signature(icon);
    ASSERT_FALSE(sig.empty());
    EXPECT_LT(sig.size(), static_cast<std::size_t>(ICON_SIGNATURE_BUFFER));
    EXPECT_EQ(DecodeSig(sig), icon);
}

TEST(IconSignature, TooFewOrTooManyCodesFallBack) {
    char out[ICON_SIGNATURE_BUFFER];
    out[5] = 'x';
    EXPECT_EQ(ICON_EncodeSignature(out, Blank()), 0);
    EXPECT_EQ(out[5], 0); // cleared
    EXPECT_EQ(ICON_EncodeSignature(out, RandomIcon(32, 6)), 0);
}

TEST(IconSignature, BadTextsDoNotCrash) {
    // truncated, out-of-range box and line references, foreign palette codes
    for (const char *text : {"", "1", "$$$$$$$$$$$$$$", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
                             "1W$$$$$$$$$$$$$$$$", "!!!!", "abc]def"}) {
        IconPixels icon = Blank();
        std::string copy = text;
        ICON_DecodeSignature(icon, copy.data());
        for (char p : icon)
            EXPECT_GE(ICON_IsPixelCode(static_cast<unsigned char>(p)), 0) << text;
    }
}

TEST(IconLabels, PrefixAndComparison) {
    struct Case {
        const char *label;
        int prefix;
    } cases[] = {
        {"[:trash]clear", 8}, {"[=0a$]Go", 6},  {"[R,2G]Run", 6}, {"Plain", 0},
        {"[Help]", 0},        {"[unclosed", 0}, {"[]x", 0},       {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ICON_PrefixLength(c.label), c.prefix) << c.label;
    EXPECT_EQ(ICON_CompareLabels("[:up]Step", "[R,2G]Step"), 0);
    EXPECT_EQ(ICON_CompareLabels("[:up]Step", "Step"), 0);
    EXPECT_NE(ICON_CompareLabels("[:up]Step", "Go"), 0);

    IconPixels icon;
    EXPECT_TRUE(ICON_DecodeText(icon, "[3R]"));
    EXPECT_EQ(std::string(icon.data(), 4), "RRR ");
    EXPECT_FALSE(ICON_DecodeText(icon, "[:name]"));
}

} // namespace

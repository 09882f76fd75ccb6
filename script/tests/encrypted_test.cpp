// Encrypted scripts and peripheral files. The files are written here with libcrypto's DES directly,
// following the file layout (64-byte header, key-check block, 8-byte blocks) and the key and bit
// conventions on their own, so that the decoder is checked against an independent encoder.
#include "script/encrypted.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/file/prefs.h"
#include "script/descfile.h"
#include "script/loader.h"
#include "script/stack.h"
#include "script/tests/kel_fixture.h"

namespace {
using KelCrypt = KelStack;

unsigned char Reverse(unsigned char b) {
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= static_cast<unsigned char>(0x80u >> i);
    return r;
}

// The key schedule for a key text as the files use it: text byte i folded into key byte i mod 8,
// then each key byte in reversed bit order.
DES_key_schedule ScheduleFor(const std::string &text) {
    DES_cblock key = {};
    for (std::size_t i = 0; i < text.size() && text[i]; ++i)
        key[i % 8] ^= static_cast<unsigned char>(text[i]);
    for (auto &b : key)
        b = Reverse(b);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    return schedule;
}

void Encipher(DES_key_schedule &schedule, unsigned char *block) {
    DES_cblock in, out;
    for (int i = 0; i < 8; ++i)
        in[i] = Reverse(block[i]);
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    for (int i = 0; i < 8; ++i)
        block[i] = Reverse(out[i]);
}

std::string Prepared(std::string key, int kind, int flag) {
    const unsigned char *pattern = KEL_CryptKeyPattern(kind);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<char>(static_cast<unsigned char>(key[i]) ^ pattern[i % 8]);
        if (key[i] == 0 && flag > 1)
            key[i] = static_cast<char>(0x80);
    }
    return key;
}

// An encrypted file: the magic, the key-check flag and block, then the plain text in blocks with
// the last one filled with `filler`.
std::string EncryptedFile(const char *magic, const std::string &plain, const std::string &keyText, int flag,
                          char filler = 0) {
    DES_key_schedule schedule = ScheduleFor(keyText);
    std::string file(64, '\0');
    std::memcpy(file.data(), magic, std::strlen(magic) + 1);
    file[36] = static_cast<char>(flag);
    unsigned char check[8];
    std::memcpy(check, KEL_CRYPT_CHECK_TEXT, 8);
    Encipher(schedule, check);
    file.replace(40, 8, reinterpret_cast<const char *>(check), 8);
    std::string text = plain;
    while (text.size() % 8)
        text += filler;
    for (std::size_t at = 0; at < text.size(); at += 8) {
        unsigned char block[8];
        std::memcpy(block, text.data() + at, 8);
        Encipher(schedule, block);
        file.append(reinterpret_cast<const char *>(block), 8);
    }
    return file;
}

std::string ScriptFile(const std::string &plain, const std::string &key, int flag = 1, char filler = 0) {
    return EncryptedFile(KEL_CRYPT_SCRIPT_MAGIC, plain, Prepared(key, KEL_KEY_SCRIPT, flag), flag, filler);
}

std::vector<std::string> FrameLines() {
    std::vector<std::string> lines;
    KelStackFrame *frame = KEL_GetCurrentFrame();
    for (int i = 0; i < frame->lineCount; ++i)
        lines.emplace_back(frame->firstLine[i].text);
    return lines;
}

std::string LoadKeyed(const std::string &file, const char *key) {
    try {
        KEL_LoadScriptFile("DODECRYPT", file.c_str(), "", true, key, false, 0);
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}

TEST(DesConventions, StandardVectorThroughTheBitReversedForms) {
    // FIPS test vector: key 133457799BBCDFF1, plain 0123456789ABCDEF, cipher 85E813540F0AB405, given
    // in the least-significant-bit-first form the files use.
    const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const unsigned char plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const unsigned char cipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    char text[9] = {};
    unsigned char block[8];
    for (int i = 0; i < 8; ++i) {
        text[i] = static_cast<char>(Reverse(key[i]));
        block[i] = Reverse(plain[i]);
    }
    KelDesContext context;
    KEL_DesKeyFromText(text, &context);
    KEL_DesBlock(&context, block, false);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], Reverse(cipher[i])) << i;
    KEL_DesBlock(&context, block, true);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], Reverse(plain[i])) << i;
}

TEST(DesConventions, LongKeyTextsFoldAndPreparationKeepsZeroOutUnderFlagTwo) {
    // Text bytes 8 apart fold into the same key byte.
    KelDesContext x, y;
    KEL_DesKeyFromText("AB345678\x01\x01", &x);
    const char manual[] = {
        static_cast<char>('A' ^ 1), static_cast<char>('B' ^ 1), '3', '4', '5', '6', '7', '8', 0};
    KEL_DesKeyFromText(manual, &y);
    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KEL_DesBlock(&x, a, false);
    KEL_DesBlock(&y, b, false);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);

    const unsigned char *pattern = KEL_CryptKeyPattern(KEL_KEY_SCRIPT);
    char key[4] = {static_cast<char>(pattern[0]), 'x', static_cast<char>(pattern[2]), 0};
    char copy[4];
    std::memcpy(copy, key, 4);
    KEL_PrepareKeyText(copy, KEL_KEY_SCRIPT, 2);
    EXPECT_EQ(static_cast<unsigned char>(copy[0]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(copy[1]), static_cast<unsigned char>('x' ^ pattern[1]));
    EXPECT_EQ(static_cast<unsigned char>(copy[2]), 0x80);
    std::memcpy(copy, key, 4);
    KEL_PrepareKeyText(copy, KEL_KEY_SCRIPT, 1);
    EXPECT_EQ(copy[0], 0);
    EXPECT_EQ(copy[2], 0) << "the whole original text is prepared, not only up to the first new zero";
}

TEST_F(KelCrypt, EncryptedScriptReadsBackAsPlainLines) {
    // CR LF line ends, a line that spans blocks, and a last line without a line end.
    const std::string plain = "PRINT \"one\"\r\nPRINT \"a line longer than one block\"\n\nENDDO";
    const std::string path = Write("s.kph", ScriptFile(plain, "secret"));
    ASSERT_EQ(LoadKeyed(path, "secret"), "");
    EXPECT_EQ(FrameLines(), (std::vector<std::string>{
                                "PRINT \"one\"", "PRINT \"a line longer than one block\"", "", "ENDDO"}));
    KelStackFrame *frame = KEL_GetCurrentFrame();
    EXPECT_EQ(frame->encrypted, 1);
    EXPECT_STREQ(frame->commandName, "DODECRYPT");
}

TEST_F(KelCrypt, DodecryptCommandHandsItsKeyToTheLoader) {
    const std::string path = Write("cmd.kph", ScriptFile("PRINT \"x\"\n", "cmdkey"));
    EXPECT_EQ(CBF_ExecuteCommandLine(("DODECRYPT \"wrong\" \"" + path + "\"").c_str()), 0);
    EXPECT_STREQ(CBF_GetLastError(), "#crypt_badkey");
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);
    ASSERT_EQ(CBF_ExecuteCommandLine(("DODECRYPT \"cmdkey\" \"" + path + "\" a1").c_str()), 1)
        << CBF_GetLastError();
    EXPECT_EQ(FrameLines()[0], "PRINT \"x\"");
    EXPECT_STREQ(KEL_GetCurrentFrame()->passedArgs, "a1");
}

TEST_F(KelCrypt, FillerOfTheLastBlockAndHeaderOnlyFiles) {
    struct Case {
        std::string plain;
        char filler;
        std::vector<std::string> lines;
    } const cases[] = {
        {"A\nB", 0, {"A", "B"}},        // zero filler leaves the last line as it is
        {"A\nB", ' ', {"A", "B     "}}, // other filler bytes belong to the last line
        {"A\n", 0, {"A", ""}},          // the open line after the last line end counts too
        {"", 0, {""}},                  // header only: one empty line
    };
    for (const Case &c : cases) {
        Reset();
        const std::string path = Write("f.kph", ScriptFile(c.plain, "k", 1, c.filler));
        ASSERT_EQ(LoadKeyed(path, "k"), "") << c.plain;
        EXPECT_EQ(FrameLines(), c.lines) << c.plain;
    }
}

TEST_F(KelCrypt, WrongKeyAndWrongMagicFailAtLineOneAndLeaveTheStack) {
    struct Case {
        std::string file;
        const char *key;
        const char *id;
    } const cases[] = {
        {ScriptFile("PRINT 1\n", "right"), "wrong", "#crypt_badkey"},
        {ScriptFile("PRINT 1\n", "right"), "", "#crypt_badkey"},
        {EncryptedFile(KEL_CRYPT_PER_MAGIC, "x\n", Prepared("k", KEL_KEY_SCRIPT, 1), 1), "k",
         "#crypt_invmagic"},
        {"PRINT \"plain\"\n", "k", "#crypt_invmagic"},
        {"", "k", "#crypt_invmagic"},
    };
    for (const Case &c : cases) {
        Reset();
        const std::string path = Write("bad.kph", c.file);
        try {
            KEL_LoadScriptFile("DODECRYPT", path.c_str(), "", true, c.key, false, 0);
            ADD_FAILURE() << c.id;
        } catch (const HostErrorUnwind &e) {
            EXPECT_EQ(e.Id(), c.id);
            ASSERT_EQ(e.Inserts().size(), 2u);
            EXPECT_EQ(e.Inserts()[1], "1");
        }
        EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0) << c.id;
    }
}

TEST_F(KelCrypt, WithoutKeyCheckAnyKeyDecodes) {
    // Flag 0: no key-check block; the key still has to be right for readable text.
    const std::string path = Write("nocheck.kph", ScriptFile("PRINT 2\n", "kk", 0));
    ASSERT_EQ(LoadKeyed(path, "kk"), "");
    EXPECT_EQ(FrameLines()[0], "PRINT 2");
    Reset();
    EXPECT_EQ(LoadKeyed(path, "other"), "");
    EXPECT_EQ(KEL_GetCurrentFrame()->encrypted, 1);
}

TEST_F(KelCrypt, ScriptOpenedWithoutKeyUsesTheDefaultKeySetting) {
    const std::string path = Write("default.kph", ScriptFile("PRINT 3\n", KEL_CRYPT_DEFAULT_KEY));
    KEL_LoadScriptFile("DO", path.c_str(), "", true, nullptr, false, 0);
    EXPECT_EQ(FrameLines()[0], "PRINT 3");
    EXPECT_EQ(KEL_GetCurrentFrame()->encrypted, 1);
    EXPECT_STREQ(KEL_GetCurrentFrame()->commandName, "DO");

    // The installation may set another default key.
    Reset();
    ASSERT_EQ(PREF_SetString(KEL_CRYPT_DEFAULT_KEY_PREF, 0, "installkey"), PREF_OK);
    const std::string other = Write("other.kph", ScriptFile("PRINT 4\n", "installkey"));
    KEL_LoadScriptFile("DO", other.c_str(), "", true, nullptr, false, 0);
    EXPECT_EQ(FrameLines()[0], "PRINT 4");
    PREF_Delete(KEL_CRYPT_DEFAULT_KEY_PREF);
}

std::string g_content;
void TakeContent(const char *) {
    g_content = CBF_GetScanPosition();
}

TEST_F(KelCrypt, PeripheralFilesOfAListChainTheirKeys) {
    // The first file's key comes from the key text as given; the text is then prepared in place,
    // and the second file of the list is keyed with the prepared text.
    const std::string key = "perkey";
    const std::string first = Write("a.per", EncryptedFile(KEL_CRYPT_PER_MAGIC, "GROUP a\r\nLINE 1", key, 1));
    const std::string second = Write(
        "b.per", EncryptedFile(KEL_CRYPT_PER_MAGIC, "GROUP b\n", Prepared(key, KEL_KEY_PERIPHERAL, 1), 1));
    const std::string list = first + "+" + second;
    g_content.clear();
    EXPECT_EQ(KEL_ProcessDescriptionFile(4, 0, list.c_str(), 0, TakeContent, nullptr, key.c_str(), -1),
              KEL_DESC_TEXT);
    EXPECT_EQ(g_content, "GROUP a\nLINE 1\nGROUP b\n");

    struct Case {
        std::string file;
        const char *id;
    } const failures[] = {
        {EncryptedFile(KEL_CRYPT_PER_MAGIC, "x\n", "another", 1), "#crypt_badkey"},
        {EncryptedFile(KEL_CRYPT_SCRIPT_MAGIC, "x\n", key, 1), "#crypt_invmagic"},
    };
    for (const Case &c : failures) {
        const std::string path = Write("bad.per", c.file);
        try {
            KEL_ProcessDescriptionFile(4, 0, path.c_str(), 0, TakeContent, nullptr, key.c_str(), -1);
            ADD_FAILURE() << c.id;
        } catch (const HostErrorUnwind &e) {
            EXPECT_EQ(e.Id(), c.id);
        }
        EXPECT_EQ(KEL_TopContentBuffer(), nullptr) << "the content buffer is released";
    }
}

} // namespace

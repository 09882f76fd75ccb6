#include "script/encrypted.h"

// The decoder works on single DES blocks with the legacy interface, which OpenSSL 3 still ships.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>
#include <vector>

#include "cmd/execute.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/prefs.h"
#include "host/file/textfile.h"
#include "script/descfile.h"

static_assert(sizeof(DES_key_schedule) <= sizeof(KelDesContext::schedule));

namespace {

const unsigned char kPatterns[3][8] = {
    {0x5A, 0x3C, 0x71, 0x0E, 0x96, 0x2B, 0xD4, 0x68}, // default
    {0x13, 0xA7, 0x4E, 0x82, 0x39, 0xC5, 0x6D, 0xF0}, // scripts
    {0x8B, 0x21, 0xE6, 0x54, 0x9F, 0x07, 0xB3, 0x4A}, // peripheral files
};

// The line end inside the plain text: the last character of the host's line-end sequence.
constexpr char kLineEnd = '\n';

unsigned char ReverseBits(unsigned char b) {
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

DES_key_schedule *Schedule(KelDesContext *context) {
    return reinterpret_cast<DES_key_schedule *>(context->schedule);
}
const DES_key_schedule *Schedule(const KelDesContext *context) {
    return reinterpret_cast<const DES_key_schedule *>(context->schedule);
}

// Key text copies are wiped however the reading ends.
struct WipedText {
    char text[KEL_CRYPT_KEY_MAX + 1] = {};
    ~WipedText() { OPENSSL_cleanse(text, sizeof text); }
};

// Reads the header; 64 bytes, fewer when the file is shorter, -1 on a read error.
std::int64_t ReadHeader(FileObject *file, unsigned char header[KEL_CRYPT_HEADER_SIZE]) {
    std::memset(header, 0, KEL_CRYPT_HEADER_SIZE);
    return FILE_Read(file, header, KEL_CRYPT_HEADER_SIZE);
}

bool MagicMatches(const unsigned char *header, const char *magic) {
    return std::memcmp(header, magic, std::strlen(magic) + 1) == 0;
}

// The key-check flag is a signed byte: only positive values ask for the check.
bool KeyCheckPasses(const unsigned char *header, const KelDesContext &context) {
    const auto flag = static_cast<std::int8_t>(header[KEL_CRYPT_FLAG_OFFSET]);
    if (flag <= 0)
        return true;
    unsigned char check[8];
    std::memcpy(check, header + KEL_CRYPT_CHECK_OFFSET, 8);
    KEL_DesBlock(&context, check, true);
    const bool ok = std::memcmp(check, KEL_CRYPT_CHECK_TEXT, 8) == 0;
    OPENSSL_cleanse(check, sizeof check);
    return ok;
}

int CheckFlag(const unsigned char *header) {
    return static_cast<std::int8_t>(header[KEL_CRYPT_FLAG_OFFSET]);
}

// Feeds the decoded bytes block by block to `take`, until a read returns nothing. A trailing
// piece shorter than a block is no block of the cipher and is left out. -1 on a read error.
template <typename Take> int DecodeBlocks(FileObject *file, const KelDesContext &context, Take take) {
    for (;;) {
        unsigned char block[8];
        const std::int64_t r = FILE_Read(file, block, sizeof block);
        if (r < 0)
            return -1;
        if (r < static_cast<std::int64_t>(sizeof block))
            return 0;
        KEL_DesBlock(&context, block, true);
        for (unsigned char c : block)
            take(static_cast<char>(c));
        OPENSSL_cleanse(block, sizeof block);
    }
}

// A line's text ends at its first zero byte: filler zeros of the last block change nothing, and
// every line stays one terminated string.
std::size_t TextLength(const std::string &line) {
    const std::size_t zero = line.find('\0');
    return zero == std::string::npos ? line.size() : zero;
}

} // namespace

const unsigned char *KEL_CryptKeyPattern(int kind) {
    return kPatterns[kind >= 0 && kind <= 2 ? kind : 0];
}

std::string KEL_DefaultScriptKey() {
    char key[KEL_CRYPT_KEY_MAX + 1] = {};
    if (PREF_GetString(KEL_CRYPT_DEFAULT_KEY_PREF, key, sizeof key, KEL_CRYPT_DEFAULT_KEY) != PREF_OK ||
        !key[0])
        std::strcpy(key, KEL_CRYPT_DEFAULT_KEY);
    std::string result = key;
    OPENSSL_cleanse(key, sizeof key);
    return result;
}

KelDesContext::KelDesContext() {
    std::memset(schedule, 0, sizeof schedule);
}
KelDesContext::~KelDesContext() {
    OPENSSL_cleanse(schedule, sizeof schedule);
}

void KEL_PrepareKeyText(char *text, int kind, int checkFlag) {
    const unsigned char *pattern = KEL_CryptKeyPattern(kind);
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]) ^ pattern[i % 8];
        if (b == 0 && checkFlag > 1)
            b = 0x80;
        text[i] = static_cast<char>(b);
    }
}

void KEL_DesKeyFromText(const char *text, KelDesContext *context) {
    DES_cblock key = {};
    for (std::size_t i = 0; text[i]; ++i)
        key[i % 8] ^= static_cast<unsigned char>(text[i]);
    for (unsigned char &b : key)
        b = ReverseBits(b);
    DES_set_key_unchecked(&key, Schedule(context));
    OPENSSL_cleanse(key, sizeof key);
}

void KEL_DesBlock(const KelDesContext *context, unsigned char block[8], bool decrypt) {
    DES_cblock in, out;
    for (int i = 0; i < 8; ++i)
        in[i] = ReverseBits(block[i]);
    DES_ecb_encrypt(&in, &out, const_cast<DES_key_schedule *>(Schedule(context)),
                    decrypt ? DES_DECRYPT : DES_ENCRYPT);
    for (int i = 0; i < 8; ++i)
        block[i] = ReverseBits(out[i]);
    OPENSSL_cleanse(in, sizeof in);
    OPENSSL_cleanse(out, sizeof out);
}

void KEL_WipeKeyText(void *text, std::size_t size) {
    OPENSSL_cleanse(text, size);
}

bool KEL_IsEncryptedScriptLine(const char *line, std::int64_t occupied) {
    return occupied > static_cast<std::int64_t>(KEL_CRYPT_MAGIC_SIZE) &&
           std::strcmp(line, KEL_CRYPT_SCRIPT_MAGIC) == 0;
}

void KEL_DecodeEncryptedScript(FileObject *file, const char *key, KelDecodedScript *out) {
    out->text.clear();
    out->lines = 0;
    out->failure.clear();
    unsigned char header[KEL_CRYPT_HEADER_SIZE];
    const std::int64_t got = ReadHeader(file, header);
    if (got < 0) {
        out->failure = FILE_GetLastError().identifier;
        out->lines = 1;
        return;
    }
    if (!MagicMatches(header, KEL_CRYPT_SCRIPT_MAGIC)) {
        out->failure = "#crypt_invmagic";
        out->lines = 1;
        return;
    }
    WipedText prepared;
    std::strncpy(prepared.text, key ? key : "", KEL_CRYPT_KEY_MAX);
    KEL_PrepareKeyText(prepared.text, KEL_KEY_SCRIPT, CheckFlag(header));
    KelDesContext context;
    KEL_DesKeyFromText(prepared.text, &context);
    if (!KeyCheckPasses(header, context)) {
        out->failure = "#crypt_badkey";
        out->lines = 1;
        return;
    }
    int mode = FILE_ENC_UNDECIDED;
    std::string line;
    std::vector<char> converted;
    auto finishLine = [&]() {
        const std::size_t n = TextLength(line);
        // The host code page may need two bytes where the file had one.
        converted.assign(2 * n + 1, 0);
        std::memcpy(converted.data(), line.data(), n);
        const std::size_t length = FILE_DecodeText(converted.data(), n, converted.size() - 1, &mode);
        out->text.append(converted.data(), length);
        out->text += '\0';
        ++out->lines;
        OPENSSL_cleanse(line.data(), line.size());
        line.clear();
    };
    const int r = DecodeBlocks(file, context, [&](char c) {
        if (c == kLineEnd)
            finishLine();
        else if (c != '\r')
            line += c;
    });
    if (r < 0) {
        out->failure = FILE_GetLastError().identifier;
        out->lines += 1;
        return;
    }
    finishLine();
    out->text += '\0';
}

void KEL_DecodeEncryptedDescription(FileObject *file, char *keyText, const char *name,
                                    KelContentBuffer *buffer) {
    KelDesContext context;
    KEL_DesKeyFromText(keyText, &context);
    unsigned char header[KEL_CRYPT_HEADER_SIZE];
    if (ReadHeader(file, header) < 0)
        FILE_SetError(FILE_MASK_ALWAYS, name);
    if (!MagicMatches(header, KEL_CRYPT_PER_MAGIC))
        CBF_Error("#crypt_invmagic");
    KEL_PrepareKeyText(keyText, KEL_KEY_PERIPHERAL, CheckFlag(header));
    if (!KeyCheckPasses(header, context))
        CBF_Error("#crypt_badkey");
    std::string line;
    const int r = DecodeBlocks(file, context, [&](char c) {
        if (c == kLineEnd) {
            KEL_AppendContentLine(buffer, line.data(), TextLength(line));
            OPENSSL_cleanse(line.data(), line.size());
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    });
    if (r < 0)
        FILE_SetError(FILE_MASK_ALWAYS, name);
    // A last line without a line end is text of the file as well.
    if (TextLength(line) > 0)
        KEL_AppendContentLine(buffer, line.data(), TextLength(line));
    OPENSSL_cleanse(line.data(), line.size());
}

// Encrypted script and peripheral files: a 64-byte header that names the file's kind, then 8-byte
// blocks enciphered with DES (ECB) under a key derived from a key text. The script loader and the
// description-file reader recognise the header, check the key against the header's key-check block
// and decode the blocks into text lines. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FileObject;
struct KelContentBuffer;

inline constexpr std::size_t KEL_CRYPT_HEADER_SIZE = 64;
inline constexpr std::size_t KEL_CRYPT_MAGIC_SIZE = 32;
inline constexpr std::size_t KEL_CRYPT_FLAG_OFFSET = 36;
inline constexpr std::size_t KEL_CRYPT_CHECK_OFFSET = 40;
inline constexpr std::size_t KEL_CRYPT_KEY_MAX = 255;

// The magics (zero-terminated within the header's first 32 bytes).
inline constexpr char KEL_CRYPT_SCRIPT_MAGIC[] = "quorvex encrypted kph file    \x1a";
inline constexpr char KEL_CRYPT_PER_MAGIC[] = "quorvex encrypted per file    \x1a";

// Key kinds of the key preparation.
enum : int { KEL_KEY_DEFAULT = 0, KEL_KEY_SCRIPT = 1, KEL_KEY_PERIPHERAL = 2 };

// The program's key-preparation pattern of a kind (8 bytes) and the 8-character key-check text.
// Files written with other values cannot be read.
const unsigned char *KEL_CryptKeyPattern(int kind);
inline constexpr char KEL_CRYPT_CHECK_TEXT[] = "QVXCRYPT";

// The preference that holds the key used for an encrypted script opened without a key, and its
// shipped value.
inline constexpr char KEL_CRYPT_DEFAULT_KEY_PREF[] = "kelphorn.crypt.defaultkey";
inline constexpr char KEL_CRYPT_DEFAULT_KEY[] = "quorvexkph";
std::string KEL_DefaultScriptKey();

// A DES key schedule; wiped when it goes.
struct KelDesContext {
    alignas(16) unsigned char schedule[128];
    KelDesContext();
    ~KelDesContext();
    KelDesContext(const KelDesContext &) = delete;
    KelDesContext &operator=(const KelDesContext &) = delete;
};

// XORs each byte of the text (up to its terminator) with byte (index mod 8) of the kind's pattern;
// with checkFlag above 1 a byte that becomes zero is stored as 0x80.
void KEL_PrepareKeyText(char *text, int kind, int checkFlag);
// Folds the text into 64 key bits (text byte i into key byte i mod 8, the bits of each key byte
// in reversed order) and sets up the DES key from them.
void KEL_DesKeyFromText(const char *text, KelDesContext *context);
// One DES operation on the 8 bytes in place, bits of each byte taken least significant first.
void KEL_DesBlock(const KelDesContext *context, unsigned char block[8], bool decrypt);

// Overwrites key material so that no copy outlives its use.
void KEL_WipeKeyText(void *text, std::size_t size);

// True when a first line read from a script file (occupying that many bytes) is the header of an
// encrypted script.
bool KEL_IsEncryptedScriptLine(const char *line, std::int64_t occupied);

// An encrypted script decoded into zero-terminated lines (ended by two more zero bytes). On
// failure `failure` names the message id and `lines` the line reached.
struct KelDecodedScript {
    std::string text;
    int lines = 0;
    std::string failure;
};
void KEL_DecodeEncryptedScript(FileObject *file, const char *key, KelDecodedScript *out);

// Appends the lines of an encrypted peripheral file to the content buffer (a newline after each).
// The DES key comes from keyText as it stands; after the magic check keyText itself is prepared,
// so that the next file of the same list derives its key from the prepared text. Raises
// "#crypt_invmagic", "#crypt_badkey" or the file layer's error.
void KEL_DecodeEncryptedDescription(FileObject *file, char *keyText, const char *name,
                                    KelContentBuffer *buffer);

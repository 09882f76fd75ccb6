// Directory reading and name patterns for the file-system host driver.
#pragma once

#include <memory>
#include <string>

struct OsDirEntry {
    std::string name;
    bool isDirectory = false; // symbolic links count as what they point at
    bool readOnly = false;    // nobody has write permission
    bool hidden = false;      // a dot name other than "." and ".."
};

// An open directory, closed when the object goes.
class COsDirReader {
public:
    // Null with *error = errno when the directory cannot be opened.
    static std::unique_ptr<COsDirReader> Open(const char *path, int *error);
    ~COsDirReader();
    COsDirReader(const COsDirReader &) = delete;
    COsDirReader &operator=(const COsDirReader &) = delete;
    // The next entry; false at the end.
    bool Next(OsDirEntry *entry);

private:
    explicit COsDirReader(void *dir) : dir_(dir) {}
    void *dir_;
};

// Whether a name matches a pattern of "*" and "?" wildcards (case-sensitive; "*.*" matches every
// name, with or without a dot).
bool OS_MatchPattern(const char *pattern, const char *name);

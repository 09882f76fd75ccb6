// File-system helpers of the host: path resolution, file kinds and line-wise reading of text
// files. The file-system host driver takes these over once it exists.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

enum class OsFileKind { Missing, Regular, Directory, Other };

// The canonical absolute path (symbolic links resolved); nullopt when it does not exist.
std::optional<std::string> OS_RealPath(const char *path);
OsFileKind OS_GetFileKind(const char *path);

// A file opened for reading, closed when the object goes.
class COsReadFile {
public:
    // Null when the file cannot be opened; *error then holds the errno value.
    static std::unique_ptr<COsReadFile> Open(const char *path, int *error = nullptr);
    ~COsReadFile();
    COsReadFile(const COsReadFile &) = delete;
    COsReadFile &operator=(const COsReadFile &) = delete;

    // Reads the next line like fgets: at most size - 1 bytes, through the line feed when it
    // fits, always terminated. Returns the number of bytes stored (0 at the end), -1 on a read
    // error.
    int ReadLine(char *buffer, std::size_t size);
    // The kind of the opened file itself (not of a name that may since have changed).
    OsFileKind Kind() const;
    const std::string &Path() const { return path_; }

private:
    COsReadFile(std::FILE *file, std::string path) : file_(file), path_(std::move(path)) {}
    std::FILE *file_;
    std::string path_;
};

// Files that run as scripts without the user choosing them: the file exists, belongs to the user
// running the program and nobody else may write to it.
bool OS_IsOwnPrivateFile(const char *path);
// Creates the directory (owner-only) unless it exists; true when it is a directory (not a link)
// that belongs to the user and that nobody else may enter or write.
bool OS_MakePrivateDirectory(const char *path);
// The user running the program, as a number text (names per-user directories).
std::string OS_UserIdText();

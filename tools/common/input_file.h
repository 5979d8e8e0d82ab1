// A tool's input file, read whole. A regular file, a pipe (`/dev/stdin`
// after `|`) or a terminal is an input, read to its end. A directory is
// not: it opens on Linux and reads as empty, which a tool would take for
// an empty effect or model and report success. Nor is any other device:
// /dev/zero never ends. Every tool refuses those the same way, with the
// reason and exit status 2, before doing anything with the path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace tools {

// Opens `path` for reading if it names an input; null with the reason ("No
// such file or directory", "Is a directory", "not a file or a pipe", ...)
// otherwise.
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

inline File openInputFile(const std::string& path, std::string* reason) {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    struct stat info {};
    if (!file || fstat(fileno(file.get()), &info) != 0) *reason = std::strerror(errno);
    else if (S_ISDIR(info.st_mode)) *reason = std::strerror(EISDIR);
    else if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isatty(fileno(file.get())))
        return file;
    else *reason = "not a file or a pipe";
    return File(nullptr, &std::fclose);
}

// Whether `path` opens for reading at all, whatever it names.
inline bool opens(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), &std::fclose) != nullptr; }

// Reads the whole of a regular file into `text`; false with the reason.
inline bool readInputFile(const std::string& path, std::string* text, std::string* reason) {
    File file = openInputFile(path, reason);
    if (!file) return false;
    text->clear();
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text->append(chunk, got);
    if (std::ferror(file.get())) {
        *reason = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace tools

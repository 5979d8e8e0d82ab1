// Writing a file that must arrive whole: a screenshot, a saved surface.
// Every write and the close are checked, so a missing directory, a
// directory in the file's place or a full disk (a write, or the close,
// failing with ENOSPC) is an error, never a silently short file.
#pragma once

#include <cstddef>
#include <string>

namespace port {

// Creates or replaces the file at `path` with `size` bytes. False with
// strerror's text in `error` when any step fails; a regular file left
// incomplete is removed, so no truncated image stays behind to be taken
// for a good one.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error);

} // namespace port

// The few operations on a temporary file that each system does its own way; temp_file.cpp
// holds the one algorithm over them (create with retry, write, commit, commit keeping open).
// Used inside this folder only. Each one that fails leaves errno telling why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmo::platform::temp_os {

// Creates `path`, which must not exist yet (errno EEXIST when it does), open for reading and
// writing and never through a link; the descriptor, or -1.
int create_new(const std::filesystem::path& path, unsigned mode);
// One write of at most `size` bytes: how many went, or -1.
long write_some(int fd, const char* data, std::size_t size);
// Renames `from` over `to`, replacing what is there, so that the old file stays whole until
// the new one has taken its place.
bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// The errno that tells why the close or the rename of a commit just failed.
int commit_error();
void remove(const std::filesystem::path& path);
// A second handle of the open file of `fd`, for ReadOnlyFile::adopt, that outlives its close.
std::optional<std::intptr_t> second_handle(int fd);
void close_handle(std::intptr_t handle);
// Adds execute permission for everyone (nothing to add on Windows).
bool add_execute(int fd);

}  // namespace velmo::platform::temp_os

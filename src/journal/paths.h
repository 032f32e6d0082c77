// Path helpers shared by opening and resetting the journal.
#pragma once

#include <array>
#include <string>

#include "base/result.h"

namespace brenvale::journal {

// path made absolute against the working folder and cleaned of "." and "..".
base::Result<std::string> AbsolutePath(const std::string& path);

// A file: URI naming path for SQLite, with every byte that could be read as URI syntax
// percent-encoded.
std::string FileURI(const std::string& absolute_path);

// The files SQLite keeps beside a journal, named by these after the journal's name.
inline constexpr std::array<const char*, 3> kSidecarSuffixes = {"-wal", "-shm", "-journal"};

}  // namespace brenvale::journal

#pragma once

#include <stdexcept>
#include <string>

namespace zentavo::hub {

// The data file refused a write: the disk is full, the file or its folder became read-only, or
// the system reported an I/O error. The change was not stored; everything committed before it
// stays. what() is "the hub cannot write its data file: " followed by SQLite's own text, the
// answer a browser and the console show.
class StoreWriteError : public std::runtime_error {
public:
    explicit StoreWriteError(const std::string& sqlite_text);
};

// Whether an SQLite result code (primary or extended) says that the file could not be written,
// as opposed to a value the schema refuses (a constraint) or a fault of the caller.
bool is_write_refusal(int sqlite_code);

// Whether the refusal is a full disk, which giving space back (checkpointing the WAL into the
// file and truncating it) may cure.
bool is_space_refusal(int sqlite_code);

} // namespace zentavo::hub

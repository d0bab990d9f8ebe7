// Files in the door's directory (where the BBS started it), for data that every node of
// the BBS shares: whole-file reads and writes and appends, each under a lock that other
// nodes running the same door respect, and a scratch directory of the node's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolmec {

// Names are relative to the door's directory, '\' or '/' between parts, and match an
// existing file whatever its case, as on DOS. Contents are bytes as they stand (no line
// end translation). A file another node holds is waited for, up to 5 seconds.
class door_files {
public:
    // The whole file, read while no node writes it; empty (no value) when it is missing,
    // unreadable or stays locked.
    std::optional<std::string> read(std::string_view name) const;
    // Replaces the file (creating it) with `bytes`, with every other node kept out until
    // it is whole. False when it cannot be written.
    bool write(std::string_view name, std::string_view bytes) const;
    // Adds `bytes` at the end (creating the file), with every other node kept out, so two
    // nodes appending at once each add all of theirs, one after the other. False when it
    // cannot be written.
    bool append(std::string_view name, std::string_view bytes) const;
    // Whether the file is there (and is a file).
    bool exists(std::string_view name) const;
    // The node's own directory, "NODE<n>" (NODE0 for a session without a node number),
    // made on first use; empty when it cannot be made. Names inside it join with '\'.
    std::string scratch_dir() const;
};

}  // namespace tolmec

// Files in the door's directory (where the BBS started it), for data that every node of
// the BBS shares: whole-file reads and writes and appends, each under a lock that other
// nodes running the same door respect; an update under one lock, from the read to the
// write back; a lock a node holds over several steps or files; and a scratch directory of
// the node's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolmec {

// How a call on a shared file went.
enum class file_status : uint8_t {
    ok,
    missing,  // no such file, or no such directory for it (a write makes the file, not the directory)
    busy,     // another node held it for all of the wait (5 seconds)
    failed,   // anything else: not a file, no permission, a read or write the system refused
};

// A whole file's bytes and how the read went; `bytes` is empty unless `status` is ok.
struct read_result {
    file_status status = file_status::failed;
    std::string bytes;
    bool ok() const { return status == file_status::ok; }
};

// A file this node holds, every other node kept out (their reads too) until it is
// released: by release(), by the end of its scope, or by moving another lock into it. A
// lock that was not taken holds nothing; its calls do nothing and return why it was not
// (busy or failed). Hold it for a few steps, never across a wait for the caller: other
// nodes give up on the file after 5 seconds.
class file_lock {
public:
    file_lock() = default;  // holds nothing (status failed)
    file_lock(file_lock&& other) noexcept;
    file_lock& operator=(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    ~file_lock();

    file_status status() const { return status_; }  // ok while the lock is held
    explicit operator bool() const { return status_ == file_status::ok; }

    // The whole file as it stands now.
    read_result read() const;
    // Replaces the whole file with `bytes`.
    file_status write(std::string_view bytes);
    // Adds `bytes` at the end.
    file_status append(std::string_view bytes);
    // Lets the other nodes in again; the lock then holds nothing.
    void release();

private:
    friend class door_files;
    file_lock(int handle, file_status status) : handle_(handle), status_(status) {}
    int handle_ = -1;
    file_status status_ = file_status::failed;
};

// Names are relative to the door's directory, '\' or '/' between parts, and match an
// existing file whatever its case, as on DOS. Contents are bytes as they stand (no line
// end translation). A file another node holds is waited for, up to 5 seconds; the node
// sleeps between its tries. While this node holds a file_lock on a file, the calls below
// wait for that file as another node's would: use the lock's own calls for it.
class door_files {
public:
    // The whole file, read while no node writes it (other readers share it), with why
    // when there is none: missing, busy or failed.
    read_result load(std::string_view name) const;
    // load() without the why: no value when the file is missing, unreadable or stays locked.
    std::optional<std::string> read(std::string_view name) const;
    // Replaces the file (creating it) with `bytes`, with every other node kept out until
    // it is whole. False when it cannot be written.
    bool write(std::string_view name, std::string_view bytes) const;
    // Adds `bytes` at the end (creating the file), with every other node kept out, so two
    // nodes appending at once each add all of theirs, one after the other. False when it
    // cannot be written.
    bool append(std::string_view name, std::string_view bytes) const;
    // Reads the file, lets `change` change its bytes, and writes them back, with every
    // other node kept out from the read to the write, so two nodes updating at once each
    // see the other's change: no update is lost. A missing file is made first, and
    // `change` gets it empty; bytes that `change` leaves as they were are not written.
    // ok, busy or failed; `change` runs only when the file is held.
    file_status update(std::string_view name, const std::function<void(std::string& bytes)>& change) const;
    // Holds the file (making it, empty, when it is missing) for this node alone, until
    // the lock is released. Several files: take their locks in the same order on every
    // node, so that no two nodes each wait for the other's.
    file_lock lock(std::string_view name) const;
    // Whether the file is there (and is a file).
    bool exists(std::string_view name) const;
    // The node's own directory, "NODE<n>" (NODE0 for a session without a node number),
    // made on first use; empty when it cannot be made. Names inside it join with '\'.
    std::string scratch_dir() const;
};

}  // namespace tolmec

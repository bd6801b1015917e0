// Internal: the rotated files of a rotating file device, fileName.1 (the
// newest) to fileName.maxFiles (the oldest), and what rotation does with them.
//
// Its cost follows the files that exist, not maxFiles: making room renames
// only the run of numbers that starts at 1, and retention lists the
// directory once. It touches no name but the device's own rotated ones: a
// decimal number from 1 to maxFiles, without leading zeros, after the file
// name and a dot, naming a regular file. The live file is never deleted.
#ifndef QUILLET_SRC_ROTATION_H
#define QUILLET_SRC_ROTATION_H

#include <cstdint>
#include <string>

namespace Quillet {
namespace detail {

class Rotation {
public:
    explicit Rotation(std::string fileName) : mFileName(std::move(fileName)) {}

    /// fileName.n
    std::string RotatedName(std::uint32_t number) const;

    /// Renames fileName.k to fileName.(k+1), ..., fileName.1 to fileName.2,
    /// where 1 to k are the numbers in use without a gap (the oldest,
    /// fileName.maxFiles, replaced), so that fileName.1 is free. Stops at the
    /// first rename that fails and returns false: the names already moved
    /// leave a gap that the next rotation fills. maxFiles is at least 1.
    bool MakeRoom(std::uint32_t maxFiles) const;

    /// Deletes the rotated files whose last write is more than maxAgeSeconds
    /// before now (0: no limit), then, while the live file's bytes and the
    /// rotated files' together exceed maxTotalBytes (0: no limit), the oldest
    /// (highest numbers) first. A directory that cannot be listed or a file
    /// that cannot be deleted is left as it is, for the next call.
    void Prune(std::uint32_t maxFiles, std::int64_t maxAgeSeconds, std::uint64_t maxTotalBytes,
               std::uint64_t liveBytes, std::int64_t now) const;

private:
    std::string mFileName;
};

}  // namespace detail
}  // namespace Quillet

#endif

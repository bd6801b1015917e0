/*
 * Keeps a log file's numbered older copies by shifting and deleting names on disk. No list is held
 * between calls: MakeRoom probes the names upwards from 1, while Prune lists the directory and
 * takes its sizes and times afresh. The rotating logger calls MakeRoom before it renames the live
 * file to number 1, and Prune once the new file is open.
 */
#include "Rotation.h"

#include "platform/File.h"

#include <algorithm>
#include <vector>

namespace Quillet {
namespace detail {

namespace {

// The number n of a name "<base>.<n>", n from 1 to maxFiles in canonical
// decimal; 0 for any other name.
std::uint32_t RotatedNumber(const std::string& name, const std::string& base,
                            std::uint32_t maxFiles) {
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.' || name[base.size() + 1] == '0') {
        return 0;
    }
    std::uint64_t number = 0;
    for (std::size_t at = base.size() + 1; at < name.size(); ++at) {
        const char digit = name[at];
        if (digit < '0' || digit > '9') {
            return 0;
        }
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
        // Tested at each digit, so the value stays within 32 bits before the next multiplication
        // and a long digit string cannot overflow. With maxFiles 5, the suffix 12 is refused at
        // its second digit.
        if (number > maxFiles) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(number);
}

struct RotatedFile {
    std::uint32_t number;
    std::uint64_t size;
    std::int64_t modified;
};

}  // namespace

std::string Rotation::RotatedName(std::uint32_t number) const {
    return mFileName + '.' + std::to_string(number);
}

bool Rotation::MakeRoom(std::uint32_t maxFiles) const {
    // The run in use from 1: each rename needs only the next number free,
    // and the first number missing is free.
    platform::PathInfo info;
    std::uint32_t run = 0;
    while (run < maxFiles && platform::QueryPathInfo(RotatedName(run + 1), info)) {
        ++run;
    }
    // Beyond maxFiles - 1 a rename would go past the oldest name; onto
    // maxFiles it replaces the oldest.
    for (std::uint32_t number = std::min(run, maxFiles - 1); number >= 1; --number) {
        const int error = platform::RenameFile(RotatedName(number), RotatedName(number + 1));
        if (error != 0 && !platform::IsMissingFileError(error)) {
            return false;
        }
    }
    return true;
}

void Rotation::Prune(std::uint32_t maxFiles, std::int64_t maxAgeSeconds,
                     std::uint64_t maxTotalBytes, std::uint64_t liveBytes, std::int64_t now) const {
    if ((maxAgeSeconds <= 0 && maxTotalBytes == 0) || maxFiles == 0) {
        return;
    }
    // Ends just past the last separator: "logs/app.log" gives "logs/" and "app.log".
    std::size_t slash = mFileName.size();
    while (slash > 0 && !platform::IsPathSeparator(mFileName[slash - 1])) {
        --slash;
    }
    const std::string directory = slash == 0 ? std::string(".") : mFileName.substr(0, slash);
    const std::string base = mFileName.substr(slash);
    std::vector<std::string> names;
    if (platform::ListDirectory(directory, names) != 0) {
        return;
    }
    std::vector<RotatedFile> files;
    for (const std::string& name : names) {
        const std::uint32_t number = RotatedNumber(name, base, maxFiles);
        platform::PathInfo info;
        if (number != 0 && platform::QueryPathInfo(RotatedName(number), info) && info.regular) {
            files.push_back(RotatedFile{number, info.size, info.modified});
        }
    }
    // Oldest first: the highest numbers.
    std::sort(files.begin(), files.end(),
              [](const RotatedFile& a, const RotatedFile& b) { return a.number > b.number; });
    std::uint64_t total = liveBytes;
    std::vector<const RotatedFile*> kept;
    for (const RotatedFile& file : files) {
        // A file whose deletion fails falls through and still counts towards the total, so the
        // size limit may try it again.
        if (maxAgeSeconds > 0 && now - file.modified > maxAgeSeconds &&
            platform::RemoveFile(RotatedName(file.number)) == 0) {
            continue;
        }
        total += file.size;
        kept.push_back(&file);
    }
    if (maxTotalBytes == 0) {
        return;
    }
    for (const RotatedFile* file : kept) {
        if (total <= maxTotalBytes) {
            return;
        }
        // Only a successful deletion lowers the total. With 50 live bytes, three files of 30 and a
        // limit of 100, 140 falls to 110, then 80, and number 1 stays.
        if (platform::RemoveFile(RotatedName(file->number)) == 0) {
            total -= file->size;
        }
    }
}

}  // namespace detail
}  // namespace Quillet

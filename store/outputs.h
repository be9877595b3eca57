#pragma once

#include <QString>
#include <optional>

namespace quenvaro {

// What made a file that the batch companion wrote: a rerun that asks for something else redoes
// the file even when the output is newer than its input. Kept whatever the history setting, as
// the month's count is: no text and no name is kept, only a digest of the output's path.
struct OutputOrigin {
    int level = 1;       // of the result
    int firstLevel = 1;  // the level the run was asked to begin at (--level)
    std::optional<double> targetPercent;
    // Whether a run asked for firstLevel and targetPercent would be asked for the same.
    bool sameRequest(const OutputOrigin& other) const {
        return firstLevel == other.firstLevel && targetPercent == other.targetPercent;
    }
};

// Notes what made the file now at outputPath, as it is now; false when nothing was kept.
bool recordOutputOrigin(const QString& outputPath, const OutputOrigin& origin);

// What made the file at outputPath, while it is still the file that was noted (the same size
// and modification time); nothing when it was not noted, or has changed since.
std::optional<OutputOrigin> outputOrigin(const QString& outputPath);

}  // namespace quenvaro

#pragma once

#include <QStringList>

#include "cli/arguments.h"

namespace quenvaro {

// The arguments with each folder among the files replaced by the .txt and .docx files in it
// (and, with -r, in its subfolders), sorted by name, without the outputs of an earlier run;
// each found file's folder below the named one is noted, so that its output keeps it under
// --out. A folder that cannot be read stays among the files, marked in unreadableFolders. A
// line for each readable folder that holds no such file goes to `notes`.
Arguments withFolderContents(const Arguments& arguments, QStringList& notes);

// Where the result of an input goes, under --out by the path it had below its folder argument.
QString outputOf(const Arguments& arguments, const QString& input);

}  // namespace quenvaro

#ifndef VORLUND_SCAN_DIRECTORY_LOCATION_H_
#define VORLUND_SCAN_DIRECTORY_LOCATION_H_

// Where an open directory lies, as an absolute path, however deep; and an
// absolute path taken apart into the names a walk from its top opens one
// after another.

#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"

namespace vorlund {

// Where the open `directory` lies: what the system says (Directory::
// Location) or, when it cannot say (a path longer than the system's limit,
// no /proc), the names met going up through ".." from handle to handle,
// each directory found in its parent's listing by its identity. "" when
// neither can tell: a directory removed, or a parent that cannot be
// listed.
std::string DirectoryLocation(Directory& directory);

// The absolute `path` as its top ("/"; on Windows "C:\",
// "\\server\share\", or "\" for the working directory's drive) and the
// names below it, in order. False when `path`
// is not absolute, or holds an empty name, "." or "..", which no path a
// run records has.
bool SplitAbsolutePath(std::string_view path, std::string* top,
                       std::vector<std::string>* names);

}  // namespace vorlund

#endif  // VORLUND_SCAN_DIRECTORY_LOCATION_H_

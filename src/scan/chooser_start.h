#ifndef VORLUND_SCAN_CHOOSER_START_H_
#define VORLUND_SCAN_CHOOSER_START_H_

// Where the directory chooser ("...") opens, by the text in the directory
// box. Both windows ask this, so that the chooser starts alike in each.

#include <string>

#include "scan/file_system.h"

namespace vorlund {

// The full path of `typed` (made absolute against the working directory)
// when it names anything that exists: a directory, which the chooser opens,
// or a file, whose directory it opens. For empty text, a path that leads
// nowhere and one that cannot be examined: the working directory ("" when
// the process has none).
std::string ChooserStart(FileSystem& fs, const std::string& typed);

}  // namespace vorlund

#endif  // VORLUND_SCAN_CHOOSER_START_H_

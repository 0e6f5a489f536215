#ifndef VORLUND_CLI_LOCK_WAIT_NOTICE_H_
#define VORLUND_CLI_LOCK_WAIT_NOTICE_H_

#include <cstdio>
#include <string>

#include "journal/locked_file.h"

namespace vorlund::cli {

// The wait dbfcheck allows another run holding the journal at `path`
// (LockWait's limit), said once on `err` when it begins: "dbfcheck: PATH:
// in use by another run; waiting up to 5 seconds".
journal::LockWait NoticedLockWait(const std::string& path, std::FILE* err);

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_LOCK_WAIT_NOTICE_H_

#ifndef VORLUND_CLI_STANDARD_STREAMS_H_
#define VORLUND_CLI_STANDARD_STREAMS_H_

#include "scan/file_system.h"

namespace vorlund::cli {

// Opens the null device on each of standard input, output and error that
// the program was started without (`>&-`). Otherwise the first files the
// program opens would take their numbers: report lines would be written
// into the journal, a table's bytes read as replies. (Windows never gives
// those numbers to other files, and there this does nothing.) Returns
// false when one is closed and cannot be opened; the program must then
// stop.
bool OpenMissingStandardStreams();

// The identity of the file standard output (`error` false) or standard
// error (`error` true) is open on; false when it has none that can be had
// (a console, a pipe on Windows).
bool StandardStreamIdentity(bool error, FileId* id);

// "standard output" or "standard error" when that stream is open on the
// file with identity `id`, else nullptr: a journal that is one of them
// would have the report or the messages written over its records.
const char* StandardStreamOn(const FileId& id);

// A write to a pipe nobody reads any more fails (EPIPE) instead of ending
// the process, so that a run stops between tables and says why.
void LetBrokenPipesFail();

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_STANDARD_STREAMS_H_

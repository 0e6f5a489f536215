#ifndef VORLUND_CLI_STANDARD_STREAMS_H_
#define VORLUND_CLI_STANDARD_STREAMS_H_

namespace vorlund::cli {

// Opens the null device on each of standard input, output and error that
// the program was started without (`>&-`). Otherwise the first files the
// program opens would take their numbers: report lines would be written
// into the journal, a table's bytes read as replies. (Windows never gives
// those numbers to other files, and there this does nothing.) Returns
// false when one is closed and cannot be opened; the program must then
// stop.
bool OpenMissingStandardStreams();

// A write to a pipe nobody reads any more fails (EPIPE) instead of ending
// the process, so that a run stops between tables and says why.
void LetBrokenPipesFail();

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_STANDARD_STREAMS_H_

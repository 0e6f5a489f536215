/*
 * Runs a whole run inside a catch-all, so that any exception escaping it flushes the report
 * written so far, puts one internal-fault message on the error stream and yields kExitInternal;
 * out of memory and unknown throws get their own words.
 */
#include "cli/internal_fault.h"

#include <exception>
#include <new>
#include <string>

#include "cli/exit_status.h"
#include "cli/messages.h"

namespace vorlund::cli {
namespace {

int Fault(std::FILE* out, std::FILE* err, const std::string& what) {
  std::fflush(out);
  Message(err, "internal fault (" + what +
                   "): dbfcheck stopped; the report so far was written");
  return kExitInternal;
}

}  // namespace

int GuardAgainstInternalFaults(const std::function<int()>& body, std::FILE* out,
                               std::FILE* err) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fault(out, err, "out of memory");
  } catch (const std::exception& e) {
    return Fault(out, err, e.what());
  } catch (...) {
    return Fault(out, err, "an unknown exception");
  }
}

}  // namespace vorlund::cli

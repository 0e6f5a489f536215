// A fault of dbfcheck itself (out of memory, an exception nothing
// expected) has a status of its own, says so, and loses no report.

#include "cli/internal_fault.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "cli/exit_status.h"
#include "support/capture_file.h"

namespace vorlund::cli {
namespace {

TEST(InternalFaultTest, WhatARunThrowsIsAnInternalFaultWithItsReportKept) {
  const struct {
    const char* name;
    std::function<void()> fail;
    std::string cause;
  } cases[] = {
      {"out_of_memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"exception", [] { throw std::runtime_error("vector::reserve"); },
       "vector::reserve"},
      {"anything", [] { throw 42; }, "an unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CaptureFile out, err;
    // Left in the stream's buffer, as a report's last lines are.
    std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 16);
    const int status = GuardAgainstInternalFaults(
        [&]() -> int {
          std::fputs("t.dbf        Recs is 1, s/b 4\n", out.get());
          c.fail();
          return kExitClean;
        },
        out.get(), err.get());
    EXPECT_EQ(status, kExitInternal);
    EXPECT_EQ(status, 70);
    EXPECT_EQ(out.Text(), "t.dbf        Recs is 1, s/b 4\n");
    EXPECT_EQ(err.Text(), "dbfcheck: internal fault (" + c.cause +
                              "): dbfcheck stopped; the report so far was "
                              "written\n");
  }
  // A run that throws nothing keeps its own status.
  testing::CaptureFile out, err;
  EXPECT_EQ(GuardAgainstInternalFaults([] { return kExitFindings; }, out.get(),
                                       err.get()),
            kExitFindings);
  EXPECT_EQ(err.Text(), "");
}

}  // namespace
}  // namespace vorlund::cli

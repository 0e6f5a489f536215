#ifndef VORLUND_SCAN_SERVICES_H_
#define VORLUND_SCAN_SERVICES_H_

// What a scan needs from whoever drives it: somewhere to write lines, a way
// to put the re-link question, and a way to keep the front end alive. The
// window, the command line and the tests each supply their own.

#include <cstddef>
#include <string>

#include "scan/answer.h"
#include "scan/findings.h"

namespace vorlund {

// The results list.
class ResultsSink {
 public:
  virtual ~ResultsSink() = default;
  virtual void Clear() = 0;
  // Appends a line and returns its index.
  virtual int Append(const std::string& line) = 0;
  // Selects the line at `index`, which also scrolls it into view.
  virtual void Select(int index) = 0;
  virtual void ClearSelection() = 0;
  virtual void Focus() = 0;
  // Called once for every table whose check began, with or without a line,
  // before its line (if any) is appended.
  virtual void TableChecked(const TableFindings& /*findings*/) {}
  // A message about the run rather than about one table, as a sentence
  // without the program's name: a directory that could not be read (so the
  // run saw only part of the tree), once collection is over, in the order
  // of the tables; or why the run stopped early, after its last table.
  virtual void Notice(const std::string& /*message*/) {}
  // Called once after the run's last table, before its closing line.
  virtual void TablesDone() {}
};

// The re-link question box. `text` may hold a CR LF line break. The reply is
// one of Yes, No, Cancel, No to All and Yes to All.
class Question {
 public:
  virtual ~Question() = default;
  virtual Answer Ask(const std::string& text) = 0;
};

struct Progress {
  std::size_t collected = 0;  // tables found so far
  int checked = 0;            // tables whose check has begun
};

// Called every 7 directory entries while collecting and every 7 tables while
// checking.
class EventPump {
 public:
  virtual ~EventPump() = default;
  virtual void ProcessEvents(const Progress& progress) = 0;
  // When true, the run stops before its next table (and collection stops).
  virtual bool StopRequested() { return false; }
  // Called once when the walk is over (complete or stopped), before the
  // first table is checked.
  virtual void CollectionDone() {}
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_SERVICES_H_

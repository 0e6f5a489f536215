#ifndef VORLUND_SCAN_TABLE_READER_H_
#define VORLUND_SCAN_TABLE_READER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/check_table.h"
#include "scan/directory_tree.h"
#include "scan/read_ahead.h"

namespace vorlund {

// Reads a run's tables (ReadTable, with their index lookups) in their
// order, for the run's own thread to finish one after another. With one
// job each is read at its turn; with more, worker threads read up to
// `jobs` tables ahead (see read_ahead.h), and never write nor change an
// attribute.
//
// A table read ahead may have been read before the turn of an earlier
// table that is the same file under another name (a link, a hard link) and
// whose repair changed it. So the run tells the reader about each table
// its turn changed, and a table read before a change to its own file (or
// to a file whose identity is not known) is read again at its turn: what
// the run decides on is then what it would have read with one job.
class TableReader {
 public:
  // `while_waiting` is called on the run's thread every 50 ms while it
  // waits for a worker (see read_ahead.h).
  TableReader(DirectoryTree& tree, const std::vector<std::string>& tables,
              bool report_only, int jobs, WhileWaiting while_waiting = nullptr);
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;
  ~TableReader() { Stop(); }

  // The reading of table `index`, the one after the last (0 first), and
  // where it lies; nothing when the wait for a worker was given up.
  struct Reading {
    TablePlace place;
    TableRead read;
  };
  std::optional<Reading> Read(std::size_t index);

  // What the turn of the table last read did to it on disk.
  void Changed(const TableChange& change);

  // Stops the workers after the tables they are reading, and waits for
  // them; no thread of the reader outlives this call.
  void Stop() { ahead_.reset(); }

 private:
  struct Ahead {
    Reading reading;
    std::uint64_t changes_before = 0;  // changes_ when the reading began
  };
  struct Change {
    std::uint64_t number;  // changes_ once it was counted
    bool id_known;
    FileId id;
  };

  Reading ReadNow(std::size_t index);
  Ahead ReadBeforeTurn(std::size_t index, std::uint64_t changes_before);
  bool Stale(const Ahead& ahead) const;

  DirectoryTree& tree_;
  const std::vector<std::string>& tables_;
  const bool report_only_;
  const std::size_t keep_changes_;
  // The run's changes so far; read by the workers.
  std::atomic<std::uint64_t> changes_{0};
  // The latest changes, enough to judge any table being read ahead.
  std::deque<Change> recent_;
  std::unique_ptr<ReadAhead<Ahead>> ahead_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_TABLE_READER_H_

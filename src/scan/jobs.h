#ifndef VORLUND_SCAN_JOBS_H_
#define VORLUND_SCAN_JOBS_H_

// How many things a run does at once, and the threads that do them. A run
// with more than one job walks the tree and reads tables ahead with worker
// threads; everything a user sees still happens on the run's own thread.

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vorlund {

inline constexpr int kMaxJobs = 256;

// The jobs that suit the file system `directory` ("" = the working
// directory) lies on: 32 on a network or user-space file system (NFS,
// SMB/CIFS, FUSE and the like), where each request waits for a round trip
// and many can wait at once; 1 on a local one, where a request costs
// processor time rather than a wait, and handing tables from thread to
// thread would cost more than it saves (measured: a run with the tables in
// memory took 1.3 to 1.7 times as long with two threads on two busy cores).
int AutomaticJobs(const std::string& directory);

// `jobs` lowered, if need be, so that a run's worker threads and the files
// and directories they hold open fit within the process's limit on open
// files. At least 1.
int UsableJobs(int jobs);

// How many directory handles a run keeps open besides its root's: a small
// share of the process's limit on open files, between 4 and 64.
std::size_t KeptDirectoryCapacity();

// Worker threads, each running `body(index)` (index from 0) until it
// returns; destroying the object waits for all of them. The workers take no
// asynchronous signal (an interrupt, a terminal's hang-up): those go to the
// thread that started them, the one that decides what a signal means.
//
// A thread the system will not start (a limit on processes or on memory)
// is not an error: the object has the ones it could start, perhaps none,
// and its owner does the rest of the work itself. A body must not let an
// exception out (it would end the process): it hands it to its owner's
// thread, which rethrows it there (see read_ahead.h, parallel_walk.cc).
class WorkerThreads {
 public:
  WorkerThreads(int count, const std::function<void(int)>& body);
  // How many threads were started.
  int started() const { return static_cast<int>(threads_.size()); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { Join(); }
  void Join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_JOBS_H_

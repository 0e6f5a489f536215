#ifndef VORLUND_SCAN_JOBS_H_
#define VORLUND_SCAN_JOBS_H_

// How many things a run does at once, and the threads that do them. A run
// with more than one job walks the tree and reads tables ahead with worker
// threads; everything a user sees still happens on the run's own thread.

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vorlund {

inline constexpr int kMaxJobs = 256;

// The jobs that suit the file system `directory` ("" = the working
// directory) lies on: 32 on a network or user-space file system (NFS,
// SMB/CIFS, FUSE and the like), where each request waits for a round trip
// and many can wait at once; else the number of cores this process may use.
int AutomaticJobs(const std::string& directory);

// `jobs` lowered, if need be, so that a run's worker threads and the files
// and directories they hold open fit within the process's limit on open
// files. At least 1.
int UsableJobs(int jobs);

// Worker threads, each running `body(index)` (index from 0) until it
// returns; destroying the object waits for all of them. The workers take no
// asynchronous signal (an interrupt, a terminal's hang-up): those go to the
// thread that started them, the one that decides what a signal means.
class WorkerThreads {
 public:
  WorkerThreads(int count, const std::function<void(int)>& body);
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

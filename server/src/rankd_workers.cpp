// zq-rankd's workers: a fixed number of threads (--workers) that all wait
// in accept() on the listening socket and answer requests one after the
// other. Each has its own connection to the store for reading, and nothing
// else is shared between requests; a registration's request goes on to the
// registration writer, and the worker takes a new one.
#include "rankd_workers.h"

#include "fastcgi_reply.h"
#include "rankd_log.h"
#include "request_routing.h"

#include <chrono>
#include <fcgiapp.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

void worker(int listen_socket) {
  std::unique_ptr<RegistrationJob> job;
  std::unique_ptr<RegistrationStore> store;
  worker_store(store);
  for (;;) {
    // A request of its own again once the last one went to the writer.
    if (!job) {
      job.reset(new RegistrationJob);
      FCGX_InitRequest(&job->request, listen_socket, 0);
    }
    // Linux lets every worker wait in accept() at once; the kernel hands each
    // connection to one of them.
    int accepted = FCGX_Accept_r(&job->request);
    if (accepted < 0) {
      // Not a busy loop when the socket has gone bad: one line a second.
      log_line("accept failed (%d)", accepted);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    handle(job, store);
    if (job)
      finish(job->request);
  }
}

} // namespace

void run_workers(int count, int listen_socket) {
  std::vector<std::thread> workers;
  for (int i = 0; i < count; i++)
    workers.emplace_back(worker, listen_socket);
  for (std::thread &t : workers)
    t.join();
}

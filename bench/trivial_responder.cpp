// The ranking service's architecture without its work: a libfcgi responder
// with the same number of worker threads as zq-rankd that answers every
// request with a constant registration reply. Behind the same nginx, its
// rate is the ceiling that zq-rankd's registrations are measured against.
//
//   trivial_responder WORKERS    (the listening socket is standard input,
//                                 as spawn-fcgi hands it over)
#include <fcgiapp.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr char REPLY[] = "Status: 200 OK\r\n"
                         "Content-Type: text/plain; charset=us-ascii\r\n"
                         "Content-Length: 34\r\n"
                         "Cache-Control: no-store\r\n"
                         "\r\n"
                         "*zq*00 registered as entry 123456\n";

void worker() {
  FCGX_Request request;
  FCGX_InitRequest(&request, 0, 0);
  while (FCGX_Accept_r(&request) >= 0) {
    FCGX_PutStr(REPLY, (int)strlen(REPLY), request.out);
    FCGX_Finish_r(&request);
  }
}

} // namespace

int main(int argc, char **argv) {
  int workers = argc > 1 ? atoi(argv[1]) : 32;
  if (FCGX_Init() != 0 || workers < 1)
    return 1;
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; i++)
    threads.emplace_back(worker);
  for (std::thread &t : threads)
    t.join();
  return 0;
}

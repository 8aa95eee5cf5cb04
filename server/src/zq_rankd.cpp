// zq-rankd: the ranking service's FastCGI responder, one long-lived process
// behind the web server (libfcgi). It answers
//   /cgi-bin/rank_zq.cgi   one registration per GET: QUERY_STRING is the
//                          protocol's query (ranking_protocol.h)
//   /score/list            further pages of a record: ?record=R&page=P
//   /score/find            one name's rank in each record: ?name=N (UTF-8)
//   /score/player          one name's page: its bests, ranks, registrations
//                          and charts, ?name=N as find; 404 for a name
//                          without registrations
// and keeps /score/index.html, /score/ranking.json and the feed of new
// records /score/feed.atom up to date.
//
// Registration replies are one line of plain text in the reply marker's
// form, "*zq*NN text", with the codes and statuses of the protocol's reply
// table (ranking_protocol.h); pages are HTML; every reply carries a
// Content-Length. A page's query that is refused gets 400 and the reason
// alone, an address this responder does not serve 404, and anything but a
// GET 405 (with the marker's form only at the registration address).
//
// A fixed number of worker threads (--workers) take requests; each has its
// own connection to the store for reading, and nothing else is shared
// between requests. A list or find page is made on a page maker, a thread
// at the lowest CPU priority, while its worker waits: readers only get the
// processor time that registrations leave. Workers hand registrations, with
// their requests, to the registration writer, a thread with a connection of
// its own that stores whatever has gathered meanwhile in one transaction,
// so that concurrent registrations share a commit, and replies to each once
// the commit is on the disk; the worker goes on to its next request.
// A registration never writes the page itself: it wakes the page writer, a
// thread of its own that rewrites the page and ranking.json from one
// snapshot at most once a second, whenever the store's change counter has
// moved (also when another front end or the admin command changed it; the
// writer looks every PAGE_POLL_MS).
//
// The page writer also watches the SQLite store's write-ahead log: when a
// reader outside zq-rankd holds a transaction open, checkpoints cannot fold
// the log back into the store and it grows with every registration. Past
// --wal-limit MB (ZQ_WAL_LIMIT_MB, default 64) that is logged once, and
// again only after the log has come back below.
//
// With --restart the process started stays a supervisor that holds the
// listening socket and serves nothing: a child process serves, and a child
// that dies (a crash, kill -9) is started again at once. Connections that
// arrive meanwhile wait in the socket's backlog for the new child. The
// child ends with its supervisor.
//
//   zq-rankd [--data DIR] [--score DIR] [--store LOCATION]
//            [--read-store LOCATION] [--workers N] [--socket PATH] [--log FILE]
//            [--wal-limit MB] [--restart]
// The folders and the store default to ZQ_DATA_DIR, ZQ_SCORE_DIR and
// ZQ_STORE (service_paths.h). Registrations go to the store; the page
// writer and the pages made per request read from --read-store
// (ZQ_STORE_READ) when it is given, such as a PostgreSQL standby. The listening socket
// is, in this order: the one --socket names (made here), the one systemd passes
// (LISTEN_FDS), or standard input (spawn-fcgi, or systemd with StandardInput=socket).
//
// This file starts the parts in their order; each has its own file:
//   rankd_options         the command line and the environment
//   fastcgi_listener      the listening socket
//   responder_supervisor  --restart
//   rankd_workers         the worker threads and their accept loop
//   request_routing       which request goes where, and the pages' reads
//   fastcgi_reply         the replies and the end of a request
//   registration_writer   the batches, their commits and the replies after them
//   page_makers           the page slots and the low-priority page makers
//   page_writer           the page, ranking.json, the feed and the log's watch
//   rankd_log             the log lines
#include "fastcgi_listener.h"
#include "page_makers.h"
#include "page_writer.h"
#include "rankd_log.h"
#include "rankd_options.h"
#include "rankd_workers.h"
#include "registration_store.h"
#include "registration_writer.h"
#include "responder_supervisor.h"

#include <fcgiapp.h>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <thread>

namespace {

// What the heaps keep rather than give back to the system (see main).
constexpr int HEAP_KEPT_BYTES = 32 << 20;

} // namespace

int main(int argc, char **argv) {
  if (!read_options(argc, argv)) {
    print_option_rules();
    return 2;
  }
  if (!settings.log_path.empty() && !freopen(settings.log_path.c_str(), "a", stderr)) {
    perror(settings.log_path.c_str());
    return 1;
  }
  setvbuf(stderr, nullptr, _IOLBF, 0);
  // Requests are read by the workers and ended by the registration writer,
  // so memory is often freed by another thread than the one that took it,
  // and a thread's heap keeps emptying at its top. glibc gives such a top
  // back to the system at once (madvise, and on a virtual machine a flush
  // of every processor's address cache) and takes it again on the next
  // request: under load a sixth of the process's time went so. The heaps
  // keep their memory instead: what the workers use is bounded.
  mallopt(M_TRIM_THRESHOLD, HEAP_KEPT_BYTES);
  mallopt(M_MMAP_THRESHOLD, HEAP_KEPT_BYTES);
  // A client that goes away while its reply is written must not end the
  // process.
  signal(SIGPIPE, SIG_IGN);
  if (FCGX_Init() != 0) {
    log_line("libfcgi did not start");
    return 1;
  }
  // libfcgi catches SIGTERM only to note it between requests, which a
  // worker waiting in accept() never reaches: the process ends at once
  // instead. Every registration is one transaction, so none is half-stored.
  signal(SIGTERM, SIG_DFL);
  int listen_socket = listening_socket(settings.socket_path);
  if (listen_socket < 0)
    return 1;
  // Before any thread: a child of a process with threads would inherit
  // their locks but not the threads.
  if (settings.restart)
    serve_in_children();
  // The store is made (or checked) once before any request.
  std::string error;
  if (!open_store(settings.paths.store(), error))
    log_line("%s (the workers try again on each request)", error.c_str());
  log_line("serving with %d workers, store %s", settings.workers,
           is_postgres_location(settings.paths.store()) ? "postgresql"
                                                        : settings.paths.store().c_str());

  start_page_makers(settings.workers);
  std::thread(&PageWriter::run, &page_writer).detach();
  int writers = is_postgres_location(settings.paths.store()) ? POSTGRES_WRITERS : 1;
  for (int i = 0; i < writers; i++)
    std::thread(&RegistrationWriter::run, &registration_writer).detach();
  run_workers(settings.workers, listen_socket);
  return 0;
}

// The requests a worker answers: a GET of the registration address is read
// and handed to the registration writer; a GET of /score/list, /score/find
// or /score/player is made on a page maker, on the worker's own store
// connection, when a page slot is free (503 otherwise). Refused queries get
// 400 with the reason alone, other addresses 404, other methods 405.
#include "request_routing.h"

#include "cp932_text.h"
#include "fastcgi_reply.h"
#include "page_makers.h"
#include "page_query.h"
#include "player_page.h"
#include "rankd_log.h"
#include "rankd_options.h"
#include "ranking_page.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int PAGE_RETRY_AFTER_SECONDS = 1;

// Runs a page's reads on this worker's store connection: with a time limit,
// and once more on a fresh connection when the first try fails (a
// PostgreSQL server that restarted, a standby that failed over). false
// when both failed (logged).
template <typename Read>
bool read_for_page(std::unique_ptr<RegistrationStore> &store, Read read) {
  for (int attempt = 0; attempt < 2; attempt++) {
    std::string error;
    if (!worker_store(store))
      continue;
    limit_read_time(READ_TIME_LIMIT_MS);
    bool ok = read(*store, error);
    limit_read_time(0);
    if (ok)
      return true;
    log_line("%s", error.c_str());
    store.reset();
  }
  return false;
}

void reply_busy(FCGX_Request &request) {
  std::string body = "too many page requests at once; try again\n";
  char head[256];
  int length = snprintf(head, sizeof(head),
                        "Status: 503 Service Unavailable\r\n"
                        "Content-Type: text/plain; charset=us-ascii\r\n"
                        "Content-Length: %zu\r\n"
                        "Retry-After: %d\r\n"
                        "Cache-Control: no-store\r\n"
                        "\r\n",
                        body.size(), PAGE_RETRY_AFTER_SECONDS);
  FCGX_PutStr(head, length, request.out);
  FCGX_PutStr(body.data(), (int)body.size(), request.out);
}

constexpr const char REGISTRATION_SCRIPT[] = "/" RANKING_REGISTRATION_PATH_TEXT;

void register_block(std::unique_ptr<RegistrationJob> &job) {
  FCGX_Request &request = job->request;
  Verdict verdict =
      read_registration(parameter(request, "QUERY_STRING"), job->registration);
  if (!verdict.ok)
    return reply_text(request, 400, "Bad Request", REPLY_MALFORMED + verdict.reason);
  // The writer only replies and closes: the input is read here. A
  // registration is a query alone; a body too long to read through is not
  // one.
  if (!read_input_through(request))
    return reply_text(request, 400, "Bad Request",
                      std::string(REPLY_MALFORMED) + "a registration has no body");
  job->pending = PendingRegistration();
  job->pending.registration = &job->registration;
  job->pending.remote_address = parameter(request, "REMOTE_ADDR");
  registration_writer.take(std::move(job));
}

// "record=R&page=P" (page may be left out).
void list_page(FCGX_Request &request, std::unique_ptr<RegistrationStore> &store) {
  int slot = 0;
  int64_t page = 0;
  if (!read_list_query(parameter(request, "QUERY_STRING"), slot, page))
    return reply_text(request, 400, "Bad Request",
                      "the query is record=1 to 3, and page=N from 1 on");
  std::vector<RankedEntry> entries;
  if (!read_for_page(store, [&](RegistrationStore &s, std::string &error) {
        return s.ranking(slot, (page - 1) * PAGE_ENTRIES, PAGE_ENTRIES + 1, entries,
                         error);
      }))
    return reply_text(request, 500, "Internal Server Error", "the store failed");
  // A page past the end (the counts say so at once, whatever its number).
  if (entries.empty() && page > 1)
    return reply_text(request, 404, "Not Found", "no such page");
  bool more = entries.size() > (size_t)PAGE_ENTRIES;
  if (more)
    entries.resize(PAGE_ENTRIES);
  reply_page(request, render_list_page(slot, page, entries, more));
}

// A page for the name of a "name=N" query: reads the query into name (code
// page 932) and, when that can be a stored name, runs read on the store.
// What cannot be a stored name (not UTF-8, or outside code page 932) is not
// found, and is shown as U+FFFD (shown). false when it has answered the
// request already: 400 for a bad query, 500 when the store failed.
struct NamedPage {
  std::string name, shown;
};
template <typename Read>
bool read_for_name(FCGX_Request &request, std::unique_ptr<RegistrationStore> &store,
                   NamedPage &page, Read read) {
  std::string typed;
  if (!read_find_query(parameter(request, "QUERY_STRING"), typed)) {
    reply_text(request, 400, "Bad Request", "the query is name=N");
    return false;
  }
  bool convertible = utf8_to_cp932(typed, page.name);
  page.shown = convertible ? cp932_to_utf8(page.name) : std::string("\xEF\xBF\xBD");
  if (convertible && !page.name.empty() &&
      !read_for_page(store, [&](RegistrationStore &s, std::string &error) {
        return read(s, page.name, error);
      })) {
    reply_text(request, 500, "Internal Server Error", "the store failed");
    return false;
  }
  return true;
}

void find_page(FCGX_Request &request, std::unique_ptr<RegistrationStore> &store) {
  NamedPage page;
  NameStanding standing;
  if (!read_for_name(
          request, store, page,
          [&](RegistrationStore &s, const std::string &name, std::string &error) {
            return s.standing(name, standing, error);
          }))
    return;
  bool any = standing.found[0] || standing.found[1] || standing.found[2];
  reply_page(request, render_name_page(page.shown, any ? &standing : nullptr));
}

void player_page(FCGX_Request &request, std::unique_ptr<RegistrationStore> &store) {
  NamedPage page;
  PlayerHistory history;
  bool exists = false;
  if (!read_for_name(
          request, store, page,
          [&](RegistrationStore &s, const std::string &name, std::string &error) {
            return s.player(name, PLAYER_REGISTRATIONS, history, exists, error);
          }))
    return;
  if (!exists)
    return reply(request, 404, "Not Found", "text/html; charset=utf-8",
                 render_unknown_player_page(page.shown));
  reply_page(request, render_player_page(page.name, history));
}

} // namespace

bool worker_store(std::unique_ptr<RegistrationStore> &store) {
  if (store)
    return true;
  std::string error;
  store = open_store(settings.paths.read_store(), error, StoreUse::READ_ONLY);
  if (!store)
    log_line("%s", error.c_str());
  return store != nullptr;
}

void handle(std::unique_ptr<RegistrationJob> &job,
            std::unique_ptr<RegistrationStore> &store) {
  FCGX_Request &request = job->request;
  std::string script = parameter(request, "SCRIPT_NAME");
  if (parameter(request, "REQUEST_METHOD") != "GET")
    return reply_text(request, 405, "Method Not Allowed",
                      script == REGISTRATION_SCRIPT ? REPLY_NOT_GET
                                                    : "only GET is answered");
  if (script == REGISTRATION_SCRIPT)
    return register_block(job);
  if (script == "/score/list" || script == "/score/find" || script == "/score/player") {
    PageSlot slot;
    if (!slot.taken)
      return reply_busy(request);
    return run_on_page_maker([&] {
      if (script == "/score/list")
        return list_page(request, store);
      if (script == "/score/player")
        return player_page(request, store);
      find_page(request, store);
    });
  }
  reply_text(request, 404, "Not Found", "not served here");
}

/*
 * Builds a ranking server from the shell scripts in PEERS_DIR and takes it down again. The
 * constructor makes a scratch folder under /tmp, lays out the site and starts nginx with fcgiwrap,
 * then tinyproxy and squid when asked, each through run(). Every script's output is appended to
 * scripts.log in that folder, and a failing script adds its command and that log to problem().
 * stop() stops the peers in the reverse order, collects exited children and removes the folder.
 * The query and marker helpers read files that the peers write into the folder.
 */
#include "ranking_server.h"

#include "support/build_paths.h"
#include "support/test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The CGI that records its query like the stand-in one and then answers a
// reply without a body.
constexpr const char SILENT_CGI[] =
    "#!/bin/sh\n"
    "if [ -n \"${RANK_QUERY_FILE-}\" ]; then\n"
    "  printf '%s\\n' \"${QUERY_STRING-}\" >>\"$RANK_QUERY_FILE\"\n"
    "fi\n"
    "printf 'Content-Type: text/plain\\r\\nContent-Length: 0\\r\\n\\r\\n'\n";

// The CGI that records its query and refuses with status 503 and the body
// in REFUSAL.
constexpr const char REFUSING_CGI[] =
    "#!/bin/sh\n"
    "if [ -n \"${RANK_QUERY_FILE-}\" ]; then\n"
    "  printf '%s\\n' \"${QUERY_STRING-}\" >>\"$RANK_QUERY_FILE\"\n"
    "fi\n"
    "body=$(cat \"$(dirname \"$0\")/refusal.txt\")\n"
    "printf 'Status: 503 Service Unavailable\\r\\nContent-Type: text/plain\\r\\n"
    "Content-Length: %d\\r\\n\\r\\n%s\\n' $((${#body} + 1)) \"$body\"\n";

// Wraps text in single quotes for /bin/sh and turns each quote inside into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Reads the file's bytes unchanged. A file that cannot be opened yields an empty string, so a
// missing queries.txt reads as no queries.
std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

} // namespace

RankingServer::RankingServer(const ServerSetup &setup)
    : proxies_(setup.proxies), squid_defaults_(setup.squid_defaults) {
  // mkdtemp fills in the XXXXXX in place, so pattern names the new folder afterwards. On failure
  // folder_ stays empty, which makes stop() return at once.
  char pattern[] = "/tmp/zq-e2e-peers-XXXXXX";
  if (!mkdtemp(pattern)) {
    problem_ = "no scratch folder";
    return;
  }
  folder_ = pattern;
  // squid drops its privileges and still has to find its folder.
  chmod(folder_.c_str(), 0755);

  const std::string site = folder_ + "/site";
  // The site has to exist first, since nginx is given its www and cgi-bin folders. The && skips
  // nginx when the site could not be laid out, and one nginx listens on both ports.
  started_ = prepare_site(setup) &&
             run("nginx_fcgiwrap.sh",
                 "start --dir " + quoted(folder_ + "/nginx") + " --root " +
                     quoted(site + "/www") + " --cgi-dir " + quoted(site + "/cgi-bin") +
                     " --port " + std::to_string(SERVER_PORT) + " --port " +
                     std::to_string(UPSTREAM_PORT) + " --query-file " +
                     quoted(folder_ + "/queries.txt"));
  if (started_ && setup.responder_stopped) {
    // nginx reaches the responder through this socket only.
    const std::string responder = folder_ + "/nginx/fcgiwrap.sock";
    // std::remove returns 0 only when the socket existed and was removed, so a socket that is not
    // there yet also counts as a failure.
    started_ = std::remove(responder.c_str()) == 0;
    if (!started_)
      problem_ = "the responder's socket could not be removed";
  }
  if (started_ && proxies_) {
    const std::string upstream = " --upstream-port " + std::to_string(UPSTREAM_PORT);
    // tinyproxy starts before squid, the && skips squid when tinyproxy failed, and both proxies
    // forward to nginx's UPSTREAM_PORT.
    started_ =
        run("tinyproxy.sh", "start --dir " + quoted(folder_ + "/tinyproxy") + " --port " +
                                std::to_string(TINYPROXY_PORT) + upstream) &&
        run("squid.sh", "start --dir " + quoted(folder_ + "/squid") + " --port " +
                            std::to_string(SQUID_PORT) + upstream +
                            (squid_defaults_ ? " --defaults" : ""));
  }
  // Stopping here means a failed object leaves nothing running. problem_ already holds a copy of
  // the scripts' log, so it survives the folder's removal.
  if (!started_)
    stop();
}

RankingServer::~RankingServer() {
  stop();
}

bool RankingServer::prepare_site(const ServerSetup &setup) {
  const std::string site = folder_ + "/site";
  if (!run("ranking_site.sh", quoted(site)))
    return false;
  const std::string marker = site + "/www/score/zq.txt";
  // Without a marker, the file that ranking_site.sh laid out is removed, so nginx answers 404 for
  // it.
  if (setup.marker)
    write_file(marker, std::string(setup.marker));
  else
    std::remove(marker.c_str());
  const std::string cgi = site + "/cgi-bin/rank_zq.cgi";
  // A refusal takes precedence over cgi_answers. With cgi_answers true and no refusal, the site
  // script's own CGI stays as it was laid out.
  if (setup.cgi_refusal) {
    // Up to its line end, which the CGI puts back.
    std::string refusal = setup.cgi_refusal;
    // Only the first line is kept, because the CGI prints the body with one line feed of its own
    // and counts it as length + 1. For example, "closed\n" is stored as "closed" and served as
    // "closed\n" with Content-Length 7.
    write_file(site + "/cgi-bin/refusal.txt", refusal.substr(0, refusal.find('\n')));
    write_file(cgi, std::string(REFUSING_CGI));
    chmod(cgi.c_str(), 0755);
  } else if (!setup.cgi_answers) {
    write_file(cgi, std::string(SILENT_CGI));
    chmod(cgi.c_str(), 0755);
  }
  return true;
}

bool RankingServer::stop() {
  if (folder_.empty())
    return true;
  bool ok = true;
  if (proxies_) {
    // Writing the run before "&& ok" makes every script run even after an earlier one failed; ok
    // only gathers the results.
    ok = run("squid.sh", "stop --dir " + quoted(folder_ + "/squid")) && ok;
    ok = run("tinyproxy.sh", "stop --dir " + quoted(folder_ + "/tinyproxy")) && ok;
  }
  ok = run("nginx_fcgiwrap.sh", "stop --dir " + quoted(folder_ + "/nginx")) && ok;
  // Run in a namespace of its own, this program may be the parent of the
  // peers that it outlived; their remains are collected here.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::error_code ignored;
  // The error_code form of remove_all does not throw, and a folder it cannot remove does not
  // change ok.
  std::filesystem::remove_all(folder_, ignored);
  // An empty folder_ makes any later stop() a no-op, so a failed constructor and the destructor
  // can both call it.
  folder_.clear();
  started_ = false;
  return ok;
}

std::string RankingServer::recorded_queries() const {
  return file_text(folder_ + "/queries.txt");
}

void RankingServer::forget_queries() const {
  std::remove((folder_ + "/queries.txt").c_str());
}

int RankingServer::marker_requests() const {
  // Any access-log line containing the marker's path counts. With no log, the text is empty and
  // the count is 0.
  std::istringstream log(file_text(folder_ + "/nginx/nginx-access.log"));
  int count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("/score/zq.txt") != std::string::npos)
      count++;
  return count;
}

bool RankingServer::run(const std::string &script, const std::string &arguments) {
  // Only the script's path and the log's path are quoted here; arguments are passed as given, so
  // callers quote their own paths.
  const std::string command = quoted(std::string(PEERS_DIR) + "/" + script) + " " +
                              arguments + " >>" + quoted(folder_ + "/scripts.log") +
                              " 2>&1";
  // std::system returns 0 only when the shell ran and the command exited with status 0.
  if (std::system(command.c_str()) == 0)
    return true;
  // Because the log is appended to, problem_ gets the output of every script run so far, not only
  // the failing one.
  problem_ +=
      script + " " + arguments + " failed:\n" + file_text(folder_ + "/scripts.log");
  return false;
}

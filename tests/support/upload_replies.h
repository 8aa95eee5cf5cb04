// Upload replies and what they must come to, for the exchange's tests and
// the registration sequence's. The error pages are written here by hand
// after the form each server documents for its default error pages (a
// <title> that begins with the status code and its reason), not copied from
// any server.
#pragma once

#include <string>
#include <vector>

struct UploadReplyRow {
  const char *what;
  std::string reply;
  // The registration failed: the dialog shows text 1122 and stays in its
  // input mode.
  bool failed;
  // The cause on the failure line after "HOST:PORT: "; empty for none.
  std::string line;
};

inline std::string nginx_page(const std::string &status) {
  return "<html>\r\n<head><title>" + status +
         "</title></head>\r\n<body>\r\n<center><h1>" + status +
         "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

inline std::string apache_page(const std::string &status, const std::string &reason,
                               const std::string &explanation) {
  return "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>" +
         status + "</title>\n</head><body>\n<h1>" + reason + "</h1>\n<p>" + explanation +
         "</p>\n<hr>\n<address>Apache Server at ranking.example Port 80</address>\n"
         "</body></html>\n";
}

// IIS's pages carry a style sheet in their head; this one is long enough
// that the page does not fit the 1024 bytes the sequence keeps of an
// upload's reply.
inline std::string iis_page(const std::string &title, const std::string &heading) {
  std::string style;
  for (const char *rule :
       {"body{margin:0;font-size:.7em;font-family:Verdana,Arial,Helvetica,sans-serif;"
        "background:#EEEEEE;}",
        "fieldset{padding:0 15px 10px 15px;}", "h1{font-size:2.4em;margin:0;color:#FFF;}",
        "h2{font-size:1.7em;margin:0;color:#CC0000;}",
        "h3{font-size:1.2em;margin:10px 0 0 0;color:#000000;}",
        "#header{width:96%;margin:0 0 0 0;padding:6px 2% 6px 2%;font-family:"
        "\"trebuchet MS\",Verdana,sans-serif;color:#FFF;background-color:#555555;}",
        "#content{margin:0 0 0 2%;position:relative;}",
        ".content-container{background:#FFF;width:96%;margin-top:8px;padding:10px;"
        "position:relative;}"})
    for (int copy = 0; copy < 2; copy++)
      style += std::string(rule) + "\r\n";
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\r\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=iso-8859-1\"/>\r\n"
         "<title>" +
         title + "</title>\r\n<style type=\"text/css\">\r\n<!--\r\n" + style +
         "-->\r\n</style>\r\n</head>\r\n<body>\r\n<div id=\"header\"><h1>Server "
         "Error</h1>"
         "</div>\r\n<div id=\"content\">\r\n<div "
         "class=\"content-container\"><fieldset>\r\n"
         "<h2>" +
         heading + "</h2>\r\n</fieldset></div>\r\n</div>\r\n</body>\r\n</html>\r\n";
}

// Direct (HTTP/0.9) replies: the reply is the body as it arrives.
inline std::vector<UploadReplyRow> upload_reply_rows() {
  return {
      {"nginx 500", nginx_page("500 Internal Server Error"), true,
       "upload: error page: 500 Internal Server Error"},
      {"nginx 502, the responder stopped", nginx_page("502 Bad Gateway"), true,
       "upload: error page: 502 Bad Gateway"},
      {"nginx 503", nginx_page("503 Service Temporarily Unavailable"), true,
       "upload: error page: 503 Service Temporarily Unavailable"},
      {"nginx 404", nginx_page("404 Not Found"), true,
       "upload: error page: 404 Not Found"},
      {"Apache 500",
       apache_page("500 Internal Server Error", "Internal Server Error",
                   "The server encountered an internal error or\nmisconfiguration and "
                   "was unable to complete\nyour request."),
       true, "upload: error page: 500 Internal Server Error"},
      {"Apache 502",
       apache_page("502 Proxy Error", "Proxy Error",
                   "The proxy server received an invalid\nresponse from an upstream "
                   "server."),
       true, "upload: error page: 502 Proxy Error"},
      {"Apache 503",
       apache_page("503 Service Unavailable", "Service Unavailable",
                   "The server is temporarily unable to service your\nrequest due to "
                   "maintenance downtime or capacity\nproblems. Please try again later."),
       true, "upload: error page: 503 Service Unavailable"},
      {"IIS 500, longer than the sequence keeps",
       iis_page("500 - Internal server error.", "500 - Internal server error."), true,
       "upload: error page: 500 - Internal server error."},
      {"IIS 502",
       iis_page("502 - Web server received an invalid response while acting as a "
                "gateway or proxy server.",
                "502 - Web server received an invalid response."),
       true,
       // The title as far as the line quotes it: 80 bytes.
       "upload: error page: 502 - Web server received an invalid response while "
       "acting as a gateway or proxy"},
      {"IIS 503", iis_page("503 - Service unavailable", "503 - Service unavailable"),
       true, "upload: error page: 503 - Service unavailable"},
      {"a status line before a refusal, sent to an HTTP/0.9 request",
       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\n"
       "*zq*02 registrations are closed\n",
       true, "upload: status: HTTP/1.1 503 Service Unavailable"},
      {"a refusal in the body after a status line of 200",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n*zq*03 the store failed\n",
       true, "upload: refused: *zq*03 the store failed"},
      {"registered", "*zq*00 registered as entry 7\n", false, ""},
      {"already registered", "*zq*00 already registered as entry 7\n", false, ""},
      {"registrations closed", "*zq*02 registrations are closed\n", true,
       "upload: refused: *zq*02 registrations are closed"},
      {"too many requests", "*zq*04 too many requests\n", true,
       "upload: refused: *zq*04 too many requests"},
      {"a server that answers OK", "OK", false, ""},
      {"an ordinary HTML page",
       "<!DOCTYPE html>\n<html><head><title>Thank you</title></head>\n<body><p>Your "
       "records arrived.</p></body></html>\n",
       false, ""},
      {"a page whose title only mentions a number",
       "<html><head><title>Top 500 times</title></head><body></body></html>\n", false,
       ""},
      {"the marker's start without two digits", "*zq*ok\n", false, ""},
      {"an empty reply", "", true, "receive: the connection closed with no reply"},
  };
}

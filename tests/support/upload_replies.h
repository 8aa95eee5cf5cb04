// Upload replies and what they must come to, for the exchange's tests on
// Linux and on the Windows layer and for the registration sequence's. The
// error pages are written here by hand after the form each server documents
// for its default error pages (a <title> with the status's reason phrase,
// with or without its code and the site's name), not copied from any
// server.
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

// The page that Windows' HTTP.sys sends when no application answers: the
// title is the reason phrase alone.
inline std::string http_sys_page(const std::string &reason, int code) {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\""
         "\"http://www.w3.org/TR/html4/strict.dtd\">\r\n<HTML><HEAD><TITLE>" +
         reason +
         "</TITLE>\r\n<META HTTP-EQUIV=\"Content-Type\" Content=\"text/html; "
         "charset=us-ascii\"></HEAD>\r\n<BODY><h2>" +
         reason + "</h2>\r\n<hr><p>HTTP Error " + std::to_string(code) + ". " + reason +
         ".</p>\r\n</BODY></HTML>\r\n";
}

// IIS's detailed error page, with the server's version and the sub-status
// in its title.
inline std::string iis_detailed_page(const std::string &title) {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\r\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n<title>" +
         title +
         "</title>\r\n<style type=\"text/css\">\r\n<!--\r\nbody{margin:0;font-size:.7em;}"
         "\r\n-->\r\n</style>\r\n</head>\r\n<body>\r\n<div id=\"content\">\r\n<h3>HTTP "
         "Error 500.19 - Internal Server Error</h3>\r\n<h4>The requested page cannot be "
         "accessed because the related configuration data for the page is invalid."
         "</h4>\r\n</div>\r\n</body>\r\n</html>\r\n";
}

// Tomcat's error report: "HTTP Status", the code, an en dash and the reason.
inline std::string tomcat_page(const std::string &code, const std::string &reason) {
  const std::string title = "HTTP Status " + code + " \xE2\x80\x93 " + reason;
  return "<!doctype html><html lang=\"en\"><head><title>" + title +
         "</title><style type=\"text/css\">body {font-family:Tahoma,Arial,sans-serif;} "
         "h1 {font-size:22px;}</style></head><body><h1>" +
         title +
         "</h1><hr class=\"line\" /><p><b>Type</b> Exception Report</p></body></html>";
}

// Python's http.server: the title says only "Error response", the body
// gives the code.
inline std::string python_page(const std::string &code, const std::string &message) {
  return "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta "
         "charset=\"utf-8\">\n        <title>Error response</title>\n    </head>\n    "
         "<body>\n        <h1>Error response</h1>\n        <p>Error code: " +
         code + "</p>\n        <p>Message: " + message + ".</p>\n    </body>\n</html>\n";
}

// A CDN's page: the site's name, a bar, the code and the reason.
inline std::string cdn_page(const std::string &title) {
  return "<!DOCTYPE html>\n<!--[if lt IE 7]> <html class=\"no-js ie6 oldie\" "
         "lang=\"en-US\"> <![endif]-->\n<html class=\"no-js\" lang=\"en-US\">\n<head>\n"
         "<title>" +
         title +
         "</title>\n<meta charset=\"UTF-8\" />\n</head>\n<body>\n<h1>Bad gateway</h1>\n"
         "</body>\n</html>\n";
}

// An HTML page whose <head> holds bytes of style before its title.
inline std::string page_with_long_head(size_t style_bytes, const std::string &title) {
  std::string style;
  while (style.size() < style_bytes)
    style += ".row{margin:0 0 4px 0;padding:2px 8px;border-bottom:1px solid #ccc;}\n";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<style>\n" + style +
         "</style>\n<title>" + title + "</title></head>\n<body><p>" + title +
         "</p></body></html>\n";
}

// An ordinary page of the site, titled as it likes.
inline std::string site_page(const std::string &title) {
  return "<!DOCTYPE html>\n<html><head><title>" + title +
         "</title></head>\n<body><p>Your records arrived.</p></body></html>\n";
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
      {"nginx 400", nginx_page("400 Bad Request"), true,
       "upload: error page: 400 Bad Request"},
      {"HTTP.sys 503, the reason alone", http_sys_page("Service Unavailable", 503), true,
       "upload: error page: Service Unavailable"},
      {"IIS detailed error",
       iis_detailed_page("IIS 10.0 Detailed Error - 500.19 - Internal Server Error"),
       true,
       "upload: error page: IIS 10.0 Detailed Error - 500.19 - Internal Server Error"},
      {"Tomcat 500", tomcat_page("500", "Internal Server Error"), true,
       "upload: error page: HTTP Status 500 ??? Internal Server Error"},
      {"Python's error response", python_page("503", "Service Unavailable"), true,
       "upload: error page: Error response"},
      {"a CDN's 502", cdn_page("example.org | 502: Bad gateway"), true,
       "upload: error page: example.org | 502: Bad gateway"},
      {"nginx 502 after a UTF-8 byte order mark",
       "\xEF\xBB\xBF" + nginx_page("502 Bad Gateway"), true,
       "upload: error page: 502 Bad Gateway"},
      {"a 503 page whose title comes after 2 KB of head",
       page_with_long_head(2048, "503 Service Unavailable"), true,
       "upload: error page: 503 Service Unavailable"},
      {"the reason alone, the site's name after it",
       site_page("Service Unavailable - ranking.example"), true,
       "upload: error page: Service Unavailable - ranking.example"},
      {"the site's name, then the code and the reason",
       site_page("ranking.example: 404 Not Found"), true,
       "upload: error page: ranking.example: 404 Not Found"},
      {"an ordinary page titled with a number first", site_page("500 best times of 2027"),
       false, ""},
      {"an ordinary page titled with points", site_page("404 points! Thank you"), false,
       ""},
      {"an ordinary page whose title holds a reason's words", site_page("Gone fishing"),
       false, ""},
      {"a page titled like Python's without a failing code", python_page("none", "OK"),
       false, ""},
  };
}

// Answering a FastCGI request (libfcgi): the reply with its head, the
// request's parameters, and the end of a request once its reply is
// written.
#pragma once

#include <fcgiapp.h>

#include <string>

// One request's reply: status, a type and the body, with its length.
void reply(FCGX_Request &request, int status, const char *reason_phrase,
           const char *content_type, const std::string &body);
// One line of plain text.
void reply_text(FCGX_Request &request, int status, const char *reason_phrase,
                const std::string &line);
// An HTML page, 200.
void reply_page(FCGX_Request &request, const std::string &page);

// A parameter of the request, "" when it has none.
std::string parameter(FCGX_Request &request, const char *name);

// Reads the request's input to its end and detaches the request, so that
// its connection is closed at once; false when the input was too long.
bool read_input_through(FCGX_Request &request);

// Ends a request whose reply is written.
void finish(FCGX_Request &request);

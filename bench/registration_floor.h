// What no registration can do without, done directly on POSIX: the
// identity file written, flushed and renamed into place, the record file
// read, and two blocking socket exchanges with the sequence's requests.
#pragma once

#include <string>

// One registration's floor against the HTTP server on 127.0.0.1:port, in
// the current folder (which holds "zq.sav"); upload_request is the request
// line that the sequence sent. Returns the reply bytes of both exchanges.
long floor_registration(int port, const std::string &upload_request);

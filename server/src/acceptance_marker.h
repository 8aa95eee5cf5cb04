// The acceptance marker (MARKER_PATH, ranking_protocol.h): the program
// fetches it before it uploads, and goes on only when it begins with
// ACCEPTED_MARKER. The ranking CGI
// reads the same file, so that closing the marker also closes the CGI.
#pragma once

#include "files/ranking_protocol.h"

#include <string>

// Whether the marker in score_dir says that registrations are open. A
// missing or unreadable marker means closed.
bool registrations_open(const std::string &score_dir);

// Writes the marker in score_dir for open or closed, replacing it whole; its
// temporary copy is made in work_dir.
bool set_registrations_open(const std::string &score_dir, const std::string &work_dir,
                            bool open, std::string &error);

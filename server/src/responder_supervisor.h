// --restart: the process started stays a supervisor that serves nothing
// and runs the responder in child processes.
#pragma once

// Returns in each new child process; the supervisor itself stays here until
// it is ended.
void serve_in_children();

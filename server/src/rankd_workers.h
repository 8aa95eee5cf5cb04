// zq-rankd's workers: the threads that accept requests on the listening
// socket and answer them.
#pragma once

// Starts this many workers on the listening socket and waits for them; they
// never end.
void run_workers(int count, int listen_socket);

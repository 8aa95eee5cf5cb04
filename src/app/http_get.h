// The program's HTTP GET: one exchange (net/http_exchange.h) as the launch
// options say, direct or through a proxy, logged or not.
#pragma once

#include "net/http_exchange.h"

#include <cstdint>

// The head of the last reply that http_get received: what the registration
// judges a reply by (net/reply_judgement.h).
extern ReplyHead reply_head;

// http_exchange with launch_options.proxy_mode and launch_options.log_exchange,
// the reply's head going to reply_head. The buffer, the host, the port, the
// target and the result are as http_exchange has them.
int32_t http_get(char *buffer, int32_t buffer_size, const char *host, int32_t port,
                 const char *target);

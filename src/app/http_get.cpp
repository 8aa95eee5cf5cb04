// The program's HTTP GET over the launch options.
#include "app/http_get.h"

#include "app/launch_options.h"

ReplyHead reply_head;

int32_t http_get(char *buffer, int32_t buffer_size, const char *host, int32_t port,
                 const char *target) {
  // The options are read from launch_options on every call, so each GET follows the launch options
  // as they stand at that moment.
  const ExchangeOptions options = {launch_options.proxy_mode,
                                   launch_options.log_exchange};
  return http_exchange(options, reply_head, buffer, buffer_size, host, port, target);
}

// The registration endpoint's replies. Each is one line of plain text that
// begins with the reply marker "*zq*" and a two-digit code, the same form
// as the acceptance marker's "*zq*00", so that the program tells a refusal
// from a registration whatever carried the reply (HTTP/0.9, a proxy, a
// status line or none). The HTTP status goes beside it:
//   *zq*00 registered as entry N           200
//   *zq*00 already registered as entry N   200  (a retried upload)
//   *zq*01 <reason>                        400  malformed registration
//   *zq*02 registrations are closed        503
//   *zq*03 the store failed                500
//   *zq*04 too many requests               429  (the web server's rate limit)
//   *zq*05 only GET is answered            405
// The table is documented in server/README.md.
#pragma once

constexpr const char REPLY_REGISTERED[] = "*zq*00 registered as entry ";
constexpr const char REPLY_ALREADY_REGISTERED[] = "*zq*00 already registered as entry ";
// Followed by the reason, such as "name is 1 bytes, not 2 to 15".
constexpr const char REPLY_MALFORMED[] = "*zq*01 ";
constexpr const char REPLY_CLOSED[] = "*zq*02 registrations are closed";
constexpr const char REPLY_STORE_FAILED[] = "*zq*03 the store failed";
constexpr const char REPLY_TOO_MANY_REQUESTS[] = "*zq*04 too many requests";
constexpr const char REPLY_NOT_GET[] = "*zq*05 only GET is answered";

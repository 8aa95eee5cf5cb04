// Reading the queries of the pages that zq-rankd makes per request:
//   /score/list?record=R&page=P   R from 1 to 3, P from 1 on (default 1)
//   /score/find?name=N            N form-encoded ("+" a space, "%XX" a byte)
// Anything else is refused.
#pragma once

#include <cstdint>
#include <string>

constexpr size_t MAX_FIND_NAME_BYTES = 256;

// A positive decimal number of at most 9 digits without leading zeros, else -1.
int64_t small_number(const std::string &text);

// "record=R&page=P" or "record=R": the record's slot (0 to 2) and the page.
bool read_list_query(const std::string &query, int &slot, int64_t &page);

// "name=N": the name as typed (its bytes, at most MAX_FIND_NAME_BYTES).
bool read_find_query(const std::string &query, std::string &typed);

// The rows the two stores read, filled the same way from either engine's
// result. A Row gives one result row's columns by 0-based index:
//   number(column)  an integer column
//   text(column)    a text column (a time, a stamp, an address)
//   bytes(column)   a column of code page 932 bytes (a name, a comment, a block)
// Each filler takes the columns in the order its query selects them, which
// both stores' queries keep.
#pragma once

#include "registration_store.h"

#include <cstring>
#include <string>
#include <vector>

// id, name, comment, stamp, value. The rank follows from the entry before:
// equal values share its rank; the first has ahead + 1 and any other its
// place in the ranking (offset is the first entry's 0-based position).
template <typename Row>
void add_ranked_entry(const Row &row, int64_t ahead, int64_t offset,
                      std::vector<RankedEntry> &entries) {
  RankedEntry e;
  e.id = row.number(0);
  e.name = row.bytes(1);
  e.comment = row.bytes(2);
  e.stamp = row.text(3);
  e.value = (uint32_t)row.number(4);
  if (entries.empty()) {
    e.rank = ahead + 1;
  } else {
    const RankedEntry &before = entries.back();
    e.rank = before.value == e.value ? before.rank : offset + (int64_t)entries.size() + 1;
  }
  entries.push_back(std::move(e));
}

// id, received_at, remote_address, block. Stored blocks passed the check
// when they came in; they are read the same way.
template <typename Row>
void add_stored_registration(const Row &row, std::vector<StoredRegistration> &rows) {
  StoredRegistration s;
  s.id = row.number(0);
  s.received_at = row.text(1);
  s.remote_address = row.text(2);
  std::string block = row.bytes(3);
  RankingBlockBytes bytes{};
  if (block.size() == bytes.size())
    memcpy(bytes.data(), block.data(), bytes.size());
  check_ranking_block(bytes, s.registration);
  rows.push_back(std::move(s));
}

// The records slot by slot, from column first on.
template <typename Row>
std::array<uint32_t, RECORD_SLOT_COUNT> records_from(const Row &row, int first) {
  std::array<uint32_t, RECORD_SLOT_COUNT> records;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    records[(size_t)slot] = (uint32_t)row.number(first + slot);
  return records;
}

// id, received_at, stamp, comment, then the records.
template <typename Row>
void add_player_registration(const Row &row, std::vector<PlayerRegistration> &rows) {
  rows.push_back(
      {row.number(0), row.text(1), row.text(2), row.bytes(3), records_from(row, 4)});
}

// id, received_at, name, comment, stamp, the records, then the improved
// slots' bits.
template <typename Row>
void add_record_improvement(const Row &row, std::vector<RecordImprovement> &rows) {
  rows.push_back({row.number(0), row.text(1), row.bytes(2), row.bytes(3), row.text(4),
                  records_from(row, 5), (unsigned)row.number(5 + RECORD_SLOT_COUNT)});
}

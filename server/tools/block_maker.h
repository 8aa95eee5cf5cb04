// Ranking blocks made from their fields, for the service's tests (a bad case
// patches a good one) and for zq-make-block, which the shell tests, the
// fuzz seeds and the benchmark call.
#pragma once

#include "registration.h"

#include <array>
#include <cstdint>
#include <string>

struct BlockFields {
  std::string stamp = "98b031405090fa0002a";
  std::string name = "zq";
  std::string comment = "hello";
  std::array<uint32_t, RECORD_SLOT_COUNT> records = {1000, 2000, 3000};
  // The details 0x10+i, 0x20+i, 0x30+i; all zero when false.
  bool patterned_details = true;
};

// The block for fields. The name and the comment are cut only by their
// fields' sizes, so that a 16-byte name fills its field without a NUL.
RankingBlockBytes make_block(const BlockFields &fields = BlockFields());

// The block as "%XX" for each byte, upper case.
std::string encoded_block(const RankingBlockBytes &block);

// REGISTRATION_QUERY_PREFIX and the encoded block.
std::string registration_query(const RankingBlockBytes &block);

// The fields of registration number index of a run of distinct ones that
// the service takes, each a new row: the name "wrk" and six digits, the
// comment "bench", zero details, the records index % 90000 + 1000, 0, 0, and
// a stamp of 31 December 2025 12:00 whose minute, second, milliseconds and
// number count index. Distinct for every index below RUN_REGISTRATIONS.
constexpr uint64_t RUN_REGISTRATIONS = 60ull * 60 * 1000 * (STAMP_NUMBER_MASK + 1);
BlockFields run_registration(uint64_t index);

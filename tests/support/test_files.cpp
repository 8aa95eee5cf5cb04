/*
 * Gives tests a fresh scratch folder as the working directory for their lifetime, small helpers
 * that write and read whole files in binary, and a builder for a well-formed record file image.
 * The builder lays out little-endian words and dwords through put_word and put_dword, so its bytes
 * are the same on any host.
 */
#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::error_code error;
  // Kept so the destructor can step back into it before removing the scratch folder.
  previous_ = fs::current_path(error).string();
  // A fresh folder of a random name under the system's temporary folder;
  // create_directory fails on a name that is taken, and another is tried.
  std::random_device seed;
  // Two 32-bit draws are combined into one 64-bit seed.
  std::mt19937_64 random(((uint64_t)seed() << 32) ^ seed());
  fs::path base = fs::temp_directory_path(error);
  for (int attempt = 0; attempt < 100 && path_.empty(); attempt++) {
    // The modulus keeps the suffix to at most twelve decimal digits.
    fs::path candidate =
        base / ("zq-test-" + std::to_string(random() % 1000000000000ULL));
    if (fs::create_directory(candidate, error))
      path_ = candidate.string();
  }
  if (path_.empty())
    abort();
  fs::permissions(path_, fs::perms::owner_all, error);
  // A successful call clears error, so only this step decides the abort below.
  fs::current_path(path_, error);
  if (error)
    abort();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  // The folder is left first so that it is not the working directory while it is removed.
  fs::current_path(previous_, error);
  if (error)
    abort();
  fs::remove_all(path_, error);
}

void write_file(const std::string &name, const Bytes &bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

void write_file(const std::string &name, const std::string &text) {
  write_file(name, Bytes(text.begin(), text.end()));
}

Bytes read_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string &name) {
  std::error_code error;
  return fs::exists(name, error);
}

void put_word(Bytes &bytes, int offset, unsigned value) {
  // Low byte first: 0x1234 gives 0x34 then 0x12.
  bytes[offset] = (unsigned char)(value & 0xff);
  bytes[offset + 1] = (unsigned char)((value >> 8) & 0xff);
}

void put_dword(Bytes &bytes, int offset, unsigned long value) {
  // Low half first: 1000 (0x3E8) gives E8 03 00 00.
  put_word(bytes, offset, (unsigned)(value & 0xffff));
  put_word(bytes, offset + 2, (unsigned)((value >> 16) & 0xffff));
}

Bytes good_record_file() {
  Bytes b(844, 0);
  put_dword(b, 0, 0x31415926);
  const unsigned long values[3] = {1000, 2000, 3000};
  for (int slot = 0; slot < 3; slot++) {
    // Slots are 204 bytes apart, at offsets 8, 212 and 416; slot 1's sixteen bytes run 0x20 to
    // 0x2F.
    int at = 8 + 204 * slot;
    put_dword(b, at, values[slot]);
    for (int i = 0; i < 16; i++)
      b[at + 4 + i] = (unsigned char)(0x10 * (slot + 1) + i);
  }
  put_dword(b, 820, 42);
  const unsigned time[8] = {1998, 11, 2, 3, 14, 5, 9, 250};
  for (int i = 0; i < 8; i++)
    put_word(b, 824 + 2 * i, time[i]);
  put_word(b, 840, 3415);
  put_word(b, 842, 3526);
  return b;
}

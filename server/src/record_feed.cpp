// Rendering the feed of new records.
#include "record_feed.h"

#include "player_page.h"
#include "ranking_page.h"

namespace {

constexpr const char FEED_TITLE[] = "ZQ タイムアタック 新記録";
constexpr const char ATOM_NAMESPACE[] = "http://www.w3.org/2005/Atom";
constexpr int UUID_BYTES = 16;
// The entry number fills the last 6 bytes, so ids below 2^48 are kept whole and higher bits are
// dropped.
constexpr int ENTRY_ID_BYTES = 6; // the registration's id, in the last 48 bits

// "YYYY-MM-DD hh:mm:ss" (UTC, as the store keeps it) as an RFC 3339 time.
std::string atom_time(const std::string &received_at) {
  // Replaces the space at index 10 with 'T' and appends 'Z'. A string shorter than 11 characters
  // only gains the 'Z'.
  std::string t = received_at;
  if (t.size() >= 11)
    t[10] = 'T';
  return t + "Z";
}

std::string atom_time(time_t t) {
  struct tm utc;
  gmtime_r(&t, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The records that a registration improved, "記録 1 1200、記録 3 45".
std::string improved_records(const RecordImprovement &r) {
  // improved is a bitmask where bit slot means that slot improved. For example, 0b101 lists slots
  // 0 and 2 with their values, joined by "、".
  std::string text;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    if (r.improved & (1u << slot))
      text += (text.empty() ? "" : "、") + record_title(slot) + " " +
              std::to_string(r.records[(size_t)slot]);
  return text;
}

} // namespace

std::string feed_id(const std::string &feed_key, int64_t entry) {
  unsigned char b[UUID_BYTES] = {};
  // Reads the key as hex pairs, at most 16 bytes. A shorter key leaves the remaining bytes zero.
  for (int i = 0; i < UUID_BYTES && (size_t)(2 * i + 1) < feed_key.size(); i++)
    b[i] = (unsigned char)(hex_value(feed_key[(size_t)(2 * i)]) << 4 |
                           hex_value(feed_key[(size_t)(2 * i + 1)]));
  for (int i = 0; i < ENTRY_ID_BYTES; i++)
    b[UUID_BYTES - 1 - i] ^= (unsigned char)(entry >> (8 * i));
  // The version (4: random, the feed; 8: custom, an entry) and the variant.
  b[6] = (unsigned char)((b[6] & 0x0F) | (entry == 0 ? 0x40 : 0x80));
  b[8] = (unsigned char)((b[8] & 0x3F) | 0x80);
  std::string id = "urn:uuid:";
  char digits[3];
  for (int i = 0; i < UUID_BYTES; i++) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      id += '-';
    snprintf(digits, sizeof(digits), "%02x", b[i]);
    id += digits;
  }
  return id;
}

std::string render_record_feed(const PageSnapshot &snapshot, time_t generated_at) {
  const std::vector<RecordImprovement> &entries = snapshot.improvements;
  // The feed's updated time is the first listed improvement's receipt time, or the generation time
  // when there are none.
  std::string updated =
      entries.empty() ? atom_time(generated_at) : atom_time(entries.front().received_at);
  std::string feed =
      std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"") +
      ATOM_NAMESPACE + "\" xml:lang=\"ja\">\n<title>" + FEED_TITLE +
      "</title>\n<subtitle>自己ベストを更新した新しい登録 " +
      std::to_string(FEED_ENTRIES) + " 件(小さいほど上位)</subtitle>\n<id>" +
      feed_id(snapshot.feed_key, 0) + "</id>\n<updated>" + updated +
      "</updated>\n<author><name>" + PAGE_TITLE +
      "</name></author>\n<link rel=\"self\" type=\"application/atom+xml\" href=\"" +
      RECORD_FEED_FILE_NAME +
      "\"/>\n<link rel=\"alternate\" type=\"text/html\" href=\"./\"/>\n"
      "<generator>zq-rankd</generator>\n";
  for (const RecordImprovement &r : entries) {
    std::string name = cp932_to_utf8(r.name);
    std::string records = improved_records(r);
    std::string summary = name + " が自己ベストを更新: " + records + "(記録の日時 " +
                          stamp_display(r.stamp) + ")";
    std::string comment = cp932_to_utf8(r.comment);
    if (!comment.empty())
      summary += "。コメント: " + comment;
    // published and updated are both the registration's receipt time. The link is built from the
    // stored name, and title and summary are escaped.
    feed += "<entry>\n<title>" + html_escape(name + ": " + records) + "</title>\n<id>" +
            feed_id(snapshot.feed_key, r.id) + "</id>\n<published>" +
            atom_time(r.received_at) + "</published>\n<updated>" +
            atom_time(r.received_at) +
            "</updated>\n<link rel=\"alternate\" "
            "type=\"text/html\" href=\"" +
            html_escape(player_address(r.name)) + "\"/>\n<summary>" +
            html_escape(summary) + "</summary>\n</entry>\n";
  }
  return feed + "</feed>\n";
}

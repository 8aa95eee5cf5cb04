// The feed of new records, /score/feed.atom: an Atom feed (RFC 4287) of the
// newest FEED_ENTRIES registrations that improved their name's best time of
// a record, newest first, each linking to the name's page. The page writer
// writes it with the ranking page (write_ranking_files), from the same
// snapshot, and replaces it the same way: a reader gets a whole file.
//
// Ids are urn:uuid IRIs made from the store's feed key (made once per
// store): the feed's is the key as a version 4 UUID, an entry's the key
// with the registration's id mixed into its last 48 bits, as a version 8
// (custom) UUID; so they stay the same across rewrites, front ends and
// restarts. Links are relative to the feed's own address (/score/), since
// the service is not told its host name.
//
// Every player's text is converted from code page 932 and escaped for XML;
// the conversion turns control characters into U+FFFD, so no character
// that XML forbids can appear.
#pragma once

#include "registration_store.h"

#include <ctime>
#include <string>

constexpr const char RECORD_FEED_FILE_NAME[] = "feed.atom";

std::string render_record_feed(const PageSnapshot &snapshot, time_t generated_at);

// "urn:uuid:..." for the feed (entry 0) or for one registration's entry.
std::string feed_id(const std::string &feed_key, int64_t entry);

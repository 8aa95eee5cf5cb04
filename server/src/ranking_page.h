// The ranking pages, in Japanese, as UTF-8 HTML, and the same data as JSON:
//   /score/index.html    the top PAGE_ENTRIES of each record, the counts and a
//                        search form; written by write_ranking_files
//   /score/ranking.json  the same, for other tools, and "changes": the store's
//                        change counter that both show; written after the page
//   /score/list?record=R&page=P   further pages of one record (made per request)
//   /score/find?name=N            one name's rank in each record (per request)
//
// The records are the game's time-attack values: lower is better, and 0
// means no time for that record. They are shown as the numbers the game
// stored; the page does not guess their unit. Each table lists every name's
// best registration for that record.
#pragma once

#include "atomic_file.h"
#include "cp932_text.h"
#include "registration_store.h"
#include "web_escaping.h"

#include <string>
#include <string_view>

constexpr const char RANKING_PAGE_FILE_NAME[] = "index.html";
constexpr const char RANKING_JSON_FILE_NAME[] = "ranking.json";
constexpr int PAGE_ENTRIES = 100; // entries per table and page
constexpr const char PAGE_TITLE[] = "ZQ タイムアタック ランキング";

// The time a page was made, for its count line: Japan time,
// "YYYY/MM/DD hh:mm:ss".
std::string page_time_display(time_t t);

// What every page shares: the head up to and including <main> (the title,
// the viewport for phones and the style, with more_style added to it: CSS
// without "<", ">" or "&", so that the page reads as plain markup), its end,
// the search form, a record's heading and the address of a list page.
std::string page_head(std::string_view title, std::string_view more_style = "");
extern const char PAGE_END[];
extern const char FIND_FORM[];
std::string record_title(int slot);
std::string list_link(int slot, int64_t page); // escaped for an attribute

std::string render_ranking_page(const PageSnapshot &snapshot, time_t generated_at);
std::string render_ranking_json(const PageSnapshot &snapshot, time_t generated_at);

// Page `page` (1-based) of record slot's ranking.
std::string render_list_page(int slot, int64_t page,
                             const std::vector<RankedEntry> &entries, bool more);

// A name's standing, for the name as typed (UTF-8); standing is nullptr
// when the name is not in the store.
std::string render_name_page(std::string_view typed_name, const NameStanding *standing);

// Writes the page, ranking.json and the feed of new records in score_dir from one
// snapshot of the store, with their temporary copies in work_dir. changes: the store's
// change counter that they show.
bool write_ranking_files(RegistrationStore &store, const std::string &work_dir,
                         const std::string &score_dir, int64_t &changes,
                         std::string &error);

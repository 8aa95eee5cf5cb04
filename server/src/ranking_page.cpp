// Rendering and replacing the ranking pages.
#include "ranking_page.h"

#include "acceptance_marker.h"
#include "player_page.h"
#include "record_feed.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int JAPAN_UTC_OFFSET_SECONDS = 9 * 3600;

} // namespace

// Builds the head every page shares. The title is escaped here, so callers pass it raw. more_style
// is pasted unescaped inside the style element. The text ends just after the opening main tag,
// which PAGE_END closes.
std::string page_head(std::string_view title, std::string_view more_style) {
  std::string head = R"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";
  head += html_escape(title);
  head += R"(</title>
<style>
body { margin: 0; background: #f3f4f7; color: #1c2230; line-height: 1.6;
  font-family: system-ui, "Hiragino Kaku Gothic ProN", "Noto Sans CJK JP", "IPAGothic", sans-serif; }
main { max-width: 60em; margin: 0 auto; padding: 0.8em 1.2em 2em; }
h1 { font-size: 1.6em; margin: 0.4em 0; }
h2 { font-size: 1.25em; margin: 1.6em 0 0.5em; padding-left: 0.5em; border-left: 0.3em solid #2f6db5; }
p.summary { color: #454d5e; margin: 0.3em 0 1em; }
p.closed { margin: 0.6em 0; padding: 0.5em 0.8em; background: #fdecea; border-left: 0.3em solid #c62828; font-weight: 600; }
form.find { display: flex; flex-wrap: wrap; gap: 0.5em; align-items: center; margin: 1em 0; }
form.find input { font-size: 1em; padding: 0.35em 0.5em; min-width: 12em; flex: 1 1 12em; max-width: 20em; }
form.find button { font-size: 1em; padding: 0.35em 1em; }
div.scroll { overflow-x: auto; background: #fff; border-radius: 0.4em; box-shadow: 0 1px 3px rgba(0, 0, 0, 0.12); }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 0.45em 0.7em; border-bottom: 1px solid #e1e4ea; text-align: left; white-space: nowrap; }
th { background: #e9eef6; font-weight: 600; font-size: 0.92em; }
td.rank, td.value { text-align: right; font-variant-numeric: tabular-nums; }
td.rank { font-weight: 600; }
td.stamp { font-variant-numeric: tabular-nums; color: #454d5e; }
td.comment { white-space: normal; min-width: 8em; overflow-wrap: anywhere; }
p.more, p.nav { margin: 0.6em 0; }
a { color: #1f5aa6; }
footer { margin-top: 2em; font-size: 0.9em; color: #5b6374; }
@media (max-width: 40em) {
  main { padding: 0.5em 0.6em 1.5em; }
  h1 { font-size: 1.3em; }
  th, td { padding: 0.35em 0.45em; font-size: 0.92em; }
  td.stamp { font-size: 0.85em; }
}
)";
  // The added CSS comes after the shared rules, so an added rule wins over a shared rule of the
  // same specificity.
  head += more_style;
  head += R"(</style>
</head>
<body>
<main>
)";
  return head;
}

// Closes the main, body and html elements that page_head opens; each page renderer appends it
// last.
const char PAGE_END[] = "</main>\n</body>\n</html>\n";

// The relative action "find" sends a GET to the address beside the current page, with the typed
// text as the name parameter. The 64-character maxlength is enforced by the browser only.
const char FIND_FORM[] =
    "<form class=\"find\" action=\"find\" method=\"get\">"
    "<label for=\"name\">名前で順位を探す</label>"
    "<input id=\"name\" type=\"search\" name=\"name\" maxlength=\"64\">"
    "<button type=\"submit\">検索</button></form>\n";

// Slots are 0-based but headings count from 1, so slot 0 is titled "記録 1".
std::string record_title(int slot) {
  return "記録 " + std::to_string(slot + 1);
}

namespace {

// One record's table, or a line saying that nobody has a time there.
std::string ranking_table(const std::vector<RankedEntry> &entries) {
  // An empty vector gives a sentence instead of an empty table.
  if (entries.empty())
    return "<p>まだ記録がありません。</p>\n";
  std::string t = "<div class=\"scroll\"><table>\n<thead><tr><th>順位</th><th>名前</th>"
                  "<th>タイム</th><th>日時</th><th>コメント</th></tr></thead>\n<tbody>\n";
  for (const RankedEntry &e : entries) {
    // Each row keeps the raw stamp in the cell's title attribute and shows the display form as the
    // text. The comment is converted from code page 932 before escaping, and the value is printed
    // as the stored number.
    t += "<tr><td class=\"rank\">" + std::to_string(e.rank) + "</td><td class=\"name\">" +
         player_link(e.name) + "</td><td class=\"value\">" + std::to_string(e.value) +
         "</td><td class=\"stamp\" title=\"" + html_escape(e.stamp) + "\">" +
         html_escape(stamp_display(e.stamp)) + "</td><td class=\"comment\">" +
         html_escape(cp932_to_utf8(e.comment)) + "</td></tr>\n";
  }
  return t + "</tbody>\n</table></div>\n";
}

} // namespace

// The result is placed inside href attributes, hence "&amp;". Slot 0, page 2 gives
// "list?record=1&amp;page=2".
std::string list_link(int slot, int64_t page) {
  return "list?record=" + std::to_string(slot + 1) + "&amp;page=" + std::to_string(page);
}

namespace {

// Name and comment are converted to UTF-8, then JSON-escaped. Both the raw stamp and its ISO form
// are given, and time is the bare stored number.
std::string json_entry(const RankedEntry &e) {
  return "{\"rank\":" + std::to_string(e.rank) + ",\"name\":\"" +
         json_escape(cp932_to_utf8(e.name)) + "\",\"comment\":\"" +
         json_escape(cp932_to_utf8(e.comment)) +
         "\",\"time\":" + std::to_string(e.value) + ",\"stamp\":\"" +
         json_escape(e.stamp) + "\",\"date_time\":\"" + stamp_iso(e.stamp) + "\"}";
}

} // namespace

// Adding the fixed offset before gmtime_r yields Japan's wall clock whatever TZ the process has.
// For example, t = 0 becomes 32400 and prints "1970/01/01 09:00:00".
std::string page_time_display(time_t t) {
  t += JAPAN_UTC_OFFSET_SECONDS;
  struct tm japan;
  gmtime_r(&t, &japan);
  char text[32];
  strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &japan);
  return text;
}

std::string render_ranking_page(const PageSnapshot &snapshot, time_t generated_at) {
  std::string page = page_head(PAGE_TITLE);
  page += std::string("<h1>") + PAGE_TITLE + "</h1>\n";
  // The closed notice is added only when the snapshot says registrations are closed; the tables
  // follow either way.
  if (!snapshot.registrations_open)
    page += "<p class=\"closed\" role=\"status\">現在、登録の受け付けを停止しています。"
            "ランキングはこのまま見られます。</p>\n";
  page += "<p class=\"summary\">登録 " + std::to_string(snapshot.totals.registrations) +
          " 件、" + std::to_string(snapshot.totals.names) +
          " 名。記録ごとに各名前のベストタイムを載せています(小さいほど上位)。更新 " +
          page_time_display(generated_at) + "(日本時間)</p>\n";
  page += FIND_FORM;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    page += "<section>\n<h2 id=\"record" + std::to_string(slot + 1) + "\">" +
            record_title(slot) + "</h2>\n";
    page += ranking_table(snapshot.rankings[slot]);
    // more[slot] is set only when the snapshot found a row beyond the limit. The link then goes to
    // list page 2, labelled with the first rank it holds, PAGE_ENTRIES + 1, i.e. 101.
    if (snapshot.more[slot])
      page += "<p class=\"more\"><a href=\"" + list_link(slot, 2) + "\">" +
              std::to_string(PAGE_ENTRIES + 1) + " 位から先を見る</a></p>\n";
    page += "</section>\n";
  }
  page += "<footer>同じ内容の JSON: <a href=\"ranking.json\">ranking.json</a></footer>\n";
  return page + PAGE_END;
}

// Times here are UTC with a Z, unlike the page's Japan time. Both come from the same generated_at,
// so they name the same moment. "changes" appears only in the JSON.
std::string render_ranking_json(const PageSnapshot &snapshot, time_t generated_at) {
  char when[32];
  struct tm utc;
  gmtime_r(&generated_at, &utc);
  strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string json =
      std::string("{\"generated_at\":\"") + when +
      "\",\"registrations\":" + std::to_string(snapshot.totals.registrations) +
      ",\"names\":" + std::to_string(snapshot.totals.names) +
      ",\"changes\":" + std::to_string(snapshot.totals.changes) +
      ",\"registrations_open\":" + (snapshot.registrations_open ? "true" : "false") +
      ",\"records\":[";
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    // A comma goes before every record object except the first.
    json += std::string(slot ? "," : "") + "{\"record\":" + std::to_string(slot + 1) +
            ",\"more\":" + (snapshot.more[slot] ? "true" : "false") + ",\"entries\":[";
    // first keeps commas strictly between entries: none before the first and none after the last.
    bool first = true;
    for (const RankedEntry &e : snapshot.rankings[slot]) {
      if (!first)
        json += ',';
      json += json_entry(e);
      first = false;
    }
    json += "]}";
  }
  return json + "]}\n";
}

// The caller supplies the rows and whether more follow; this function only renders. The title's
// first rank is (page - 1) * PAGE_ENTRIES + 1, so page 3 gives 201.
std::string render_list_page(int slot, int64_t page,
                             const std::vector<RankedEntry> &entries, bool more) {
  std::string title = record_title(slot) + " " +
                      std::to_string((page - 1) * PAGE_ENTRIES + 1) + " 位から";
  std::string out = page_head(title + " - " + PAGE_TITLE);
  out += "<h1>" + html_escape(title) + "</h1>\n";
  out += "<p class=\"nav\"><a href=\"./\">ランキングへ戻る</a></p>\n";
  out += "<section>\n<h2 id=\"record" + std::to_string(slot + 1) + "\">" +
         record_title(slot) + "</h2>\n";
  out += ranking_table(entries);
  out += "<p class=\"nav\">";
  // The previous link appears only from page 2 on, and the next link only when the caller says
  // more rows remain.
  if (page > 1)
    out += "<a href=\"" + list_link(slot, page - 1) + "\">前の " +
           std::to_string(PAGE_ENTRIES) + " 件</a> ";
  if (more)
    out += "<a href=\"" + list_link(slot, page + 1) + "\">次の " +
           std::to_string(PAGE_ENTRIES) + " 件</a>";
  out += "</p>\n</section>\n";
  return out + PAGE_END;
}

// typed_name goes to page_head raw, because page_head escapes titles itself; shown is the escaped
// copy for the h1.
std::string render_name_page(std::string_view typed_name, const NameStanding *standing) {
  std::string shown = html_escape(typed_name);
  std::string out = page_head(std::string(typed_name) + " の順位 - " + PAGE_TITLE);
  out += "<h1>「" + shown + "」の順位</h1>\n";
  out += FIND_FORM;
  if (!standing) {
    out += "<p>この名前の登録はありません。</p>\n";
  } else {
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
      out += "<section>\n<h2 id=\"record" + std::to_string(slot + 1) + "\">" +
             record_title(slot) + "</h2>\n";
      if (standing->found[slot]) {
        // A one-element vector gives a single row that keeps the entry's real rank.
        out += ranking_table({standing->entries[slot]});
        // This finds the list page that holds this rank. Ranks 1 to 100 are on page 1, rank 101 is
        // on page 2, and rank 250 gives 249 / 100 + 1 = 3.
        int64_t page = (standing->entries[slot].rank - 1) / PAGE_ENTRIES + 1;
        out += "<p class=\"more\"><a href=\"" + list_link(slot, page) +
               "\">前後の順位を見る</a></p>\n";
      } else {
        out += "<p>この記録のタイムはありません。</p>\n";
      }
      out += "</section>\n";
    }
  }
  out += "<p class=\"nav\"><a href=\"./\">ランキングへ戻る</a></p>\n";
  return out + PAGE_END;
}

// One read of the store feeds all three files, rendered with the same time. Writing stops at the
// first failure, leaving any earlier files already replaced and later ones as they were. changes
// is set only when all three succeed.
bool write_ranking_files(RegistrationStore &store, const std::string &work_dir,
                         const std::string &score_dir, int64_t &changes,
                         std::string &error) {
  PageSnapshot snapshot;
  if (!store.snapshot(snapshot, PAGE_ENTRIES, error))
    return false;
  // Whether registrations are open is read from score_dir, separately from the store snapshot.
  snapshot.registrations_open = registrations_open(score_dir);
  time_t now = time(nullptr);
  // The page first: once ranking.json shows a change, so does the page.
  if (!replace_file(score_dir + "/" + RANKING_PAGE_FILE_NAME,
                    render_ranking_page(snapshot, now), work_dir, error) ||
      !replace_file(score_dir + "/" + RANKING_JSON_FILE_NAME,
                    render_ranking_json(snapshot, now), work_dir, error) ||
      !replace_file(score_dir + "/" + RECORD_FEED_FILE_NAME,
                    render_record_feed(snapshot, now), work_dir, error))
    return false;
  changes = snapshot.totals.changes;
  return true;
}

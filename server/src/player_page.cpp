// Rendering a player's page and its charts.
#include "player_page.h"

#include "ranking_page.h"

#include <algorithm>
#include <cstdio>

namespace {

// What the player's page adds to the pages' style: the chart beside its
// table, shrinking with the screen.
constexpr const char PLAYER_STYLE[] =
    R"(div.chart { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
figure.chart { margin: 0; flex: 1 1 24em; max-width: 36em; background: #fff; border-radius: 0.4em;
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.12); }
figure.chart svg { display: block; width: 100%; height: auto; }
div.points { flex: 1 1 18em; }
td.best { color: #c62828; font-weight: 600; }
p.note { margin: 0.4em 0 0.8em; color: #454d5e; }
)";

// A number with one decimal, for coordinates.
std::string coordinate(double v) {
  char text[32];
  snprintf(text, sizeof(text), "%.1f", v);
  return text;
}

// Cuts stamp_display's form to its first ten characters, which is the date without the time. The
// chart's description uses it.
std::string date_of(const std::string &stamp) {
  return stamp_display(stamp).substr(0, 10); // "YYYY/MM/DD"
}

// A zero is shown as a dash. chart_of also treats a zero as having no time for that record, so the
// registrations table and the charts agree.
std::string time_cell(uint32_t value) {
  return value ? std::to_string(value) : std::string("—");
}

// One point of a record's chart.
struct Point {
  // seconds places the point on the time axis. id breaks ties, both in the sort and in choosing
  // the best.
  int64_t seconds;
  int64_t id;
  uint32_t value;
  std::string stamp;
};

// The chart of one record: points in date order, best the index of the
// lowest time (the earlier registration on a tie).
struct Chart {
  // best stays 0 for an empty chart and is a valid index whenever points is non-empty.
  std::vector<Point> points;
  size_t best = 0;
  // After chart_of, high - low is at least 1 because pad is at least 1, so y never divides by
  // zero.
  int64_t low = 0, high = 1;   // the value axis
  int64_t first = 0, last = 0; // the time axis, in seconds
  // Maps seconds linearly between the plot's left edge plus the inset and its right edge less the
  // inset. For example, with first 0, last 100 and seconds 50: 76 + 16 + 0.5 * 508 = 346.
  double x(int64_t seconds) const {
    // When every point shares one second, all of them sit in the plot's middle, at (76 + 616) / 2
    // = 346.
    if (last == first)
      return (CHART_PLOT_LEFT + CHART_PLOT_RIGHT) / 2.0;
    return CHART_PLOT_LEFT + CHART_INSET +
           (double)(seconds - first) / (double)(last - first) *
               (CHART_PLOT_RIGHT - CHART_PLOT_LEFT - 2 * CHART_INSET);
  }
  // The lowest axis value maps to the plot's bottom and the highest to its top. For example, low
  // 90, high 110 and value 100 give 224 - 0.5 * 200 = 124.
  double y(int64_t value) const {
    return CHART_PLOT_BOTTOM - (double)(value - low) / (double)(high - low) *
                                   (CHART_PLOT_BOTTOM - CHART_PLOT_TOP);
  }
};

// Only registrations with a positive time in slot become points. With none, an empty Chart is
// returned, and callers check points.empty() before drawing.
Chart chart_of(const PlayerHistory &history, int slot) {
  Chart c;
  for (const PlayerRegistration &r : history.registrations)
    if (r.records[(size_t)slot] > 0)
      c.points.push_back(
          {stamp_seconds(r.stamp), r.id, r.records[(size_t)slot], r.stamp});
  if (c.points.empty())
    return c;
  // Sorting by seconds and then id fixes the order of registrations whose stamps are equal.
  std::sort(c.points.begin(), c.points.end(), [](const Point &a, const Point &b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.id < b.id;
  });
  int64_t lowest = c.points[0].value, highest = lowest;
  for (size_t i = 0; i < c.points.size(); i++) {
    const Point &p = c.points[i], &b = c.points[c.best];
    // best is chosen by value and then id, not by position, so on a tie it may come later in the
    // date order.
    if (p.value < b.value || (p.value == b.value && p.id < b.id))
      c.best = i;
    lowest = std::min<int64_t>(lowest, p.value);
    highest = std::max<int64_t>(highest, p.value);
  }
  // For example, times 100 and 120 give pad 2 and an axis of 98 to 122. All times 50 give pad 5
  // and an axis of 45 to 55. All times 5 give pad 1 and an axis of 4 to 6.
  int64_t pad =
      std::max<int64_t>(1, highest > lowest ? (highest - lowest) / 10 : highest / 10);
  c.low = std::max<int64_t>(0, lowest - pad);
  c.high = highest + pad;
  c.first = c.points.front().seconds;
  c.last = c.points.back().seconds;
  return c;
}

// Only the text content is escaped. extra is appended inside the tag as it stands, so callers pass
// attribute text.
std::string text_element(double x, double y, const char *anchor, const std::string &text,
                         const char *extra = "") {
  return "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" text-anchor=\"" +
         anchor + "\" font-size=\"12\" fill=\"#454d5e\"" + extra + ">" +
         html_escape(text) + "</text>\n";
}

std::string line_element(double x1, double y1, double x2, double y2, const char *colour) {
  return "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) + "\" x2=\"" +
         coordinate(x2) + "\" y2=\"" + coordinate(y2) + "\" stroke=\"" + colour +
         "\"/>\n";
}

// The words for screen readers: how many registrations, the span of dates,
// the first, best and latest time.
std::string chart_description(const Chart &c, bool best_is_overall) {
  // Needs c.points to be non-empty; render_player_page checks this before drawing a chart.
  const Point &first = c.points.front(), &last = c.points.back(),
              &best = c.points[c.best];
  std::string d = std::to_string(c.points.size()) + " 回の登録のタイム、";
  // A single registration has no span of dates and no separate best to report.
  if (c.points.size() == 1)
    return d + date_of(first.stamp) + " に " + std::to_string(first.value) + "。";
  d += date_of(first.stamp) + " から " + date_of(last.stamp) + " まで。最初 " +
       std::to_string(first.value) + "、" +
       (best_is_overall ? "ベスト " : "この中のベスト ") + std::to_string(best.value) +
       "(" + date_of(best.stamp) + ")、最後 " + std::to_string(last.value) +
       "。小さいほど上位です。";
  return d;
}

std::string chart_svg(const Chart &c, int slot, bool best_is_overall) {
  // slot + 1 gives ids chart1, chart2 and so on. These are unique on the page and tie the title
  // and description to the svg through aria-labelledby.
  std::string id = "chart" + std::to_string(slot + 1);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(CHART_WIDTH) + " " + std::to_string(CHART_HEIGHT) +
                    "\" width=\"" + std::to_string(CHART_WIDTH) + "\" height=\"" +
                    std::to_string(CHART_HEIGHT) + "\" role=\"img\" aria-labelledby=\"" +
                    id + "-title " + id + "-desc\">\n";
  svg += "<title id=\"" + id + "-title\">" + record_title(slot) +
         " のタイムの推移</title>\n";
  svg += "<desc id=\"" + id + "-desc\">" +
         html_escape(chart_description(c, best_is_overall)) + "</desc>\n";
  // The value axis: five lines across, labelled.
  constexpr int VALUE_TICKS = 4;
  for (int i = 0; i <= VALUE_TICKS; i++) {
    // Uses integer steps of a quarter of the span. For example, low 98 and high 122 give lines at
    // 98, 104, 110, 116 and 122.
    int64_t value = c.low + (c.high - c.low) * i / VALUE_TICKS;
    double y = c.y(value);
    svg += line_element(CHART_PLOT_LEFT, y, CHART_PLOT_RIGHT, y, "#e1e4ea");
    svg += text_element(CHART_PLOT_LEFT - 8, y + 4, "end", std::to_string(value));
  }
  svg += line_element(CHART_PLOT_LEFT, CHART_PLOT_TOP, CHART_PLOT_LEFT, CHART_PLOT_BOTTOM,
                      "#454d5e");
  svg += line_element(CHART_PLOT_LEFT, CHART_PLOT_BOTTOM, CHART_PLOT_RIGHT,
                      CHART_PLOT_BOTTOM, "#454d5e");
  // The time axis: the first date, the last, and the one halfway.
  std::vector<int64_t> ticks = {c.first};
  // One tick when all points share a second, otherwise the first, the middle and the last.
  if (c.last != c.first)
    ticks = {c.first, c.first + (c.last - c.first) / 2, c.last};
  for (size_t i = 0; i < ticks.size(); i++) {
    double x = c.x(ticks[i]);
    time_t t = (time_t)ticks[i];
    struct tm day;
    // stamp_seconds counts the stamp's own clock as if it were UTC, so gmtime_r gives the stamp's
    // date back unshifted.
    gmtime_r(&t, &day);
    char label[16];
    strftime(label, sizeof(label), "%Y/%m/%d", &day);
    svg += line_element(x, CHART_PLOT_BOTTOM, x, CHART_PLOT_BOTTOM + 5, "#454d5e");
    // The first label starts, and the last ends, one inset outward from its tick. This lines them
    // up with the plot's edges instead of letting them spill past them.
    const char *anchor = ticks.size() == 1       ? "middle"
                         : i == 0                ? "start"
                         : i + 1 == ticks.size() ? "end"
                                                 : "middle";
    double label_x = ticks.size() == 1       ? x
                     : i == 0                ? x - CHART_INSET
                     : i + 1 == ticks.size() ? x + CHART_INSET
                                             : x;
    svg += text_element(label_x, CHART_PLOT_BOTTOM + 20, anchor, label);
  }
  svg += text_element(CHART_PLOT_LEFT - 8, CHART_PLOT_TOP - 10, "end", "タイム");
  svg += text_element(CHART_PLOT_RIGHT, CHART_PLOT_BOTTOM + 42, "end", "登録の日付");
  // The line, its points, and the best over them.
  std::string points;
  for (const Point &p : c.points)
    points += (points.empty() ? "" : " ") + coordinate(c.x(p.seconds)) + "," +
              coordinate(c.y(p.value));
  // The line is drawn only when there are two or more points, but the dots are drawn for every
  // point.
  if (c.points.size() > 1)
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" +
           CHART_LINE_COLOUR + "\" stroke-width=\"2.5\" stroke-linejoin=\"round\"/>\n";
  for (const Point &p : c.points)
    svg += "<circle cx=\"" + coordinate(c.x(p.seconds)) + "\" cy=\"" +
           coordinate(c.y(p.value)) + "\" r=\"3.5\" fill=\"" + CHART_LINE_COLOUR +
           "\"/>\n";
  // The best's mark is drawn after the other dots so that it lies on top of them.
  const Point &best = c.points[c.best];
  double bx = c.x(best.seconds), by = c.y(best.value);
  svg += "<circle cx=\"" + coordinate(bx) + "\" cy=\"" + coordinate(by) +
         "\" r=\"6.5\" fill=\"" + CHART_BEST_COLOUR +
         "\" stroke=\"#fff\" stroke-width=\"2\"/>\n";
  // The label above the mark, or below it when the mark is near the top.
  double label_y = by - 12 < CHART_PLOT_TOP + 4 ? by + 22 : by - 12;
  // Keeps the centred label at least 50 units inside each plot edge. For example, bx 92 is moved
  // to 126.
  double label_x =
      std::min<double>(std::max<double>(bx, CHART_PLOT_LEFT + 50), CHART_PLOT_RIGHT - 50);
  svg += text_element(label_x, label_y, "middle",
                      std::string(best_is_overall ? "ベスト " : "この中のベスト ") +
                          std::to_string(best.value),
                      " font-weight=\"600\"");
  return svg + "</svg>";
}

// The chart's numbers, in the chart's order.
std::string points_table(const Chart &c, int slot) {
  // The rows follow the chart's date order, not the newest-first order of the registrations table.
  std::string t =
      "<div class=\"points scroll\"><table>\n<caption>" + record_title(slot) +
      " の各登録</caption>\n<thead><tr><th>日時</th><th>タイム</th><th></th></tr>"
      "</thead>\n<tbody>\n";
  for (size_t i = 0; i < c.points.size(); i++) {
    const Point &p = c.points[i];
    t += "<tr><td class=\"stamp\" title=\"" + html_escape(p.stamp) + "\">" +
         html_escape(stamp_display(p.stamp)) + "</td><td class=\"value\">" +
         std::to_string(p.value) + "</td>" +
         (i == c.best ? "<td class=\"best\">ベスト</td>" : "<td></td>") + "</tr>\n";
  }
  return t + "</tbody>\n</table></div>\n";
}

std::string best_table(const PlayerHistory &history) {
  std::string t = "<div class=\"scroll\"><table>\n<thead><tr><th>記録</th><th>タイム</th>"
                  "<th>日時</th><th>順位</th><th>コメント</th></tr></thead>\n<tbody>\n";
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    t += "<tr><td class=\"record\"><a href=\"#record" + std::to_string(slot + 1) + "\">" +
         record_title(slot) + "</a></td>";
    // A record the name has no standing in gets dashes and empty cells.
    if (!history.standing.found[slot]) {
      t += "<td class=\"value\">—</td><td></td><td></td><td></td></tr>\n";
      continue;
    }
    const RankedEntry &e = history.standing.entries[slot];
    // The ranking page that holds the rank. For example, if PAGE_ENTRIES were 100, rank 100 would
    // be on page 1 and rank 101 on page 2.
    int64_t page = (e.rank - 1) / PAGE_ENTRIES + 1;
    t += "<td class=\"value\">" + std::to_string(e.value) +
         "</td><td class=\"stamp\" title=\"" + html_escape(e.stamp) + "\">" +
         html_escape(stamp_display(e.stamp)) + "</td><td class=\"rank\"><a href=\"" +
         list_link(slot, page) + "\">" + std::to_string(e.rank) + " 位</a> / " +
         std::to_string(history.ranked[slot]) + " 名中</td><td class=\"comment\">" +
         html_escape(cp932_to_utf8(e.comment)) + "</td></tr>\n";
  }
  return t + "</tbody>\n</table></div>\n";
}

std::string registrations_table(const PlayerHistory &history) {
  std::string t = "<div class=\"scroll\"><table>\n<thead><tr><th>日時</th>";
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    t += "<th>" + record_title(slot) + "</th>";
  t += "<th>コメント</th></tr></thead>\n<tbody>\n";
  // The rows keep the order of history.registrations.
  for (const PlayerRegistration &r : history.registrations) {
    t += "<tr><td class=\"stamp\" title=\"" + html_escape(r.stamp) + "\">" +
         html_escape(stamp_display(r.stamp)) + "</td>";
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
      t += "<td class=\"value\">" + time_cell(r.records[(size_t)slot]) + "</td>";
    t +=
        "<td class=\"comment\">" + html_escape(cp932_to_utf8(r.comment)) + "</td></tr>\n";
  }
  return t + "</tbody>\n</table></div>\n";
}

// Shown both above and below the page's content.
constexpr const char BACK_LINK[] =
    "<p class=\"nav\"><a href=\"./\">ランキングへ戻る</a></p>\n";

} // namespace

// Letters, digits and "-._~" are kept as they are. Every other byte of the UTF-8 form becomes %XX,
// so a multibyte character gives one escape per byte, and a space gives %20. escape holds the
// percent sign, two hex digits and the terminator.
std::string player_address(std::string_view name) {
  std::string utf8 = cp932_to_utf8(name), out = "player?name=";
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += (char)c;
    } else {
      char escape[4];
      snprintf(escape, sizeof(escape), "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

std::string player_link(std::string_view name) {
  return "<a href=\"" + player_address(name) + "\">" + html_escape(cp932_to_utf8(name)) +
         "</a>";
}

// Reads the month as one hex digit at position 2, then two-digit day, hour, minute and second from
// position 3 on. The year comes from stamp_year.
int64_t stamp_seconds(std::string_view stamp) {
  // Days from 1970-01-01 to a Gregorian date (the usual era-based count).
  auto days = [](int64_t y, int64_t m, int64_t d) {
    // The count starts each year in March. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy
    // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
  };
  // A stamp too short to hold the seconds is placed at 0.
  if (stamp.size() < 11)
    return 0;
  // The characters are not checked to be digits.
  auto two = [&](size_t at) { return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0'); };
  // A stored row kept although its stamp is impossible still gets a place.
  int month = std::min(std::max(hex_value(stamp[2]), 1), 12);
  // A day past the month's end, such as April 31, falls on the next month's first day, because the
  // day count is linear in d.
  int day = std::min(std::max(two(3), 1), 31);
  return days(stamp_year(stamp), month, day) * 86400 + two(5) * 3600 + two(7) * 60 +
         two(9);
}

std::string render_player_page(const std::string &name, const PlayerHistory &history) {
  // name is code page 932 bytes; shown is its UTF-8 form, escaped wherever it is put into markup.
  std::string shown = cp932_to_utf8(name);
  std::string out = page_head(shown + " の記録 - " + PAGE_TITLE, PLAYER_STYLE);
  out += "<h1>「" + html_escape(shown) + "」の記録</h1>\n";
  out += "<p class=\"summary\">登録 " + std::to_string(history.count) +
         " 件。記録ごとのベストタイムと順位、登録ごとのタイムの推移です(小さいほど上位)"
         "。</p>\n";
  out += BACK_LINK;
  out += "<section>\n<h2 id=\"best\">ベストタイム</h2>\n" + best_table(history) +
         "</section>\n";
  // Set when the store holds more registrations for the name than were loaded into
  // history.registrations.
  bool capped = history.count > (int64_t)history.registrations.size();
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    out += "<section>\n<h2 id=\"record" + std::to_string(slot + 1) + "\">" +
           record_title(slot) + " の推移</h2>\n";
    Chart c = chart_of(history, slot);
    if (c.points.empty()) {
      out += "<p>この記録のタイムはありません。</p>\n</section>\n";
      continue;
    }
    // Set only when the name's standing best is this chart's best registration. When the list is
    // capped, the overall best may lie outside the charted rows.
    bool overall = history.standing.found[slot] &&
                   history.standing.entries[slot].id == c.points[c.best].id;
    out += "<div class=\"chart\">\n<figure class=\"chart\">\n" +
           chart_svg(c, slot, overall) + "\n</figure>\n" + points_table(c, slot) +
           "</div>\n</section>\n";
  }
  out += "<section>\n<h2 id=\"registrations\">登録の一覧</h2>\n";
  // Says that both the charts and the list come from the loaded subset.
  if (capped)
    out += "<p class=\"note\">登録 " + std::to_string(history.count) +
           " 件のうち、新しい " + std::to_string(history.registrations.size()) +
           " 件を載せています。グラフも同じ " +
           std::to_string(history.registrations.size()) + " 件からです。</p>\n";
  out += registrations_table(history) + "</section>\n";
  out += FIND_FORM;
  out += BACK_LINK;
  return out + PAGE_END;
}

std::string render_unknown_player_page(std::string_view typed) {
  std::string out = page_head(std::string("名前が見つかりません - ") + PAGE_TITLE);
  out += "<h1>名前が見つかりません</h1>\n";
  // typed is already UTF-8, so it is only escaped, not converted.
  out += "<p>「" + html_escape(typed) + "」という名前の登録はありません。</p>\n";
  out += FIND_FORM;
  out += BACK_LINK;
  return out + PAGE_END;
}

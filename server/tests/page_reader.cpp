/*
 * Checks the responder's HTML in tests and reads ranking rows back out of it. html_structure_error
 * steps from one markup character to the next. It matches each against a strict tag or
 * character-reference pattern and keeps a stack of open elements, so each closing tag must match
 * the last one opened; it returns the first fault as text, or an empty string. page_rows cuts out
 * one record's section between its h2 heading and the next h2, then parses each table row into a
 * PageRow.
 */
#include "page_reader.h"

#include <regex>
#include <set>

std::string html_structure_error(const std::string &page) {
  static const std::set<std::string> void_elements = {"meta", "br",   "hr",
                                                      "img",  "link", "input"};
  static const std::regex tag(
      R"re(<(/?)([a-z][a-z0-9]*)((?:\s+[a-zA-Z][a-zA-Z0-9-]*="[^"<>]*")*)\s*(/?)>)re");
  static const std::regex reference(R"(&(amp|lt|gt|quot|#39);)");
  std::vector<std::string> open;
  size_t at = 0;
  // The doctype must be the page's first line; the scan starts just after it.
  if (page.rfind("<!DOCTYPE html>\n", 0) != 0)
    return "no doctype";
  at = page.find('\n') + 1;
  while (at < page.size()) {
    // Only '<', '&' and '>' are examined, and the text between them is skipped.
    size_t next = page.find_first_of("<&>", at);
    if (next == std::string::npos)
      break;
    std::smatch m;
    // Up to the end of the tag (an SVG line's points may be long).
    size_t close = page.find('>', next);
    // Matching stops at the tag's closing '>' so the regex never runs over the rest of the page;
    // with no '>' left, 256 characters are taken.
    std::string rest =
        page.substr(next, close == std::string::npos ? 256 : close + 1 - next);
    // A '>' reached here lies outside any tag.
    if (page[next] == '>')
      return "bare > at " + std::to_string(next);
    if (page[next] == '&') {
      // Only &amp; &lt; &gt; &quot; and &#39; are accepted.
      if (!std::regex_search(rest, m, reference, std::regex_constants::match_continuous))
        return "bare & at " + std::to_string(next);
      at = next + (size_t)m.length(0);
      continue;
    }
    if (!std::regex_search(rest, m, tag, std::regex_constants::match_continuous))
      return "bare < at " + std::to_string(next) + ": " + rest.substr(0, 40);
    std::string name = m[2];
    // Group 1 is the closing slash and group 4 the self-closing slash.
    if (m[1].length() == 0) {
      // An SVG element may close itself ("<line .../>").
      if (!void_elements.count(name) && m[4].length() == 0)
        open.push_back(name);
    } else {
      // For example, "<p><b></p>" gives "</p> closes b".
      if (open.empty() || open.back() != name)
        return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
      open.pop_back();
    }
    at = next + (size_t)m.length(0);
  }
  if (!open.empty())
    return "<" + open.back() + "> is not closed";
  // The last 8 bytes must be exactly "</html>\n".
  if (page.size() < 8 || page.compare(page.size() - 8, 8, "</html>\n") != 0)
    return "the page does not end with </html>";
  return "";
}

std::vector<PageRow> page_rows(const std::string &page, int record) {
  std::vector<PageRow> rows;
  std::string heading = "<h2 id=\"record" + std::to_string(record) + "\">";
  size_t start = page.find(heading);
  if (start == std::string::npos)
    return rows;
  // With no later h2, npos as the length takes the rest of the page.
  size_t end = page.find("<h2", start + 1);
  std::string section = page.substr(start, end == std::string::npos ? end : end - start);
  // Each row is rank, name (with an optional player link), value, stamp title, stamp text and
  // comment, in that order; a row in any other form is skipped without an error.
  static const std::regex row(
      R"re(<tr><td class="rank">(\d+)</td><td class="name">(?:<a href="player\?name=[^"]*">)?([^<]*)(?:</a>)?</td><td class="value">(\d+)</td><td class="stamp" title="([^"]*)">([^<]*)</td><td class="comment">([^<]*)</td></tr>)re");
  for (std::sregex_iterator i(section.begin(), section.end(), row), e; i != e; ++i) {
    const std::smatch &m = *i;
    rows.push_back({std::stoi(m[1]), m[2], std::stoul(m[3]), m[4], m[5], m[6]});
  }
  return rows;
}

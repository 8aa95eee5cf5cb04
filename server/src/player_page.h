// A player's own page, /score/player?name=N (made per request, like find):
//   - the name, and per record its best time, that registration's date, its
//     rank and how many names the record ranks;
//   - per record, a chart of the name's time at each registration against
//     the registration's date, drawn here as inline SVG (no script, nothing
//     from elsewhere: the pages' Content-Security-Policy allows it), with
//     axes, the best marked, a title and a description for screen readers,
//     and the same numbers in a table beside it;
//   - the name's registrations, newest first, at most
//     PLAYER_REGISTRATIONS of them, saying so when it has more.
// A name without registrations gets a short page of its own, which the
// responder sends with 404.
//
// Not here: reading the store (RegistrationStore::player) and the query
// (read_find_query: the same "name=N" as find).
#pragma once

#include "registration_store.h"

#include <string>
#include <string_view>

// The newest registrations that the page lists and charts.
constexpr int PLAYER_REGISTRATIONS = 200;

// The value axis runs from the lowest time less a tenth of the span of
// times to the highest plus as much (at least 1 either way; for times that
// are all one value, a tenth of that value), and never below 0.
//
// The chart's drawing area in the SVG's own units (its viewBox): the
// plot between the axes, with room for the labels around it. The browser
// test reads the line's pixels with these.
constexpr int CHART_WIDTH = 640;
constexpr int CHART_HEIGHT = 280;
constexpr int CHART_PLOT_LEFT = 76;
constexpr int CHART_PLOT_RIGHT = 616;
constexpr int CHART_PLOT_TOP = 24;
constexpr int CHART_PLOT_BOTTOM = 224;
// The points keep this far from the plot's left and right edges, so that
// the first and the last are not drawn on the axis.
constexpr int CHART_INSET = 16;
constexpr const char CHART_LINE_COLOUR[] = "#2f6db5";
constexpr const char CHART_BEST_COLOUR[] = "#c62828";

// The link to a name's page, for a name's cell: <a href="player?name=...">
// and the name as text, both escaped. name: code page 932 bytes, given in
// the address as UTF-8, every byte but letters, digits and "-._~" as %XX.
std::string player_link(std::string_view name);

// The address part of that link, "player?name=..." (not HTML-escaped; it
// needs none).
std::string player_address(std::string_view name);

// The page of a name (code page 932 bytes) that has registrations.
std::string render_player_page(const std::string &name, const PlayerHistory &history);

// The page for a name that has none: typed is the name as typed (UTF-8).
std::string render_unknown_player_page(std::string_view typed);

// Where the date of a stamp lies on the chart's time axis: seconds since
// 1970 (the stamp's own clock, whatever zone the game kept).
int64_t stamp_seconds(std::string_view stamp);

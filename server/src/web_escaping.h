// Text made safe for the pages and the JSON that the service writes.
#pragma once

#include <string>
#include <string_view>

// UTF-8 text made safe for HTML element content and quoted attributes:
// & < > " ' as character references.
std::string html_escape(std::string_view text);

// UTF-8 text as the inside of a JSON string. < > & are written \u003c,
// \u003e and \u0026 as well, so that no player's text can close or open
// markup wherever the JSON is placed, even inside a page's <script>.
std::string json_escape(std::string_view text);

// The protocol's texts where no compiler sees them: the replies that the
// shipped nginx files give themselves, and the operator's reply table in
// the service's README, held to ranking_protocol.h.
#include "files/ranking_protocol.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string text_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProtocolTexts, TheShippedNginxFilesAnswerInTheProtocolsWords) {
  const std::string deploy = std::string(SERVICE_SOURCE_DIR) + "/deploy/";
  const struct {
    const char *file;
    std::string line;
  } rows[] = {
      {"nginx-zq-ranking.conf",
       std::string("return 503 \"") + REPLY_RESPONDER_DOWN + "\\n\";"},
      {"zq-ranking-limits-server.conf",
       std::string("return 429 \"") + REPLY_TOO_MANY_REQUESTS + "\\n\";"},
  };
  for (const auto &row : rows) {
    const std::string text = text_of(deploy + row.file);
    ASSERT_FALSE(text.empty()) << row.file;
    EXPECT_NE(text.find(row.line), std::string::npos) << row.file << ": " << row.line;
  }
}

TEST(ProtocolTexts, TheReadmesReplyTableShowsEveryReply) {
  const std::string readme = text_of(std::string(SERVICE_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  // A row's reply as the table quotes it; N and <reason> stand for what the
  // service puts after the texts that end in a blank.
  const std::string rows[] = {
      std::string("| `") + REPLY_REGISTERED + "N` | `200` |",
      std::string("| `") + REPLY_ALREADY_REGISTERED + "N` | `200` |",
      std::string("| `") + REPLY_MALFORMED + "<reason>` | `400` |",
      std::string("| `") + REPLY_CLOSED + "` | `503` |",
      std::string("| `") + REPLY_STORE_FAILED + "` | `500` |",
      std::string("| `") + REPLY_RESPONDER_DOWN + "` | `503` |",
      std::string("| `") + REPLY_TOO_MANY_REQUESTS + "` | `429` |",
      std::string("| `") + REPLY_NOT_GET + "` | `405` |",
  };
  for (const std::string &row : rows)
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  EXPECT_NE(readme.find(std::string("`") + ACCEPTED_MARKER + "` and a line feed"),
            std::string::npos);
}

} // namespace

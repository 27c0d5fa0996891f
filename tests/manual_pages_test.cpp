// The manual pages of the programs that talk to the catalog name, under ENVIRONMENT, every
// variable the catalog client reads, so that an operator who reads only the page finds the
// certificate and proxy settings.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "http/environment.h"

namespace plek {
namespace {

// The ENVIRONMENT section of a page's source, up to the next section; empty when it has none.
std::string EnvironmentSection(const std::string& page) {
  std::ifstream in(std::string(PLEK_SOURCE_DIR) + "/packaging/man/" + page);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t begin = all.find("\n.SH ENVIRONMENT\n");
  if (begin == std::string::npos) return "";
  const size_t end = all.find("\n.SH ", begin + 1);
  return all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Whether `word` stands in `text` as a whole word (no letter, digit or '_' on either side).
bool HasWord(const std::string& text, const std::string& word) {
  const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && part(text[at - 1]);
    const bool after = at + word.size() < text.size() && part(text[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

TEST(ManualPagesTest, NameEveryVariableTheCatalogClientReads) {
  for (const char* page : {"plek-scheduler.8", "plek-inspect.1"}) {
    const std::string section = EnvironmentSection(page);
    ASSERT_FALSE(section.empty()) << page << " has no ENVIRONMENT section";
    for (const char* name : http::kHttpEnvironmentNames) {
      // The lower-case proxy forms are named with their upper-case ones.
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(HasWord(section, upper)) << page << " does not name " << upper;
    }
  }
}

}  // namespace
}  // namespace plek

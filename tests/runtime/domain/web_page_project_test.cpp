// The project configuration of a web-page applet and the address of its entry page.
#include "domain/web_page_project.h"

#include <gtest/gtest.h>

namespace {

using com::quandrel::veltor::domain::WebPageProject;

// Start parameters replace the project's query instead of joining it, so "a=1" removes
// "from=sample". An empty root adds no extra slash.
TEST(WebPageProject, EntryAddressFromTheProjectAndTheStart) {
  struct Case {
    const char* project;
    const char* start_params;
    const char* entry;
  };
  // Mistyped fields and a text that is not JSON both fall back to index.html with no query of
  // their own, yet start parameters still apply, as the last row shows.
  const Case cases[] = {
      {R"({"miniprogramRoot":"","entryFile":"index.html","queryParams":"from=sample"})", "",
       "https://h5.test/index.html?from=sample"},
      {R"({"miniprogramRoot":"app","entryFile":"main.html","queryParams":"from=sample"})", "a=1",
       "https://h5.test/app/main.html?a=1"},
      {"{}", "", "https://h5.test/index.html"},
      {R"({"miniprogramRoot":5,"entryFile":null,"queryParams":["x"]})", "", "https://h5.test/index.html"},
      {"not json", "b=2", "https://h5.test/index.html?b=2"},
  };
  for (const Case& c : cases) {
    const WebPageProject project = WebPageProject::FromJsonText(c.project);
    EXPECT_EQ(project.EntryUrl(QStringLiteral("https://h5.test"), QString::fromUtf8(c.start_params)),
              QString::fromUtf8(c.entry))
        << c.project;
  }
}

}  // namespace

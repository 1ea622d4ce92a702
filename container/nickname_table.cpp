/*
 * Maps short sample names to app ids through one constant table, which serves both the exact
 * lookup and the printed list of names, so a new row reaches both.
 */
#include "nickname_table.h"

#include "container_settings.h"

namespace com::quandrel::veltor::container {
namespace {

struct Row {
  const char* nickname;
  const char* app_id;
};

// The samples the fixtures publish (build/fixtures/samples.publish).
constexpr Row kRows[] = {
    {"onepage", kIdOnePage},   {"tabbed", kIdTabbed},   {"lazy", kIdTabbedLazy},
    {"frameset", kIdFrameset}, {"webpage", kIdWebPage}, {"second", kIdOnePageCopy},
    {"missing", kIdUnpublished},
};

}  // namespace

const char* FindSampleAppId(const std::string& nickname) {
  for (const Row& row : kRows) {
    if (nickname == row.nickname) return row.app_id;
  }
  return nullptr;
}

std::string SampleNicknames() {
  std::string names;
  // The separator goes in front of each name but the first, so the text begins "onepage, tabbed".
  for (const Row& row : kRows) names += (names.empty() ? "" : ", ") + std::string(row.nickname);
  return names;
}

}  // namespace com::quandrel::veltor::container

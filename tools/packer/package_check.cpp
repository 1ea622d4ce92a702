/*
 * Decides whether a listed folder may be packed. The entry names go into a set, and an app.json
 * among them selects the applet checks; without it a non-empty list passes. Only app.json is
 * opened and parsed, while the page and script tests look at names alone. Checking stops at the
 * first fault, whose message goes to *error.
 */
#include "package_check.h"

#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::packer {
namespace {

constexpr char kAppJson[] = "app.json";
constexpr char kSubPackageConfig[] = "__subPackageConfig.json";

bool ReadText(const std::filesystem::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end of the file does not set bad, so only a real read failure gives false.
  return !in.bad();
}

// The page paths of app.json; false with *error when it is no object with a "pages" list of
// texts.
bool ReadPages(const PackageFile& app_json, std::vector<std::string>* pages, std::string* error) {
  std::string text;
  if (!ReadText(app_json.source, &text)) {
    *error = "cannot read " + app_json.source.string();
    return false;
  }
  nlohmann::json config;
  try {
    // parse throws on malformed text; the catch turns that into an ordinary failure with the
    // parser's message.
    config = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    *error = "app.json is not valid JSON: " + std::string(e.what());
    return false;
  }
  if (!config.is_object()) {
    *error = "app.json is not a JSON object";
    return false;
  }
  const auto list = config.find("pages");
  // An empty list fails as well, so CheckApplet has at least one page to test.
  if (list == config.end() || !list->is_array() || list->empty()) {
    *error = "app.json has no \"pages\" list of page paths";
    return false;
  }
  for (const nlohmann::json& page : *list) {
    if (!page.is_string() || page.get_ref<const std::string&>().empty()) {
      *error = "app.json: every entry of \"pages\" is a page path (text), not " + page.dump();
      return false;
    }
    pages->push_back(page.get<std::string>());
  }
  return true;
}

// "shop/cart/list" gives "shop"; a name without a slash lies at the root and gives an empty
// string.
std::string FirstFolder(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool CheckApplet(const std::set<std::string>& names, const PackageFile& app_json, std::string* error) {
  std::vector<std::string> pages;
  if (!ReadPages(app_json, &pages, error)) return false;
  const bool with_sub_packages = names.count(kSubPackageConfig) > 0;
  std::set<std::string> folders;
  for (const std::string& name : names) {
    if (!FirstFolder(name).empty()) folders.insert(FirstFolder(name));
  }
  for (const std::string& page : pages) {
    if (names.count(page + ".html") > 0) continue;
    const std::string folder = FirstFolder(page);
    // With no "shop/cart.html" here, the page "shop/cart" is left to a sub-package when no entry
    // starts with "shop/". If "shop/list.html" is present, "shop" is one of this package's folders
    // and the page counts as missing. A page without a folder gets no such exemption.
    if (with_sub_packages && !folder.empty() && folders.count(folder) == 0) continue;  // a sub-package's
    *error = "app.json lists the page " + page + ", but the folder has no " + page + ".html";
    return false;
  }
  if (with_sub_packages) {
    if (names.count("pageframe.js") == 0 && names.count("common.app.js") == 0) {
      *error = "no service entry script: an applet with sub-packages has pageframe.js (or common.app.js) beside "
               "app.json";
      return false;
    }
  } else if (names.count("service.html") == 0) {
    *error = "no service page: an applet's package has service.html beside app.json";
    return false;
  }
  return true;
}

}  // namespace

bool CheckPackageFiles(const std::vector<PackageFile>& files, std::string* error) {
  if (files.empty()) {
    *error = "the folder holds no files";
    return false;
  }
  std::set<std::string> names;
  const PackageFile* app_json = nullptr;
  for (const PackageFile& file : files) {
    names.insert(file.name);
    // The whole name must match, so an app.json in a deeper folder does not make this an applet.
    if (file.name == kAppJson) app_json = &file;
  }
  return app_json == nullptr || CheckApplet(names, *app_json, error);
}

}  // namespace com::quandrel::veltor::packer

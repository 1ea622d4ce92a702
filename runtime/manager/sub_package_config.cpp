/*
 * Turns a package's config text into scripts that add its code files to the page head. The text is
 * parsed, one list is picked from it, and each entry is joined to the code folder, made an encoded
 * address and set into one of two templates. A fault in the config is returned before any script
 * is appended.
 */
#include "manager/sub_package_config.h"

#include <QUrl>

#include "app/script_literal.h"
#include "domain/json_util.h"
#include "webview/page_url.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using util::ScriptLiteral;

SubPackageConfig::Fault SubPackageConfig::Scripts(const std::string& text, const QString& dir, bool main, bool lazy,
                                                  QStringList* scripts) {
  // New scripts go after those the caller's list already holds. An empty array gives kNone and
  // adds nothing.
  const nlohmann::json config = JsonUtil::Parse(text);
  if (config.is_null()) return Fault::kNotJson;
  const nlohmann::json list = JsonUtil::GetValue(config, lazy ? "lazyCodes" : "links");
  if (!list.is_array()) return Fault::kNotArray;
  for (const nlohmann::json& element : list) {
    const QString address =
        webview::PageUrl::FromLocalPath(dir + JsonUtil::ToQString(element)).toString(QUrl::FullyEncoded);
    scripts->append(main ? MainPackageScript(address) : SubPackageScript(address));
  }
  return Fault::kNone;
}

// The address enters the page's HTML inside a template literal: it goes in as a script
// expression, so nothing in it can end the literal or the element early.
QString SubPackageConfig::MainPackageScript(const QString& address) {
  // Escaping for HTML comes first because the script literal is undone first, when the template is
  // evaluated; the HTML parser then undoes the other.
  return QStringLiteral("\n        window.injectHtml(document.head, {\n            content: `<script charset=\"utf-8\" "
                        "src=\"${") +
         ScriptLiteral::Text(address.toHtmlEscaped()) +
         QStringLiteral("}\"></script>`,\n        });\n            ");
}

// The timer puts the injection into a later task, so the call that runs this script returns first.
QString SubPackageConfig::SubPackageScript(const QString& address) {
  return QStringLiteral("\n        setTimeout(() => {\n            window.injectHtml(document.head, {\n"
                        "                content: `<script charset=\"utf-8\" src=\"${") +
         ScriptLiteral::Text(address.toHtmlEscaped()) +
         QStringLiteral("}\"></script>`,\n            });\n        }, 10);\n            ");
}

}  // namespace com::quandrel::veltor::manager
